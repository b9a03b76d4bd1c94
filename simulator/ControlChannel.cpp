/*
 * Serves a Unix stream socket on one background thread and provides a one-shot client for it.
 * Start binds and listens, creates an eventfd used only to wake the thread, and starts Run. Run
 * accepts one connection at a time and hands it to Serve, which splits input into lines, passes
 * each to the handler and writes back its answer plus a newline. Stop signals the eventfd, joins
 * the thread, closes both descriptors and unlinks the path. SendControlCommand connects, sends one
 * line, half-closes and waits for the first answer line until a deadline.
 */
#include "simulator/ControlChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Aldervine::Simulator {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL that memset left in sun_path, so a path of
  // sizeof sun_path bytes or more is refused.
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Writes all of `text`; false when the peer has gone.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
    // send of zero bytes also counts as the peer having gone.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

ControlChannel::ControlChannel() = default;

ControlChannel::~ControlChannel() { Stop(); }

void ControlChannel::Start(const std::string& path, Handler handler) {
  sockaddr_un address;
  if (!FillAddress(path, address))
    throw std::runtime_error("control socket path is empty or too long: " + path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("cannot make the control socket: " + std::string(std::strerror(errno)));
  // bind fails when the path already exists, so an existing file is never replaced.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    const std::string why = std::strerror(errno);
    close(fd);
    throw std::runtime_error("cannot bind the control socket " + path + ": " + why);
  }
  chmod(path.c_str(), S_IRUSR | S_IWUSR);
  // The eventfd is non-blocking, so Stop's write cannot block. Nothing reads the counter, so once
  // it is written both poll loops keep seeing it as readable.
  mWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mWake < 0) {
    close(fd);
    unlink(path.c_str());
    throw std::runtime_error("eventfd failed");
  }
  mListen = fd;
  mPath = path;
  mHandler = std::move(handler);
  mStop.store(false);
  // The members are set before the thread starts, because Run reads them.
  mThread = std::thread([this] { Run(); });
}

void ControlChannel::Stop() {
  if (!mThread.joinable())
    return;
  mStop.store(true);
  const uint64_t one = 1;
  while (write(mWake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // The thread is joined before the descriptors are closed, so it never polls a closed descriptor.
  mThread.join();
  close(mListen);
  close(mWake);
  mListen = mWake = -1;
  unlink(mPath.c_str());
}

void ControlChannel::Run() {
  while (!mStop.load()) {
    pollfd fds[2] = {{mListen, POLLIN, 0}, {mWake, POLLIN, 0}};
    // There is no timeout, so this loop wakes only for a connection or the stop signal; poll
    // errors are retried.
    if (poll(fds, 2, -1) < 0)
      continue; // EINTR
    if (fds[1].revents != 0)
      break;
    if (fds[0].revents == 0)
      continue;
    const int connection = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    // The connection is served inline, so a second client waits in the listen backlog until this
    // one finishes.
    Serve(connection);
    close(connection);
  }
}

// Answers each complete line; a line longer than kMaxLine ends the connection.
void ControlChannel::Serve(int connection) {
  std::string pending;
  char buffer[1024];
  while (!mStop.load()) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {mWake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
      continue;
    if (fds[1].revents != 0)
      return;
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return; // the peer is done
    // Bytes build up in `pending`. Each complete line is cut out and answered in order, a trailing
    // '\r' is dropped, and a partial line waits for more input.
    pending.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.size() > kMaxLine) {
        WriteAll(connection, "error: line too long\n");
        return;
      }
      if (!WriteAll(connection, mHandler(line) + "\n"))
        return;
    }
    // An unfinished line already longer than kMaxLine can never become valid, so the connection
    // ends without waiting for its newline.
    if (pending.size() > kMaxLine) {
      WriteAll(connection, "error: line too long\n");
      return;
    }
  }
}

bool SendControlCommand(const std::string& path, const std::string& line, std::string& answer, std::string& error,
                        int boundMs) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    error = "control socket path is empty or too long: " + path;
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Closes fd on every return path.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "no simulator at " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd, line + "\n")) {
    error = "the simulator closed the channel";
    return false;
  }
  // Half-closing tells the server that no more lines follow, so after answering it reads end of
  // file and closes the connection.
  shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  std::string received;
  char buffer[1024];
  while (received.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = "no answer within " + std::to_string(boundMs) + " ms";
      return false;
    }
    pollfd pfd{fd, POLLIN, 0};
    // A timeout or a poll error just loops back to the deadline check.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
      continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = "the simulator closed the channel without an answer";
      return false;
    }
    received.append(buffer, static_cast<size_t>(n));
  }
  // Only the first line is returned; anything received after it is ignored.
  answer = received.substr(0, received.find('\n'));
  return true;
}

} // namespace Aldervine::Simulator
