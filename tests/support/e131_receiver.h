// SPDX-License-Identifier: MIT
// A real receiver of E1.31 datagrams: a UDP socket bound to one address on port 5568, either a
// multicast group, joined on the loopback interface of the test's private network namespace, or
// a unicast address of the namespace, as an E1.31 node has its own. Arrival times are the
// kernel's, so that delays in the receiving program do not distort them.
#pragma once

#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct TReceivedDatagram {
  std::vector<std::uint8_t> Bytes;
  std::uint16_t SenderPort;
  std::int64_t ArrivedNs;  // kernel receive time
};

class TE131Receiver {
 public:
  explicit TE131Receiver(const QString& address, std::uint16_t port = 5568);
  ~TE131Receiver();
  TE131Receiver(const TE131Receiver&) = delete;
  TE131Receiver& operator=(const TE131Receiver&) = delete;

  bool Ready = false;
  std::vector<TReceivedDatagram> Datagrams;

 private:
  void Drain();

  int fSocket = -1;
  std::unique_ptr<QSocketNotifier> fNotifier;
};

// True inside the private namespace made by scripts/netns-run, and never where a default
// route could carry multicast off this machine.
bool InsidePrivateNetworkNamespace();
