#include "support/MdnsLab.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef LF_MDNS_LAB_SCRIPT
#error "LF_MDNS_LAB_SCRIPT must name scripts/mdns-lab"
#endif

namespace lftest {

namespace {

// Runs the lab script with its output captured; returns the exit code.
int RunLab(const std::vector<std::string>& args, std::string* output) {
  std::string command = "'" LF_MDNS_LAB_SCRIPT "'";
  for (const auto& arg : args)
    command += " '" + arg + "'";
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe))
    *output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

MdnsLab::MdnsLab() {
  if (geteuid() != 0) {
    mUnavailable = true;
    mProblem = "the private mDNS lab needs root (network namespaces)";
    return;
  }
  char pattern[] = "/tmp/lf-mdns-lab-XXXXXX";
  if (!mkdtemp(pattern)) {
    mProblem = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  mDir = pattern;
  std::string output;
  const int code = RunLab({"up", mDir, "--owner", std::to_string(getpid())}, &output);
  if (code == 0) {
    mUp = true;
  } else {
    mUnavailable = code == 77;
    mProblem = "mdns-lab up failed (" + std::to_string(code) + "): " + output;
  }
}

MdnsLab::~MdnsLab() {
  if (mUp) {
    std::string output;
    RunLab({"down", mDir}, &output);
  }
  if (!mDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
}

void MdnsLab::UseHostForDnsSd(const std::string& host) const {
  const std::string address = "unix:path=" + mDir + "/" + host + "/dbus.sock";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

std::unique_ptr<MdnsLab::Publication> MdnsLab::Run(const std::string& host, const std::vector<std::string>& command,
                                                   const std::string& marker, std::string* problem) const {
  int fds[2];
  if (pipe(fds) != 0) {
    *problem = "pipe failed";
    return nullptr;
  }
  std::vector<std::string> args = {LF_MDNS_LAB_SCRIPT, "run", mDir, host, "--"};
  args.insert(args.end(), command.begin(), command.end());
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::unique_ptr<Publication> process(new Publication());
  process->mPid = pid; // the script execs down to the command itself
  process->mOutput = fds[0];
  if (pid < 0) {
    *problem = "fork failed";
    return nullptr;
  }

  std::string& text = process->mOutputText;
  // Generous: what the marker waits for (avahi's probing, above all) takes
  // many seconds on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
      break;
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.find(marker) != std::string::npos)
      return process;
  }
  *problem = "'" + command.front() + "' on host " + host + " never wrote '" + marker + "': " + text;
  return nullptr;
}

std::unique_ptr<MdnsLab::Publication> MdnsLab::Publish(const std::string& host, const std::string& name,
                                                       const std::string& type, int port, const std::string& txt,
                                                       std::string* problem) const {
  std::vector<std::string> command = {"avahi-publish", "-s", name, type, std::to_string(port)};
  if (!txt.empty())
    command.push_back(txt);
  // avahi-publish prints "Established under name '...'" once probing is done (on standard error).
  const std::string marker = "Established under name '";
  auto publication = Run(host, command, marker, problem);
  if (!publication)
    return nullptr;
  // The name follows the marker up to its closing quote, which may come in a later read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string& text = publication->mOutputText;
  while (true) {
    const auto at = text.find(marker);
    const auto end = text.find('\'', at + marker.size());
    if (end != std::string::npos) {
      publication->mEstablishedName = text.substr(at + marker.size(), end - at - marker.size());
      return publication;
    }
    pollfd p{publication->mOutput, POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    if (std::chrono::steady_clock::now() >= deadline || poll(&p, 1, 1000) <= 0 ||
        (n = read(publication->mOutput, buffer, sizeof buffer)) <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  *problem = "avahi-publish did not establish '" + name + "': " + text;
  return nullptr;
}

MdnsLab::Publication::~Publication() {
  Withdraw();
}

void MdnsLab::Publication::Withdraw() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
  if (mOutput >= 0) {
    close(mOutput);
    mOutput = -1;
  }
}

void UseNoDnsSdDaemon() {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumenfold-test/no-bus", 1);
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

} // namespace lftest
