// SPDX-License-Identifier: MIT
// A simple Art-Net node for the real-socket tests, run on the far side of a veth cable, with RDM
// devices of the tests' own behind its first port.
//
//   artnet_node [--port-address N]... [--ports-per-reply K] [--short-name TEXT] [--ip A.B.C.D]
//               [--silent] [--also-answer-as A.B.C.D]...
//               [--rdm-device UID,FOOTPRINT,START[,LABEL] [--rdm-fault FAULT]...]...
//               [--rdm-devices N] [--tod-uids N] [--rdm-delay-ms D]
//
// It prints one line for each datagram that arrives on UDP port 6454, and answers each ArtPoll
// with ArtPollReplies, unicast to the poller. It judges nothing: the test reads the bytes.
// Each --also-answer-as sends the same replies once more from that address, which no host on the
// cable has: a node that answered once and then went away, or a forged reply. Datagrams to it
// wait on the poller's side for an ARP answer that never comes.
//
// RDM: the devices (tests/support/rdm_responder.*) sit on the DMX line of the first port's
// Port-Address. An ArtTodRequest that asks for it, and an ArtTodControl AtcFlush for it (which
// un-mutes the devices and discovers them again), are answered with the table of the devices'
// UIDs in ArtTodData, 200 to a datagram, by directed broadcast to the network the request came
// from, as nodes do. An ArtRdm for it goes to the devices as an RDM message (its 0xCC put back);
// the answer, if any, goes back in an ArtRdm by unicast to the sender.
//   --rdm-device UID,FOOTPRINT,START[,LABEL]   a device, UID as MMMM:DDDDDDDD in hexadecimal
//   --rdm-fault FAULT      a fault of the device given last: lose-every=N, ack-timer=TENTHS,
//                          not-ready=N, overflow=N, nack=PID:REASON (hexadecimal),
//                          bad-checksum, wrong-transaction, other-uid
//   --rdm-devices N        N devices more, 7FFE:00000001 up, footprint 16, one after another
//   --tod-uids N           N UIDs more in the table (7FFD:00000000 up), with no device behind
//                          them: a node that lists thousands
//   --rdm-delay-ms D       the line's time: each answer leaves D ms after its request, and the
//                          table after a flush (5 x the UIDs listed + 2) x D ms after it, about
//                          the requests of a discovery (a request for the table meanwhile gets
//                          it empty); 0 (the default): at once
//
// Standard output, each line flushed at once:
//   READY                                   the socket is bound; comes before any other line
//   <KIND> <ip>:<port> <length> <hex> <ns>  one datagram, all its bytes, and the system's time of
//                                           its arrival (CLOCK_REALTIME, ns); KIND is POLL, DMX,
//                                           REPLY, TODREQUEST, TODCONTROL, TODDATA, RDM or OTHER
//   SENT TODDATA|RDM <ip> <length> <hex>    an RDM datagram the node sent, to that address
//   ANSWERED <ip> [AS <ip>]                 one ArtPollReply sent, to that address (from the
//                                           other address)
//   SILENT, ANSWERING                       a command from standard input took effect
// Standard input, one command a line: silent, answer, quit. End of input also quits. Silent
// nodes answer no poll; their RDM devices still answer.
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
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/rdm_responder.h"

namespace {

constexpr std::uint16_t ArtNetPort = 6454;
constexpr std::uint16_t OpPoll = 0x2000;
constexpr std::uint16_t OpPollReply = 0x2100;
constexpr std::uint16_t OpDmx = 0x5000;
constexpr std::uint16_t OpTodRequest = 0x8000;
constexpr std::uint16_t OpTodData = 0x8100;
constexpr std::uint16_t OpTodControl = 0x8200;
constexpr std::uint16_t OpRdm = 0x8300;
// The RDM packets' header: Net, the command and the Port-Address's low byte end it.
constexpr std::size_t RdmHeaderSize = 24;
constexpr std::size_t UidsPerTodData = 200;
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
  std::vector<TRdmResponder> Devices;
  std::size_t TodUids = 0;
  unsigned RdmDelayMs = 0;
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
  if (op == OpTodRequest) return "TODREQUEST";
  if (op == OpTodData) return "TODDATA";
  if (op == OpTodControl) return "TODCONTROL";
  if (op == OpRdm) return "RDM";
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

bool ParseNumber(const char* text, unsigned long low, unsigned long high, unsigned long& value,
                 int base = 10) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, base);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high &&
         text[0] != '-' && text[0] != '+' && text[0] != ' ';
}

// "UID,FOOTPRINT,START[,LABEL]", the UID as MMMM:DDDDDDDD in hexadecimal; the label, the last
// field, may hold commas.
std::optional<TRdmResponder> ParseDevice(const std::string& text) {
  const std::size_t first = text.find(',');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = text.find(',', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t third = text.find(',', second + 1);
  const std::vector<std::string> fields = {text.substr(0, first),
                                           text.substr(first + 1, second - first - 1),
                                           text.substr(second + 1, third - second - 1)};
  const std::string label = third == std::string::npos ? "" : text.substr(third + 1);
  const std::string& uid = fields[0];
  unsigned long manufacturer = 0;
  unsigned long device = 0;
  unsigned long footprint = 0;
  unsigned long start = 0;
  if (uid.size() != 13 || uid[4] != ':' ||
      !ParseNumber(uid.substr(0, 4).c_str(), 0, 0xFFFF, manufacturer, 16) ||
      !ParseNumber(uid.substr(5).c_str(), 0, 0xFFFFFFFF, device, 16) ||
      !ParseNumber(fields[1].c_str(), 0, 512, footprint) ||
      !ParseNumber(fields[2].c_str(), 1, 512, start)) {
    return std::nullopt;
  }
  TRdmResponder responder(static_cast<std::uint16_t>(manufacturer),
                          static_cast<std::uint32_t>(device));
  responder.Footprint = static_cast<std::uint16_t>(footprint);
  responder.StartAddress = static_cast<std::uint16_t>(start);
  responder.DeviceLabel = label;
  return responder;
}

bool ParseFault(const std::string& text, TRdmResponder::TFaults& faults) {
  const std::size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
  unsigned long number = 0;
  if (value.empty()) {
    if (name == "bad-checksum") return faults.BadChecksum = true;
    if (name == "wrong-transaction") return faults.WrongTransaction = true;
    if (name == "other-uid") return faults.OtherUid = true;
    return false;
  }
  if (name == "nack") {
    const std::size_t colon = value.find(':');
    unsigned long reason = 0;
    if (colon == std::string::npos ||
        !ParseNumber(value.substr(0, colon).c_str(), 0, 0xFFFF, number, 16) ||
        !ParseNumber(value.substr(colon + 1).c_str(), 0, 0xFFFF, reason, 16)) {
      return false;
    }
    faults.NackPid = static_cast<std::uint16_t>(number);
    faults.NackReason = static_cast<std::uint16_t>(reason);
    return true;
  }
  if (!ParseNumber(value.c_str(), 0, 0xFFFF, number)) return false;
  if (name == "lose-every") {
    faults.LoseEveryNth = static_cast<unsigned>(number);
  } else if (name == "ack-timer") {
    faults.AckTimerTenths = static_cast<std::uint16_t>(number);
  } else if (name == "not-ready") {
    faults.NotReadyRounds = static_cast<unsigned>(number);
  } else if (name == "overflow") {
    faults.OverflowRounds = static_cast<unsigned>(number);
  } else {
    return false;
  }
  return true;
}

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "artnet_node: %s\nusage: artnet_node [--port-address N]... [--ports-per-reply K] "
               "[--short-name TEXT] [--ip A.B.C.D] [--silent] [--also-answer-as A.B.C.D]... "
               "[--rdm-device UID,FOOTPRINT,START[,LABEL] [--rdm-fault FAULT]...]... "
               "[--rdm-devices N] [--tod-uids N] [--rdm-delay-ms D]\n",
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
    } else if (option == "--rdm-device") {
      std::optional<TRdmResponder> device = ParseDevice(value);
      if (!device) Usage("--rdm-device takes UID,FOOTPRINT,START[,LABEL]");
      options.Devices.push_back(std::move(*device));
    } else if (option == "--rdm-fault") {
      if (options.Devices.empty()) Usage("--rdm-fault follows the --rdm-device it is of");
      if (!ParseFault(value, options.Devices.back().Faults)) Usage("unknown --rdm-fault");
    } else if (option == "--rdm-devices") {
      if (!ParseNumber(value, 0, 4096, number)) Usage("--rdm-devices takes 0 to 4096");
      for (unsigned long n = 1; n <= number; ++n) {
        TRdmResponder device(0x7FFE, static_cast<std::uint32_t>(n));
        device.Footprint = 16;
        device.StartAddress = static_cast<std::uint16_t>((n - 1) * 16 % 496 + 1);
        device.DeviceLabel = "Device " + std::to_string(n);
        options.Devices.push_back(std::move(device));
      }
    } else if (option == "--tod-uids") {
      if (!ParseNumber(value, 0, 65535, number)) Usage("--tod-uids takes 0 to 65535");
      options.TodUids = number;
    } else if (option == "--rdm-delay-ms") {
      if (!ParseNumber(value, 0, 1000, number)) Usage("--rdm-delay-ms takes 0 to 1000");
      options.RdmDelayMs = static_cast<unsigned>(number);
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

using TClock = std::chrono::steady_clock;

class TNode {
 public:
  TNode(TOptions options, int fd) : fOptions(std::move(options)), fSocket(fd) {
    fLine.Devices = std::move(fOptions.Devices);
  }

  // Takes one datagram from the socket, prints it, and answers it if it is a poll or an RDM
  // packet for the RDM port.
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
    std::optional<in_addr> broadcast;
    long long arrived = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrivedOn = InterfaceAddress(info.ipi_ifindex, SIOCGIFADDR);
        broadcast = InterfaceAddress(info.ipi_ifindex, SIOCGIFBRDADDR);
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
    const std::string_view heard = kind;
    if (heard == "TODREQUEST" || heard == "TODCONTROL") {
      if (broadcast) Table(std::span(buffer.data(), size), *broadcast);
      return;
    }
    if (heard == "RDM") {
      Rdm(std::span(buffer.data(), size), sender.sin_addr);
      return;
    }
    if (heard != "POLL" || fSilent) return;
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

  // An IPv4 address of an interface, by its index: its own (SIOCGIFADDR) or its network's
  // broadcast address (SIOCGIFBRDADDR).
  std::optional<in_addr> InterfaceAddress(int index, unsigned long which) const {
    ifreq request{};
    if (if_indextoname(static_cast<unsigned>(index), request.ifr_name) == nullptr) return {};
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fSocket, which, &request) != 0) return {};
    sockaddr_in address{};
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    return address.sin_addr;
  }

  // An ArtTodRequest that asks for the RDM port, or an ArtTodControl AtcFlush of it: the table,
  // by directed broadcast; after a flush once the devices are discovered again.
  void Table(std::span<const std::uint8_t> datagram, in_addr broadcast) {
    if (datagram.size() < RdmHeaderSize || !ForTheRdmPort(datagram)) return;
    const bool request = OpCode(datagram.data(), datagram.size()) == OpTodRequest;
    unsigned delay = 0;
    if (request) {
      // Command 0 (TodFull); AdCount Port-Addresses follow, each its low byte.
      const std::size_t count =
          std::min<std::size_t>({datagram[23], 32, datagram.size() - RdmHeaderSize});
      const auto asked = datagram.subspan(RdmHeaderSize, count);
      if (datagram[22] != 0x00 ||
          std::find(asked.begin(), asked.end(), RdmPort() & 0xFF) == asked.end()) {
        return;
      }
    } else {
      if (datagram[23] != (RdmPort() & 0xFF) || datagram[22] != 0x01) return;
      for (TRdmResponder& device : fLine.Devices) device.Muted = false;
      // About the requests of a discovery on the line; until it ends the table is empty.
      const std::size_t listed = fLine.Devices.size() + fOptions.TodUids;
      delay = static_cast<unsigned>(5 * listed + 2) * fOptions.RdmDelayMs;
      fDiscovered = TClock::now() + std::chrono::milliseconds(delay);
    }
    // A request while a discovery runs gets the table as it stands: empty.
    std::vector<std::uint64_t> uids = Uids();
    if (request && TClock::now() < fDiscovered) uids.clear();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = broadcast;
    to.sin_port = htons(ArtNetPort);
    const std::size_t blocks =
        std::max<std::size_t>(1, (uids.size() + UidsPerTodData - 1) / UidsPerTodData);
    for (std::size_t block = 0; block < blocks; ++block) {
      const std::size_t first = block * UidsPerTodData;
      const std::size_t count = std::min(UidsPerTodData, uids.size() - first);
      std::vector<std::uint8_t> data(28 + count * 6, 0);
      Header(data, OpTodData);
      data[12] = 0x01;                                         // RdmVer
      data[13] = 0x01;                                         // Port
      data[20] = 0x01;                                         // BindIndex
      data[22] = 0x00;                                         // CommandResponse: TodFull
      data[24] = static_cast<std::uint8_t>(uids.size() >> 8);  // UidTotal, big-endian
      data[25] = static_cast<std::uint8_t>(uids.size());
      data[26] = static_cast<std::uint8_t>(block);  // BlockCount
      data[27] = static_cast<std::uint8_t>(count);  // UidCount
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < 6; ++b) {
          data[28 + i * 6 + b] = static_cast<std::uint8_t>(uids[first + i] >> (40 - 8 * b));
        }
      }
      Later(delay, to, std::move(data), "TODDATA");
    }
  }

  // An ArtRdm for the RDM port: the message goes onto the line, and the answer, if any, back by
  // unicast.
  void Rdm(std::span<const std::uint8_t> datagram, in_addr sender) {
    if (datagram.size() < RdmHeaderSize + 2 || !ForTheRdmPort(datagram) ||
        datagram[23] != (RdmPort() & 0xFF) || datagram[22] != 0x00) {
      return;
    }
    std::vector<std::uint8_t> request(1 + datagram.size() - RdmHeaderSize, 0xCC);
    std::copy(datagram.begin() + RdmHeaderSize, datagram.end(), request.begin() + 1);
    const std::vector<std::uint8_t> answer = fLine.Send(request);
    // A discovery answer has no start code: Art-Net carries none.
    if (answer.empty() || answer[0] != 0xCC) return;
    std::vector<std::uint8_t> packet(RdmHeaderSize + answer.size() - 1, 0);
    Header(packet, OpRdm);
    packet[12] = 0x01;  // RdmVer
    packet[22] = 0x00;  // ArProcess
    std::copy(answer.begin() + 1, answer.end(), packet.begin() + RdmHeaderSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = sender;
    to.sin_port = htons(ArtNetPort);
    Later(fOptions.RdmDelayMs, to, std::move(packet), "RDM");
  }

  // Sends what is due; returns the milliseconds until the next is, or -1 when none waits.
  int SendDue() {
    const TClock::time_point now = TClock::now();
    while (!fLater.empty() && fLater.front().Due <= now) {
      const TLater& out = fLater.front();
      if (::sendto(fSocket, out.Bytes.data(), out.Bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&out.To),
                   sizeof out.To) == static_cast<ssize_t>(out.Bytes.size())) {
        Say(std::string("SENT ") + out.Kind + " " + AddressText(out.To.sin_addr) + " " +
            std::to_string(out.Bytes.size()) + " " + Hex(out.Bytes.data(), out.Bytes.size()));
      } else {
        std::perror("artnet_node: sendto");
      }
      fLater.erase(fLater.begin());
    }
    if (fLater.empty()) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(fLater.front().Due - now);
    return static_cast<int>(wait.count());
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
  struct TLater {
    TClock::time_point Due;
    sockaddr_in To;
    std::vector<std::uint8_t> Bytes;
    const char* Kind;
  };

  std::uint16_t RdmPort() const { return fOptions.PortAddresses.front(); }
  // Net at 21; each packet has its own use of 22 and 23.
  bool ForTheRdmPort(std::span<const std::uint8_t> datagram) const {
    return datagram[21] == ((RdmPort() >> 8) & 0x7F);
  }
  // The UIDs of the table: the devices', then those with no device behind them.
  std::vector<std::uint64_t> Uids() const {
    std::vector<std::uint64_t> uids;
    for (const TRdmResponder& device : fLine.Devices) {
      uids.push_back(static_cast<std::uint64_t>(device.Manufacturer) << 32 | device.Device);
    }
    for (std::size_t i = 0; i < fOptions.TodUids; ++i) uids.push_back(0x7FFD00000000 + i);
    return uids;
  }
  void Header(std::vector<std::uint8_t>& packet, std::uint16_t opCode) const {
    std::memcpy(packet.data(), ArtNetId.data(), ArtNetId.size());
    packet[8] = static_cast<std::uint8_t>(opCode & 0xFF);
    packet[9] = static_cast<std::uint8_t>(opCode >> 8);
    packet[11] = 14;                                                  // ProtVerLo
    packet[21] = static_cast<std::uint8_t>((RdmPort() >> 8) & 0x7F);  // Net
    packet[23] = static_cast<std::uint8_t>(RdmPort() & 0xFF);         // Address
  }
  // Queued in order of their times; the main loop sends them when due.
  void Later(unsigned delayMs, const sockaddr_in& to, std::vector<std::uint8_t> bytes,
             const char* kind) {
    const TClock::time_point due = TClock::now() + std::chrono::milliseconds(delayMs);
    const auto at =
        std::upper_bound(fLater.begin(), fLater.end(), due,
                         [](TClock::time_point t, const TLater& l) { return t < l.Due; });
    fLater.insert(at, {due, to, std::move(bytes), kind});
  }

  TOptions fOptions;
  int fSocket;
  bool fSilent = fOptions.Silent;
  std::string fInput;
  TRdmLine fLine;
  std::vector<TLater> fLater;
  // When the discovery that the last flush started ends.
  TClock::time_point fDiscovered;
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
    const int wait = node.SendDue();
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), wait) < 0) {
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
