/*
 * Starts and stops a private mDNS lab by running the lab script as a child process, and runs
 * commands on its hosts through the script's run subcommand. The constructor checks for root,
 * makes a state folder with mkdtemp and runs 'up'; the destructor runs 'down' only when 'up'
 * succeeded and removes the folder whenever one was made. Publish builds an avahi-publish command,
 * lets Run start it and wait for its marker, then reads on until the registered name's closing
 * quote arrives.
 */
#include "support/MdnsLab.h"

#include <unistd.h>

#include <chrono>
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
  // The script path comes first, then the subcommand and its arguments.
  std::vector<std::string> command = {LF_MDNS_LAB_SCRIPT};
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess lab(command);
  // Bringing the lab up starts daemons in namespaces: generous, and only a
  // bound for when something hangs.
  const int code = lab.Wait(std::chrono::minutes(5));
  *output += lab.GetOutput();
  return code;
}

} // namespace

MdnsLab::MdnsLab() {
  // Without root the lab is marked unavailable, so tests skip instead of failing.
  if (geteuid() != 0) {
    mUnavailable = true;
    mProblem = "the private mDNS lab needs root (network namespaces)";
    return;
  }
  char pattern[] = "/tmp/lf-mdns-lab-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder's path; a failure here
  // records a problem without unavailability, so tests fail.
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
    // Only exit code 77 makes the lab unavailable; any other nonzero code leaves it merely not up,
    // and the script's output goes into the problem.
    mUnavailable = code == 77;
    mProblem = "mdns-lab up failed (" + std::to_string(code) + "): " + output;
  }
}

MdnsLab::~MdnsLab() {
  if (mUp) {
    std::string output;
    RunLab({"down", mDir}, &output);
  }
  // Removed even when 'up' failed, because mkdtemp had already made the folder.
  if (!mDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
}

void MdnsLab::UseHostForDnsSd(const std::string& host) const {
  // For host b in folder D the address is unix:path=D/b/dbus.sock.
  const std::string address = "unix:path=" + mDir + "/" + host + "/dbus.sock";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

std::vector<std::string> MdnsLab::CommandOnHost(const std::string& labDirectory, const std::string& host,
                                                const std::vector<std::string>& command) {
  std::vector<std::string> args = {LF_MDNS_LAB_SCRIPT, "run", labDirectory, host, "--"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::unique_ptr<MdnsLab::Publication> MdnsLab::Run(const std::string& host, const std::vector<std::string>& command,
                                                   const std::string& marker, std::string* problem) const {
  std::unique_ptr<Publication> process(new Publication(CommandOnHost(mDir, host, command)));
  if (!process->mProcess.Started()) {
    *problem = "'" + command.front() + "' on host " + host + " could not be started";
    return nullptr;
  }
  if (process->mProcess.WaitForOutput(marker))
    return process;
  *problem = "'" + command.front() + "' on host " + host + " never wrote '" + marker + "': " + process->GetOutput();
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
  const auto nameEnd = [&](const std::string& text) {
    // The quote is searched for only after the marker, so earlier quotes are ignored; the result
    // is npos until the closing quote has been read.
    return text.find('\'', text.find(marker) + marker.size());
  };
  if (publication->mProcess.ReadUntil([&](const std::string& text) { return nameEnd(text) != std::string::npos; })) {
    const std::string& text = publication->GetOutput();
    // For output "Established under name 'x #2'", at points just past the opening quote and the
    // name taken is x #2.
    const auto at = text.find(marker) + marker.size();
    publication->mEstablishedName = text.substr(at, nameEnd(text) - at);
    return publication;
  }
  *problem = "avahi-publish did not establish '" + name + "': " + publication->GetOutput();
  return nullptr;
}

void UseNoDnsSdDaemon() {
  // A path where no daemon listens, so each client connection attempt fails.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumenfold-test/no-bus", 1);
  setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

} // namespace lftest
