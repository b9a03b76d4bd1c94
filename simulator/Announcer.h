#pragma once

// Announces the simulator by DNS-SD as "Mirx lumenfold NAME" of type
// "_mirx-synth._tcp" while it lives. Without a reachable mDNS daemon it logs
// why and the simulator serves on without the announcement.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Aldervine::Simulator {

class Announcer {
public:
  static constexpr const char* kServiceType = "_mirx-synth._tcp";
  static constexpr const char* kInstancePrefix = "Mirx lumenfold ";

  Announcer();
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Starts the registration; false (with a log line) when it cannot start.
  bool Start(const std::string& name, int port);
  void Stop();
  // The name the daemon confirmed (it may add " #2" on a clash); empty until then.
  std::string RegisteredName() const;

private:
  struct State;
  std::shared_ptr<State> mState;
  std::thread mThread;
};

} // namespace Aldervine::Simulator
