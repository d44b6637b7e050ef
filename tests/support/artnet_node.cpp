// SPDX-License-Identifier: MIT
// A simple Art-Net node for the real-socket tests, run on the far side of a veth cable.
//
//   artnet_node [--port-address N]... [--ports-per-reply K] [--short-name TEXT] [--ip A.B.C.D]
//               [--silent] [--also-answer-as A.B.C.D]...
//
// It prints one line for each datagram that arrives on UDP port 6454, and answers each ArtPoll
// with ArtPollReplies, unicast to the poller. It judges nothing: the test reads the bytes.
// Each --also-answer-as sends the same replies once more from that address, which no host on the
// cable has: a node that answered once and then went away, or a forged reply. Datagrams to it
// wait on the poller's side for an ARP answer that never comes.
//
// Standard output, each line flushed at once:
//   READY                                   the socket is bound; comes before any other line
//   POLL|DMX|REPLY|OTHER <ip>:<port> <length> <hex> <ns>   one datagram, all its bytes, and the
//                                           system's time of its arrival (CLOCK_REALTIME, ns)
//   ANSWERED <ip> [AS <ip>]                 one ArtPollReply sent, to that address (from the
//                                           other address)
//   SILENT, ANSWERING                       a command from standard input took effect
// Standard input, one command a line: silent, answer, quit. End of input also quits.
//
// Each --port-address adds one DMX output port (default: one port, Port-Address 1). The ports go
// into replies in the order given, at most K (1 to 4, default 4) to a reply, and a new reply
// starts where the Net or Sub-Net changes; BindIndex counts the replies from 1. Without --ip the
// node's own address is that of the interface the poll came in on.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t ArtNetPort = 6454;
constexpr std::uint16_t OpPoll = 0x2000;
constexpr std::uint16_t OpPollReply = 0x2100;
constexpr std::uint16_t OpDmx = 0x5000;
constexpr std::size_t PollSize = 14;
constexpr std::size_t ReplySize = 239;
constexpr std::array<std::uint8_t, 8> ArtNetId = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

struct TOptions {
  std::vector<std::uint16_t> PortAddresses;
  std::size_t PortsPerReply = 4;
  std::string ShortName = "Far Node";
  std::optional<in_addr> Ip;
  bool Silent = false;
  std::vector<in_addr> AlsoAnswerAs;
};

// One line on standard output, at once: the test waits for it.
void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0) std::exit(1);
}

std::string AddressText(in_addr address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &address, text.data(), text.size());
  return text.data();
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 0x0F];
  }
  return text;
}

// The OpCode of an Art-Net datagram, or nothing for anything else.
std::optional<std::uint16_t> OpCode(const std::uint8_t* bytes, std::size_t size) {
  if (size < 10 || std::memcmp(bytes, ArtNetId.data(), ArtNetId.size()) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
}

const char* Kind(const std::uint8_t* bytes, std::size_t size) {
  const std::optional<std::uint16_t> op = OpCode(bytes, size);
  if (op == OpPoll && size >= PollSize) return "POLL";
  if (op == OpDmx) return "DMX";
  if (op == OpPollReply) return "REPLY";
  return "OTHER";
}

void CopyName(std::uint8_t* field, std::size_t fieldSize, const std::string& name) {
  // Always leaves the terminating zero.
  std::memcpy(field, name.data(), std::min(name.size(), fieldSize - 1));
}

// The ArtPollReplies that describe the node's ports, one for each group of ports.
std::vector<std::array<std::uint8_t, ReplySize>> Replies(const TOptions& options, in_addr ip) {
  std::vector<std::array<std::uint8_t, ReplySize>> replies;
  const std::vector<std::uint16_t>& ports = options.PortAddresses;
  std::size_t first = 0;
  while (first < ports.size()) {
    // Net and Sub-Net are shared by all the ports of one reply.
    std::size_t end = first + 1;
    while (end < ports.size() && end - first < options.PortsPerReply &&
           (ports[end] >> 4) == (ports[first] >> 4)) {
      ++end;
    }
    std::array<std::uint8_t, ReplySize> r{};
    std::memcpy(r.data(), ArtNetId.data(), ArtNetId.size());
    r[8] = OpPollReply & 0xFF;
    r[9] = OpPollReply >> 8;
    std::memcpy(&r[10], &ip, 4);  // network order, as on the wire
    r[14] = ArtNetPort & 0xFF;    // Port, low byte first
    r[15] = ArtNetPort >> 8;
    r[18] = (ports[first] >> 8) & 0x7F;  // NetSwitch
    r[19] = (ports[first] >> 4) & 0x0F;  // SubSwitch
    CopyName(&r[26], 18, options.ShortName);
    CopyName(&r[44], 64, "Far Node for tests");
    r[173] = static_cast<std::uint8_t>(end - first);  // NumPortsLo
    for (std::size_t i = first; i < end; ++i) {
      r[174 + (i - first)] = 0x80;             // PortTypes: DMX512 output
      r[190 + (i - first)] = ports[i] & 0x0F;  // SwOut
    }
    r[200] = 0x00;                                           // Style: node
    std::memcpy(&r[207], &ip, 4);                            // BindIp
    r[211] = static_cast<std::uint8_t>(replies.size() + 1);  // BindIndex
    replies.push_back(r);
    first = end;
  }
  return replies;
}

bool ParseNumber(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "artnet_node: %s\nusage: artnet_node [--port-address N]... [--ports-per-reply K] "
               "[--short-name TEXT] [--ip A.B.C.D] [--silent] [--also-answer-as A.B.C.D]...\n",
               message);
  std::exit(2);
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--silent") {
      options.Silent = true;
      continue;
    }
    if (i + 1 >= argc) Usage("an option lacks its value");
    const char* value = argv[++i];
    unsigned long number = 0;
    if (option == "--port-address") {
      if (!ParseNumber(value, 0, 32767, number)) Usage("--port-address takes 0 to 32767");
      options.PortAddresses.push_back(static_cast<std::uint16_t>(number));
    } else if (option == "--ports-per-reply") {
      if (!ParseNumber(value, 1, 4, number)) Usage("--ports-per-reply takes 1 to 4");
      options.PortsPerReply = number;
    } else if (option == "--short-name") {
      options.ShortName = value;
    } else if (option == "--ip") {
      in_addr ip{};
      if (inet_pton(AF_INET, value, &ip) != 1) Usage("--ip takes an IPv4 address");
      options.Ip = ip;
    } else if (option == "--also-answer-as") {
      in_addr ip{};
      if (inet_pton(AF_INET, value, &ip) != 1) Usage("--also-answer-as takes an IPv4 address");
      options.AlsoAnswerAs.push_back(ip);
    } else {
      Usage("unknown option");
    }
  }
  if (options.PortAddresses.empty()) options.PortAddresses.push_back(1);
  // BindIndex is one byte.
  if (options.PortAddresses.size() > 255) Usage("too many ports");
  return options;
}

int OpenSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(ArtNetPort);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // IP_PKTINFO tells the address of the interface that a poll came in on.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  // Room for a burst of frames while the test reads the lines of the ones before; raising it
  // past the system's limit needs the namespace's root, which the tests are.
  const int room = 4 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  return fd;
}

class TNode {
 public:
  TNode(TOptions options, int fd) : fOptions(std::move(options)), fSocket(fd) {}

  // Takes one datagram from the socket, prints it, and answers it if it is a poll.
  void Receive() {
    static std::array<std::uint8_t, 65536> buffer{};
    std::array<char, CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))> control{};
    sockaddr_in sender{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = ::recvmsg(fSocket, &message, MSG_DONTWAIT);
    if (got < 0) return;
    const auto size = static_cast<std::size_t>(got);
    std::optional<in_addr> arrivedOn;
    long long arrived = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrivedOn = InterfaceAddress(info.ipi_ifindex);
      } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrived = static_cast<long long>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
      }
    }
    const char* kind = Kind(buffer.data(), size);
    Say(std::string(kind) + " " + AddressText(sender.sin_addr) + ":" +
        std::to_string(ntohs(sender.sin_port)) + " " + std::to_string(size) + " " +
        Hex(buffer.data(), size) + " " + std::to_string(arrived));
    if (std::string_view(kind) != "POLL" || fSilent) return;
    const std::optional<in_addr> ip = fOptions.Ip ? fOptions.Ip : arrivedOn;
    if (!ip) return;
    sockaddr_in poller{};
    poller.sin_family = AF_INET;
    poller.sin_addr = sender.sin_addr;
    poller.sin_port = htons(ArtNetPort);  // replies go to the Art-Net port, not the source port
    for (const auto& reply : Replies(fOptions, *ip)) {
      if (::sendto(fSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&poller),
                   sizeof poller) == static_cast<ssize_t>(reply.size())) {
        Say("ANSWERED " + AddressText(sender.sin_addr));
      } else {
        std::perror("artnet_node: sendto");
      }
    }
    for (const in_addr as : fOptions.AlsoAnswerAs) AnswerAs(as, poller);
  }

  // The replies of a node at an address that this namespace does not have: sent from it through
  // a transparent socket (the test runs as the namespace's root), each naming it as its IP.
  void AnswerAs(in_addr as, const sockaddr_in& poller) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(ArtNetPort);
    local.sin_addr = as;
    if (fd < 0 || setsockopt(fd, SOL_IP, IP_TRANSPARENT, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      std::perror("artnet_node: cannot answer as another address");
      if (fd >= 0) ::close(fd);
      return;
    }
    for (const auto& reply : Replies(fOptions, as)) {
      if (::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&poller),
                   sizeof poller) == static_cast<ssize_t>(reply.size())) {
        Say("ANSWERED " + AddressText(poller.sin_addr) + " AS " + AddressText(as));
      } else {
        std::perror("artnet_node: sendto");
      }
    }
    ::close(fd);
  }

  // The IPv4 address of an interface, by its index.
  std::optional<in_addr> InterfaceAddress(int index) const {
    ifreq request{};
    if (if_indextoname(static_cast<unsigned>(index), request.ifr_name) == nullptr) return {};
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fSocket, SIOCGIFADDR, &request) != 0) return {};
    sockaddr_in address{};
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    return address.sin_addr;
  }

  // Reads what standard input has; false once it has ended or said quit.
  bool Command() {
    std::array<char, 512> chunk{};
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got == 0) return false;
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    fInput.append(chunk.data(), static_cast<std::size_t>(got));
    for (std::size_t end = fInput.find('\n'); end != std::string::npos; end = fInput.find('\n')) {
      std::string line = fInput.substr(0, end);
      fInput.erase(0, end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line == "quit") return false;
      if (line == "silent") {
        fSilent = true;
        Say("SILENT");
      } else if (line == "answer") {
        fSilent = false;
        Say("ANSWERING");
      } else if (!line.empty()) {
        std::fprintf(stderr, "artnet_node: unknown command: %s\n", line.c_str());
      }
    }
    return true;
  }

 private:
  TOptions fOptions;
  int fSocket;
  bool fSilent = fOptions.Silent;
  std::string fInput;
};

}  // namespace

int main(int argc, char** argv) {
  TOptions options = ParseOptions(argc, argv);
  // A reader that went away ends the node through the failed flush, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const int fd = OpenSocket();
  if (fd < 0) {
    std::perror("artnet_node: cannot bind UDP port 6454");
    return 1;
  }
  TNode node(std::move(options), fd);
  Say("READY");
  for (;;) {
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("artnet_node: poll");
      return 1;
    }
    // Commands first, so that one written before a datagram arrived applies to it.
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 && !node.Command())
      return 0;
    if ((watched[1].revents & POLLIN) != 0) node.Receive();
  }
}
