// SPDX-License-Identifier: MIT
// A second network namespace joined to the test's by a veth cable, for a far device to run in.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// For tests already inside a private network namespace (scripts/netns-run), as root or as the
// mapped root of a user namespace. Makes a namespace held by a child process, and the cable:
//   near end: NearInterface (default kv0), 192.0.2.1/24, in the test's namespace
//   far end:  FarInterface (far0), 192.0.2.10/24, in the far namespace, whose lo is up too
// The destructor removes both. A program started there with Command() keeps the namespace alive
// until it ends: the test stops it before the TFarNamespace goes.
class TFarNamespace {
 public:
  static constexpr const char* NearAddress = "192.0.2.1";
  static constexpr const char* FarAddress = "192.0.2.10";
  static constexpr const char* BroadcastAddress = "192.0.2.255";
  static constexpr const char* FarInterface = "far0";

  explicit TFarNamespace(std::string nearInterface = "kv0");
  ~TFarNamespace();
  TFarNamespace(const TFarNamespace&) = delete;
  TFarNamespace& operator=(const TFarNamespace&) = delete;

  // The argv that runs programAndArgs (program first) inside the far namespace, through nsenter.
  std::vector<std::string> Command(const std::vector<std::string>& programAndArgs) const;
  // Only what comes before the program: {"nsenter", "--net=/proc/<pid>/ns/net", "--"}.
  std::vector<std::string> Prefix() const;
  // The process that holds the far namespace.
  pid_t HolderPid() const { return fHolder; }
  // Runs a command to its end, here or in the far namespace (an address added to an end of the
  // cable, say); on failure Why says what it printed.
  bool Run(const std::vector<std::string>& argv);
  bool RunFar(std::vector<std::string> argv);

  const std::string NearInterface;
  bool Ready = false;
  std::string Why;  // when not Ready: what failed, in a line

 private:
  bool Make();
  bool WaitForCarrier();

  pid_t fHolder = -1;
  bool fCableMade = false;
};
