// SPDX-License-Identifier: MIT
// What leaves through an interface of the test's private network namespace, seen by a packet
// capture on it, and a second interface to choose: the one end of a veth pair.
#pragma once

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The IPv4 UDP datagrams that leave through one interface, as a packet capture on that
// interface sees them.
class TOutgoingCapture {
 public:
  struct TDatagram {
    std::array<std::uint8_t, 4> Destination;
    std::uint16_t DestinationPort;
    std::vector<std::uint8_t> Payload;
  };

  explicit TOutgoingCapture(const char* interfaceName) {
    fSocket = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName));
    Ready = fSocket >= 0 && address.sll_ifindex != 0 &&
            bind(fSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~TOutgoingCapture() {
    if (fSocket >= 0) close(fSocket);
  }
  TOutgoingCapture(const TOutgoingCapture&) = delete;
  TOutgoingCapture& operator=(const TOutgoingCapture&) = delete;

  // What left since the last call.
  std::vector<TDatagram> Take() {
    std::vector<TDatagram> taken;
    std::array<std::uint8_t, 2048> frame{};
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    for (;;) {
      const ssize_t got = recvfrom(fSocket, frame.data(), frame.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 0) return taken;
      // An Ethernet header, then IPv4, then UDP.
      if (from.sll_pkttype != PACKET_OUTGOING || got < 14 + 20 + 8) continue;
      const std::uint8_t* ip = frame.data() + 14;
      const std::size_t udp = 14 + static_cast<std::size_t>(ip[0] & 0x0F) * 4;
      if (frame[12] != 0x08 || frame[13] != 0x00 || ip[9] != 17 ||
          static_cast<std::size_t>(got) < udp + 8) {
        continue;
      }
      taken.push_back({{ip[16], ip[17], ip[18], ip[19]},
                       static_cast<std::uint16_t>(frame[udp + 2] << 8 | frame[udp + 3]),
                       {frame.begin() + static_cast<long>(udp + 8), frame.begin() + got}});
    }
  }
  bool Ready = false;

 private:
  int fSocket = -1;
};

// Counts the datagrams to 239.255.0.1 port 5568 that leave through one interface.
class TCapture {
 public:
  explicit TCapture(const char* interfaceName) : fCapture(interfaceName), Ready(fCapture.Ready) {}

  int Count() {
    for (const auto& datagram : fCapture.Take()) {
      const std::array<std::uint8_t, 4> group{239, 255, 0, 1};
      if (datagram.Destination == group && datagram.DestinationPort == 5568) ++fCount;
    }
    return fCount;
  }

 private:
  TOutgoingCapture fCapture;

 public:
  const bool Ready;

 private:
  int fCount = 0;
};

// Makes the pair kv0 (10.213.0.1/24, in the namespace) and kv1, both up.
inline constexpr const char* MakeVethPairCommand =
    "ip link add kv0 type veth peer name kv1 && ip addr add 10.213.0.1/24 dev kv0 && "
    "ip link set kv0 up && ip link set kv1 up";

// Deletes the veth pair when the test ends, also when an assertion ends it early.
struct TVethPair {
  TVethPair(const TVethPair&) = delete;
  TVethPair& operator=(const TVethPair&) = delete;
  TVethPair() = default;
  ~TVethPair() { std::system("ip link del kv0 2>/dev/null"); }
};
