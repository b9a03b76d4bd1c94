/*
 * Seeds from the state's own address shifted up 32 bits, plus the process id sign-extended from 32
 * bits.
 */
#include "library/mrpc/event_id.h"

#include <unistd.h>

#include <cstdint>

namespace mrpc {

event_id_generator::event_id_generator() {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state_));
  const auto pid = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(getpid())));
  state_ = (address << 32) + pid;
}

} // namespace mrpc
