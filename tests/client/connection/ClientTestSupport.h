/*
 * Helpers shared by the client tests: a recorder of connection-listener calls, a probe that proves
 * the notification stream has been handled up to a point, a small running simulator, resource
 * counters read from /proc, and a digest-reply builder. Recorder and probe both keep their state
 * under a mutex and signal a condition variable, so a test thread can wait, with a bound, for work
 * done on the client's thread.
 */
#pragma once

#include "TestInstrument.h"
#include "client/TestClient.h"

#include "simulator/SimulatorServer.h"

#include "core/API/Client/Client.h"

#include "API/Message/ServerMessages.pb.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

// Records the connection listener calls with their threads.
class ConnectionRecorder : public Aldervine::Client::ConnectionListener {
public:
  // The thread is kept so tests can tell whether a listener ran on the caller's thread or on the
  // client's.
  struct Event {
    std::string what;
    std::thread::id thread;
  };
  void ConnectedToServer(Aldervine::Client*) override { Record("connected"); }
  void DisconnectedFromServer(Aldervine::Client*) override { Record("disconnected"); }
  void ClientClosed(Aldervine::Client*) override { Record("closed"); }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : Events())
      names.push_back(e.what);
    return names;
  }
  // Checked under the lock first, so an event already recorded returns true at once.
  bool WaitFor(const std::string& what, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, bound, [&] {
      for (const auto& e : mEvents)
        if (e.what == what)
          return true;
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mEvents.clear();
  }

private:
  // The notify comes after the lock is released, and waiters re-check under the lock, so no event
  // is missed.
  void Record(const char* what) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mEvents.push_back(Event{what, std::this_thread::get_id()});
    }
    mChanged.notify_all();
  }
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
};

// Marks a point in the notification stream: once a probe has been
// dispatched, everything published before it has been handled.
class Probe : public Aldervine::ServerMessageListener {
public:
  static constexpr int64_t kID = 424242;

  using Publisher = std::function<void(const MirxProtocolMessage::ServerPublishMessage&)>;

  // Registered here and removed in the destructor, so a probe must not outlive its client.
  Probe(Aldervine::Client& client, Publisher publish) : mClient(client), mPublish(std::move(publish)) {
    mClient.AddServerMessageListener(Aldervine::ObjectID(kID), this);
  }
  Probe(Aldervine::Client& client, TestInstrument& instrument)
      : Probe(client, [&instrument](const auto& m) { instrument.Publish(m); }) {}
  Probe(Aldervine::Client& client, Aldervine::Simulator::SimulatorServer& server)
      : Probe(client, [&server](const auto& m) { server.GetInstrument().Publish(m); }) {}
  ~Probe() override { mClient.RemoveServerMessageListener(Aldervine::ObjectID(kID), this); }

  // Only object_renamed messages count. Their name carries the probe's sequence number, so a
  // non-numeric name would make stoi throw.
  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override {
    if (!message.has_object_renamed())
      return;
    {
      std::lock_guard<std::mutex> lock(mLock);
      mLast = std::stoi(message.object_renamed().name());
    }
    mChanged.notify_all();
  }

  // The subscription is made when the first probe arrives (slow joiner).
  bool WaitForSubscription() {
    // Each attempt sends a new number and waits 20 ms for it. Probes lost before the subscription
    // is made are superseded by later ones, and the whole wait is bounded by about 5 s (250 × 20
    // ms).
    for (int attempt = 0; attempt < 250; ++attempt) {
      const int n = Send();
      std::unique_lock<std::mutex> lock(mLock);
      if (mChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return mLast >= n; }))
        return true;
    }
    return false;
  }

  // Everything published before this call has been dispatched.
  bool Sync() {
    const int n = Send();
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mLast >= n; });
  }

private:
  int Send() {
    // Numbers start at 1 while mLast starts at 0, so nothing counts as received before the first
    // probe arrives.
    const int n = ++mSent;
    MirxProtocolMessage::ServerPublishMessage message;
    message.set_object_id(kID);
    message.mutable_object_renamed()->set_name(std::to_string(n));
    mPublish(message);
    return n;
  }

  Aldervine::Client& mClient;
  Publisher mPublish;
  std::mutex mLock;
  std::condition_variable mChanged;
  int mLast = 0;
  int mSent = 0;
};

// A simulator on a free pair of ports with a small database.
inline Aldervine::Simulator::ServerOptions SmallSimulator() {
  Aldervine::Simulator::ServerOptions options;
  options.port = 0;
  options.instrument.items = 50;
  return options;
}

// The simulator, started; its end publishes no quit notice.
class RunningSimulator : public Aldervine::Simulator::SimulatorServer {
public:
  RunningSimulator() : SimulatorServer(SmallSimulator()) { Start(); }
};

// Counts every entry, including "." and "..", and during /proc/self/fd reading the directory's own
// descriptor too, so results serve only for comparison with each other. A directory that cannot be
// opened gives 0.
inline int CountEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (readdir(dir) != nullptr)
      ++count;
    closedir(dir);
  }
  return count;
}

inline int OpenFileCount() { return CountEntries("/proc/self/fd"); }
inline int ThreadCount() { return CountEntries("/proc/self/task"); }

// From "VmRSS:    1234 kB", stol skips the spaces and stops at " kB", giving 1234. Returns 0 if no
// such line exists.
inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

inline MirxProtocolMessage::GetDigestResponse Digest(int64_t id, const std::string& path,
                                                     std::vector<int64_t> parents) {
  MirxProtocolMessage::GetDigestResponse digest;
  digest.set_object_id(id);
  // The name is the part after the last '|': "A|B|C" gives "C". With no '|', rfind gives npos,
  // npos + 1 wraps to 0, and the whole path is the name.
  digest.set_name(path.substr(path.rfind('|') + 1));
  digest.set_full_path(path);
  digest.set_enabled(true);
  digest.set_undo_manager_id(3);
  for (int64_t parent : parents)
    digest.add_parent_id(parent);
  return digest;
}

} // namespace lftest
