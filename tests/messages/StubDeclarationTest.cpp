// The generated stub classes have a blocking method, with the stub
// signature, for exactly the methods the system calls, and none for the rest.
// Checked at compile time from the generated headers alone.
#include <gtest/gtest.h>

#include <type_traits>

#include "API/Message/ClientMessages.mrpc.h"
#include "API/Message/EventMessages.mrpc.h"
#include "API/Message/FileSystemMessages.mrpc.h"
#include "API/Message/ObjectMessages.mrpc.h"
#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/UndoMessages.mrpc.h"
#include "ServiceTables.h"

namespace {

using namespace MirxProtocolMessage;

// Passes only if the stub has exactly one member with this name, returning void and taking a const
// request, a response pointer and a long deadline; an overloaded name makes &Stub::method
// ambiguous, so the check then fails to compile as well.
#define LF_CHECK_blocking(service, method, request, response)                                                   \
  static_assert(std::is_same_v<decltype(&service##_Stub::method),                                              \
                               void (service##_Stub::*)(const request&, response*, long)>,                     \
                #service "_Stub::" #method " must be the one blocking stub method");

// The concept is a template so that its requires expression is checked on substitution: a missing
// member yields false instead of a hard error. Its name is pasted from service and method, so a
// repeated row would redefine it and fail to compile.
#define LF_CHECK_none(service, method, request, response)                                                       \
  template <typename Stub>                                                                                      \
  concept service##_has_##method = requires { &Stub::method; };                                                 \
  static_assert(!service##_has_##method<service##_Stub>, #service "_Stub must have no " #method);

// The form column (blocking or none) is pasted onto LF_CHECK_, so each table row expands to
// exactly one of the two checks above.
#define LF_CHECK_ROW(service, file, index, method, request, response, form) \
  LF_CHECK_##form(service, method, request, response)

// One row per method of every service.
LF_METHODS_ALL(LF_CHECK_ROW)

static_assert(!std::is_copy_constructible_v<ObjectService_Stub>);
// A stub is built from a channel pointer and a flag, and copying it must not compile.
static_assert(std::is_constructible_v<ObjectService_Stub, ::mrpc::rpc_channel*, bool>);

#define LF_COUNT_BLOCKING_blocking 1
#define LF_COUNT_BLOCKING_none 0
// Each row adds one term to the sum: 1 when it names the service asked for and is blocking, 0
// otherwise.
#define LF_COUNT_ROW(service, file, index, method, request, response, form) \
  +(std::string_view(#service) == kService ? LF_COUNT_BLOCKING_##form : 0)

template <size_t N>
constexpr int BlockingMethods(const char (&service)[N]) {
  // N counts the literal's terminating null, so N - 1 drops it: for "UndoService" N is 12 and the
  // view holds 11 characters.
  const std::string_view kService(service, N - 1);
  // The leading 0 starts the sum, and each row's +(...) term extends it.
  return 0 LF_METHODS_ALL(LF_COUNT_ROW);
}

// These six counts add up to 55, the request count the loopback test expects when it calls every
// blocking method.
TEST(StubDeclaration, StubMethodCountsPerService) {
  EXPECT_EQ(BlockingMethods("ClientService"), 5);
  EXPECT_EQ(BlockingMethods("EventService"), 3);
  EXPECT_EQ(BlockingMethods("FileSystemService"), 9);
  EXPECT_EQ(BlockingMethods("UndoService"), 6);
  EXPECT_EQ(BlockingMethods("ObjectService"), 22);
  EXPECT_EQ(BlockingMethods("ParameterDescriptorService"), 10);
}

} // namespace
