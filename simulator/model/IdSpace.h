#pragma once

#include <atomic>
#include <cstdint>

namespace Aldervine::Simulator {

// One id space for objects, parameter descriptors, undo managers and views:
// none of them collide, and 0 (null) and 1 (broadcast) are never handed out.
class IdSpace {
public:
  int64_t Next() { return mNext.fetch_add(1); }

private:
  std::atomic<int64_t> mNext{1000};
};

} // namespace Aldervine::Simulator
