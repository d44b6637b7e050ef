// SPDX-License-Identifier: MIT
// A real E1.31 receiver, and where the tests that send multicast may run.
#include "tests/support/e131_receiver.h"

#include "tests/support/test_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Ready stays false if any step below fails. If the socket itself cannot be made, the constructor
// returns before making a notifier, and the destructor has nothing to close.
TE131Receiver::TE131Receiver(const QString& address, std::uint16_t port) {
  fSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fSocket < 0) return;
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Bound to the address itself, so that only datagrams sent to that address arrive.
  Ready = inet_pton(AF_INET, address.toLatin1().constData(), &local.sin_addr) == 1 &&
          setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
          setsockopt(fSocket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
          ::bind(fSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  // IN_MULTICAST takes the address in host order, hence the ntohl. For a group, membership is
  // added on the loopback interface, and a failure there clears Ready.
  if (Ready && IN_MULTICAST(ntohl(local.sin_addr.s_addr))) {
    ip_mreq membership{};
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    membership.imr_multiaddr = local.sin_addr;
    Ready = setsockopt(fSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
  }
  // Datagrams are collected only while a Qt event loop runs and passes the notifier's activation
  // to Drain.
  fNotifier = std::make_unique<QSocketNotifier>(fSocket, QSocketNotifier::Read);
  QObject::connect(fNotifier.get(), &QSocketNotifier::activated, fNotifier.get(),
                   [this] { Drain(); });
}

TE131Receiver::~TE131Receiver() {
  // The notifier is removed before the socket is closed, so it never watches a closed descriptor.
  fNotifier.reset();
  if (fSocket >= 0) ::close(fSocket);
}

// Reads every waiting datagram in one call. The socket is non-blocking, so recvmsg fails once the
// queue is empty, and any failure ends the loop. A datagram longer than the 2048-byte buffer is
// cut to that length.
void TE131Receiver::Drain() {
  for (;;) {
    std::array<std::uint8_t, 2048> buffer{};
    std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    sockaddr_in sender{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = ::recvmsg(fSocket, &message, MSG_DONTWAIT);
    if (size < 0) return;
    // Stays 0 when no kernel timestamp comes with the datagram. A stamp of 2 s and 5 ns gives
    // 2000000005.
    std::int64_t arrived = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrived = std::int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
      }
    }
    Datagrams.push_back({std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size),
                         ntohs(sender.sin_port), arrived});
  }
}

bool InsidePrivateNetworkNamespace() {
  // Both conditions must hold: the variable is exactly "1" and no default route exists.
  const char* inside = std::getenv("KELVANE_NETNS_INSIDE");
  return inside != nullptr && std::strcmp(inside, "1") == 0 && !HasDefaultRoute();
}
