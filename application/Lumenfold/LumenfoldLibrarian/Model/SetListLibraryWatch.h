#pragma once

// A set-list editor's ear on the instrument's sound library: the notices of
// changed and added sounds, on the device client's "Client" thread, queue the
// refreshes of the slots and the list name they touch and wake the editor.

#include "application/Lumenfold/LumenfoldLibrarian/Model/SetListRefresh.h"
#include "core/Database/SoundLibraryBase.h"

#include <functional>
#include <memory>

namespace Aldervine::Lumenfold {

class SetListLibraryWatch : public SoundLibraryBase::Listener {
public:
  // Starts listening to the library (none: nothing is heard). `wake` is
  // called on the notifying thread after something was queued.
  SetListLibraryWatch(std::shared_ptr<SoundLibraryBase> library, SetListRefreshQueue& queue,
                      SetListRecordReader& reader, std::function<void()> wake);
  // Stops listening. Returns only when no notice is being handled on another
  // thread, so the queue, the reader and `wake` may go right after.
  ~SetListLibraryWatch() override;
  SetListLibraryWatch(const SetListLibraryWatch&) = delete;
  SetListLibraryWatch& operator=(const SetListLibraryWatch&) = delete;

  // The "Client" thread.
  void SoundLibrarySoundChanged(SoundLibraryBase* library, const SparseSet<long long>& rowIds) override;
  void SoundLibrarySoundAdded(SoundLibraryBase* library, const SparseSet<long long>& rowIds) override;

private:
  static void CheckThread(SoundLibraryBase* library);

  // Kept alive while listened to, so that the removal reaches the same list.
  std::shared_ptr<SoundLibraryBase> mLibrary;
  SetListRefreshQueue& mQueue;
  SetListRecordReader& mReader;
  std::function<void()> mWake;
};

} // namespace Aldervine::Lumenfold
