#pragma once

// A running simulator's command channel: a Unix stream socket at a path of
// the caller's choosing (reachable from any network namespace, never from the
// network), taking one command per line and answering one line each. It is
// served on a thread of its own, one connection at a time.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Aldervine::Simulator {

class ControlChannel {
public:
  using Handler = std::function<std::string(const std::string& line)>;
  static constexpr size_t kMaxLine = 4096;

  ControlChannel();
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Binds a socket at `path` (which must not exist; the socket is made
  // readable and writable by its owner only) and serves it. Throws
  // std::runtime_error naming the path when that fails.
  void Start(const std::string& path, Handler handler);
  // Stops serving and removes the socket; a connection in progress is closed.
  void Stop();

private:
  void Run();
  void Serve(int connection);

  std::string mPath;
  Handler mHandler;
  int mListen = -1;
  int mWake = -1;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// Sends one command to the channel at `path` and reads its answer (without
// the newline), waiting at most `boundMs`. False with a message in `error`
// when there is no channel there or no answer came.
bool SendControlCommand(const std::string& path, const std::string& line, std::string& answer, std::string& error,
                        int boundMs = 10000);

} // namespace Aldervine::Simulator
