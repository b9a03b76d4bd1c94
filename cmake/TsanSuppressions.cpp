// Linked into test and benchmark binaries of thread-sanitizer builds.
// libzmq is not instrumented: the sanitizer sees its memcpy/malloc/free but
// not the lock-free queues that order them, and reports races inside it that
// are not there. Accesses made from inside the library are not tracked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libzmq.so.5\n";
}
