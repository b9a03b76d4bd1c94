/*
 * Registers the simulator with the local DNS-SD daemon and keeps the registration alive on a
 * background thread. Start creates the registration, then a thread polls the daemon's socket and
 * hands each reply to RegisterReply. RegisterReply stores the confirmed name under the State lock,
 * where RegisteredName reads it. The object and the thread both hold State through a shared
 * pointer. Stop sets the stop flag and joins the thread, which deallocates the registration before
 * it ends.
 */
#include "simulator/Announcer.h"

#include "core/Util/Logger.h"

#include <cerrno>
#include <mutex>

#if LF_HAVE_DNSSD
#include <dns_sd.h>

#include <arpa/inet.h>
#include <poll.h>
#endif

namespace Aldervine::Simulator {

// Shared by the object and the polling thread: the mutex guards only `registered`, and the stop
// flag is atomic.
struct Announcer::State {
  std::mutex lock;
  std::string registered;
  std::atomic<bool> stop{false};
#if LF_HAVE_DNSSD
  DNSServiceRef ref = nullptr;
#endif
};

Announcer::Announcer() : mState(std::make_shared<State>()) {}

Announcer::~Announcer() { Stop(); }

std::string Announcer::RegisteredName() const {
  std::lock_guard<std::mutex> guard(mState->lock);
  return mState->registered;
}

#if LF_HAVE_DNSSD

namespace {
void RegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char* type,
                   const char* domain, void* context) {
  // The context is the pair built in Start: the State lock and the string to fill with the
  // confirmed name.
  auto* s = static_cast<std::pair<std::mutex*, std::string*>*>(context);
  if (error != kDNSServiceErr_NoError) {
    Logger::WriteFormattedToSystemLogger("DNS-SD registration failed (error %d)\n", static_cast<int>(error));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(*s->first);
    *s->second = name;
  }
  Logger::WriteFormattedToSystemLogger("Announced \"%s\" as %s in %s\n", name, type, domain);
}
} // namespace

bool Announcer::Start(const std::string& name, int port) {
  const std::string instance = kInstancePrefix + name;
  auto state = mState;
  // Allocated on the heap so it outlives Start; it is freed here on failure, otherwise by the
  // polling thread after it deallocates the registration.
  auto* context = new std::pair<std::mutex*, std::string*>(&state->lock, &state->registered);
  const DNSServiceErrorType error =
      DNSServiceRegister(&state->ref, 0, 0, instance.c_str(), kServiceType, nullptr, nullptr,
                         htons(static_cast<uint16_t>(port)), 0, nullptr, RegisterReply, context);
  if (error != kDNSServiceErr_NoError || !state->ref) {
    delete context;
    state->ref = nullptr;
    Logger::WriteFormattedToSystemLogger(
        "DNS-SD announcement of \"%s\" not possible (error %d): no mDNS daemon reachable; serving without it\n",
        instance.c_str(), static_cast<int>(error));
    return false;
  }
  mThread = std::thread([state, context] {
    const int fd = DNSServiceRefSockFD(state->ref);
    while (!state->stop) {
      pollfd p{fd, POLLIN, 0};
      // The 100 ms timeout bounds how long Stop waits for the loop to notice the flag.
      const int ready = ::poll(&p, 1, 100);
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        const DNSServiceErrorType e = DNSServiceProcessResult(state->ref);
        if (e != kDNSServiceErr_NoError) {
          Logger::WriteFormattedToSystemLogger("DNS-SD connection lost (error %d)\n", static_cast<int>(e));
          break;
        }
      } else if (ready < 0 && errno != EINTR) {
        break;
      }
    }
    DNSServiceRefDeallocate(state->ref);
    state->ref = nullptr;
    delete context;
  });
  return true;
}

#else

bool Announcer::Start(const std::string& name, int) {
  Logger::WriteFormattedToSystemLogger("DNS-SD announcement of \"%s%s\" not possible: built without DNS-SD\n",
                                       kInstancePrefix, name.c_str());
  return false;
}

#endif

void Announcer::Stop() {
  mState->stop = true;
  if (mThread.joinable())
    mThread.join();
}

} // namespace Aldervine::Simulator
