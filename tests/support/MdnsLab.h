#pragma once

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lftest {

// A private mDNS lab (scripts/mdns-lab) for the lifetime of the object: host
// "a" (lab-a.local.) and host "b" (lab-b.local.), each with its own avahi in a
// network namespace of its own. Needs root; check IsUnavailable() and skip.
class MdnsLab {
public:
  // A process on one host (a registration made by avahi-publish, or any
  // command); stopped with SIGTERM on destruction.
  class Publication {
  public:
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // The name the daemon registered (renamed "... #2" on a clash).
    const std::string& GetEstablishedName() const { return mEstablishedName; }
    // What the process wrote up to the marker Run waited for.
    const std::string& GetOutput() const { return mProcess.GetOutput(); }
    // Withdraws the registration now.
    void Withdraw() { mProcess.Stop(); }

  private:
    friend class MdnsLab;
    explicit Publication(std::vector<std::string> command) : mProcess(std::move(command)) {}
    ChildProcess mProcess;
    std::string mEstablishedName;
  };

  MdnsLab();
  ~MdnsLab();

  bool IsUp() const { return mUp; }
  // The lab cannot exist here (not root, no namespaces): the test should skip.
  bool IsUnavailable() const { return mUnavailable; }
  // What went wrong when the lab is not up.
  const std::string& GetProblem() const { return mProblem; }
  // The lab's state folder (what scripts/mdns-lab calls DIR).
  const std::string& GetDirectory() const { return mDir; }

  // Makes this process a DNS-SD client of the host's avahi. Call before the
  // first DNS-SD call of the process.
  void UseHostForDnsSd(const std::string& host) const;

  // Registers an instance on the host and waits (10 s bound) until the daemon
  // reports it established. Null with a message in problem on failure.
  std::unique_ptr<Publication> Publish(const std::string& host, const std::string& name, const std::string& type,
                                       int port, const std::string& txt, std::string* problem) const;

  // Runs a command on the host as a client of its avahi and waits (10 s
  // bound) until its output (standard output and error) holds the marker.
  // Null with a message in problem on failure.
  std::unique_ptr<Publication> Run(const std::string& host, const std::vector<std::string>& command,
                                   const std::string& marker, std::string* problem) const;

  // The command line that runs the command on a host of the lab in the
  // folder (scripts/mdns-lab run), for a ChildProcess: also usable in a
  // process that is itself on a lab host and has only the folder. The script
  // execs down to the command, so a signal reaches the command itself.
  static std::vector<std::string> CommandOnHost(const std::string& labDirectory, const std::string& host,
                                                const std::vector<std::string>& command);

private:
  std::string mDir;
  bool mUp = false;
  bool mUnavailable = false;
  std::string mProblem;
};

// Points this process's DNS-SD client at a bus where no daemon listens, so
// that every DNS-SD call fails at once instead of reaching a real daemon.
void UseNoDnsSdDaemon();

} // namespace lftest
