#pragma once

#include <string>

namespace mrpc::internal {

// Reports a broken invariant of the runtime's own protocol and throws the
// protobuf runtime's fatal exception. On a runtime thread that ends the
// process; in a calling thread it reaches the caller.
[[noreturn]] void fatal_check_failed(const char* file, int line, const std::string& text);

} // namespace mrpc::internal

#define MRPC_CHECK(cond, text)                                                 \
  do {                                                                         \
    if (!(cond))                                                               \
      ::mrpc::internal::fatal_check_failed(__FILE__, __LINE__, (text));        \
  } while (0)
