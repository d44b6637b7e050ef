// SPDX-License-Identifier: MIT
// A real receiver of E1.31 datagrams: a UDP socket bound to one multicast group on port 5568,
// joined on the loopback interface of the test's private network namespace. Arrival times
// are the kernel's, so that delays in the receiving program do not distort them.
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

class TMulticastReceiver {
 public:
  explicit TMulticastReceiver(const QString& group, std::uint16_t port = 5568);
  ~TMulticastReceiver();
  TMulticastReceiver(const TMulticastReceiver&) = delete;
  TMulticastReceiver& operator=(const TMulticastReceiver&) = delete;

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
