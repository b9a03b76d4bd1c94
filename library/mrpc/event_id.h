#pragma once

#include <cstdint>

namespace mrpc {

// Event ids of one runtime: each is twice the previous one modulo the prime
// 2^63 - 165. They pair a response with its request and mean nothing else.
class event_id_generator {
public:
  static constexpr std::uint64_t kModulus = 9223372036854775643ull; // 2^63 - 165

  // Seeds from the address of the state and the process id.
  event_id_generator();
  explicit event_id_generator(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    state_ = (state_ * 2u) % kModulus; // the doubling wraps at 2^64 only before the first step
    return state_;
  }

private:
  std::uint64_t state_;
};

} // namespace mrpc
