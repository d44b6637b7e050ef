// SPDX-License-Identifier: MIT
// A second network namespace joined to the test's by a veth cable, for a far device to run in.
#include "tests/support/far_namespace.h"

#include "tests/support/test_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace {

bool ValidInterfaceName(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& word : argv) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Waits for a child, also through signals that interrupt the wait.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// A socket in the far namespace. Only the calling thread joins a network namespace, so a thread of
// its own joins it and makes the socket, which stays in that namespace.
int FarSocket(pid_t holder) {
  int made = -1;
  std::thread([holder, &made] {
    const int space =
        ::open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (space < 0) return;
    if (::setns(space, CLONE_NEWNET) == 0) made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::close(space);
  }).join();
  return made;
}

bool Running(int probe, const std::string& interfaceName) {
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.c_str(), interfaceName.size());
  return ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
}

}  // namespace

TFarNamespace::TFarNamespace(std::string nearInterface) : NearInterface(std::move(nearInterface)) {
  Ready = Make();
}

TFarNamespace::~TFarNamespace() {
  // Deleting one end deletes both, at once; the namespace itself goes later, in the kernel.
  if (fCableMade) Run({"ip", "link", "del", NearInterface});
  if (fHolder > 0) {
    ::kill(fHolder, SIGKILL);
    Reap(fHolder);
  }
}

std::vector<std::string> TFarNamespace::Prefix() const {
  return {"nsenter", "--net=/proc/" + std::to_string(fHolder) + "/ns/net", "--"};
}

std::vector<std::string> TFarNamespace::Command(
    const std::vector<std::string>& programAndArgs) const {
  std::vector<std::string> argv = Prefix();
  argv.insert(argv.end(), programAndArgs.begin(), programAndArgs.end());
  return argv;
}

bool TFarNamespace::Make() {
  if (!ValidInterfaceName(NearInterface)) {
    Why = "not an interface name: '" + NearInterface + "'";
    return false;
  }
  // The cable is only ever made where a stray datagram cannot leave the machine.
  if (HasDefaultRoute()) {
    Why = "this network namespace has a default route; run the test under scripts/netns-run";
    return false;
  }
  std::array<int, 2> status{};
  if (::pipe2(status.data(), O_CLOEXEC) != 0) {
    Why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  fHolder = ::fork();
  if (fHolder == 0) {
    // Only system calls from here on: the test may have other threads. The holder dies with the
    // thread that made it, so a crashed test leaves no namespace behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    const int error = ::unshare(CLONE_NEWNET) == 0 ? 0 : errno;
    // Holds none of the test's sockets and pipes, so that their ends close when the test's do.
    int writer = status[1];
    if (writer < 3) writer = ::fcntl(writer, F_DUPFD, 3);
    if (writer > 3) ::close_range(3, static_cast<unsigned>(writer) - 1, 0);
    ::close_range(static_cast<unsigned>(writer) + 1, ~0U, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    (void)!::write(writer, &error, sizeof error);
    if (error != 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(status[1]);
  if (fHolder < 0) {
    ::close(status[0]);
    Why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  if (got != static_cast<ssize_t>(sizeof error) || error != 0) {
    Why = std::string("cannot make a network namespace: ") +
          (got == static_cast<ssize_t>(sizeof error) ? std::strerror(error) : "the holder died");
    Reap(fHolder);
    fHolder = -1;
    return false;
  }
  const std::string holder = std::to_string(fHolder);
  const std::string address = std::string(NearAddress) + "/24";
  const std::string farAddress = std::string(FarAddress) + "/24";
  if (!Run({"ip", "link", "add", NearInterface, "type", "veth", "peer", "name", FarInterface,
            "netns", holder})) {
    return false;
  }
  fCableMade = true;
  // The broadcast address is given: without it, 192.0.2.255 would be sent as unicast.
  return Run({"ip", "addr", "add", address, "broadcast", BroadcastAddress, "dev", NearInterface}) &&
         Run({"ip", "link", "set", NearInterface, "up"}) &&
         RunFar({"ip", "link", "set", "lo", "up"}) &&
         RunFar({"ip", "addr", "add", farAddress, "broadcast", BroadcastAddress, "dev",
                 FarInterface}) &&
         RunFar({"ip", "link", "set", FarInterface, "up"}) && WaitForCarrier();
}

bool TFarNamespace::RunFar(std::vector<std::string> argv) {
  return Run(Command(argv));
}

// Runs a command to its end; on failure, Why tells the command and what it printed.
bool TFarNamespace::Run(const std::vector<std::string>& argv) {
  std::array<int, 2> output{};
  if (::pipe2(output.data(), O_CLOEXEC) != 0) {
    Why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string printed;
  if (spawned == 0) {
    std::array<char, 512> chunk{};
    for (;;) {
      const ssize_t got = ::read(output[0], chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      printed.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(output[0]);
  if (spawned != 0) {
    Why = "cannot run " + argv[0] + ": " + std::strerror(spawned);
    return false;
  }
  const int status = Reap(pid);
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' ')) printed.pop_back();
  for (char& c : printed) {
    if (c == '\n') c = ' ';
  }
  Why = Joined(argv) + ": " + (printed.empty() ? "failed" : printed);
  return false;
}

// Both ends report running once the kernel has seen both up; that takes a moment.
bool TFarNamespace::WaitForCarrier() {
  const int nearProbe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int farProbe = FarSocket(fHolder);
  bool running = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (nearProbe >= 0 && farProbe >= 0 && !running &&
         std::chrono::steady_clock::now() < deadline) {
    running = Running(nearProbe, NearInterface) && Running(farProbe, FarInterface);
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (nearProbe >= 0) ::close(nearProbe);
  if (farProbe >= 0) ::close(farProbe);
  if (nearProbe < 0 || farProbe < 0) {
    Why = "cannot open a socket to watch the cable";
  } else if (!running) {
    Why = "the cable did not come up";
  }
  return running;
}
