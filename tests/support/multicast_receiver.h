// A real receiver of E1.31 datagrams: a UDP socket bound to one multicast group on port 5568,
// joined on the loopback interface of the test's private network namespace.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <cstdint>
#include <vector>

struct TReceivedDatagram {
  std::vector<std::uint8_t> Bytes;
  std::uint16_t SenderPort;
  qint64 ArrivedNs;  // on the receiver's monotonic clock
};

class TMulticastReceiver {
 public:
  explicit TMulticastReceiver(const QString& group, std::uint16_t port = 5568) {
    fClock.start();
    // Bound to the group itself, so that only datagrams sent to that group arrive.
    Ready = fSocket.bind(QHostAddress(group), port,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
            fSocket.joinMulticastGroup(QHostAddress(group),
                                       QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    QObject::connect(&fSocket, &QUdpSocket::readyRead, &fSocket, [this] { Drain(); });
  }

  bool Ready = false;
  std::vector<TReceivedDatagram> Datagrams;

 private:
  void Drain() {
    while (fSocket.hasPendingDatagrams()) {
      const QNetworkDatagram datagram = fSocket.receiveDatagram();
      const QByteArray data = datagram.data();
      Datagrams.push_back({std::vector<std::uint8_t>(data.begin(), data.end()),
                           static_cast<std::uint16_t>(datagram.senderPort()),
                           fClock.nsecsElapsed()});
    }
  }

  QElapsedTimer fClock;
  QUdpSocket fSocket;
};

// True inside the private namespace made by scripts/netns-run, and never where a default
// route could carry multicast off this machine.
bool InsidePrivateNetworkNamespace();
