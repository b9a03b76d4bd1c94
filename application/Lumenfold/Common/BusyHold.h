#pragma once

#include "application/Lumenfold/Common/ApplicationBase.h"

#include <cstdint>
#include <utility>

namespace Aldervine::Lumenfold {

// The application is busy for one piece of work (a file chooser, the steps
// before an action takes over), until End or the end of this object,
// whichever comes first. A newer holder of the flag (an action handed over
// meanwhile, a disconnection) is left alone. Message thread.
class BusyHold {
public:
  BusyHold() {
    if (auto* application = ApplicationBase::GetInstance())
      mToken = application->BeginBusy();
  }
  ~BusyHold() { End(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

  void End() {
    if (std::exchange(mEnded, true))
      return;
    if (auto* application = ApplicationBase::GetInstance())
      application->EndBusy(mToken);
  }

private:
  uint64_t mToken = 0;
  bool mEnded = false;
};

} // namespace Aldervine::Lumenfold
