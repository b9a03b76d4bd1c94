// Linked into test and benchmark binaries of thread-sanitizer builds.
// libzmq is not instrumented: the sanitizer sees its memcpy/malloc/free but
// not the lock-free queues that order them, and reports races inside it that
// are not there. Accesses made from inside the library are not tracked.
// libdbus (under avahi's DNS-SD library) takes its own global and connection
// locks in both orders, with no frame of ours between them.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libzmq.so.5\n"
         "deadlock:libdbus-1.so\n";
}
