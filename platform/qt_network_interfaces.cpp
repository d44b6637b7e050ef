// SPDX-License-Identifier: MIT
// The system's network interfaces through Qt.
#include "platform/qt_network_interfaces.h"

#include <QNetworkInterface>

std::vector<TNetworkInterface> TQtNetworkInterfaces::List() const {
  std::vector<TNetworkInterface> interfaces;
  for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
    const QNetworkInterface::InterfaceFlags flags = candidate.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) ||
        !flags.testFlag(QNetworkInterface::CanMulticast)) {
      continue;
    }
    // One entry for each IPv4 address, its network and the network's broadcast address (none on
    // loopback and point-to-point links): Art-Net rigs often give the card a second address in
    // 2.x.x.x or 10.x.x.x beside the office network's.
    for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
      if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      const QHostAddress broadcast = entry.broadcast();
      interfaces.push_back(
          {candidate.name().toStdString(), entry.ip().toString().toStdString(),
           entry.netmask().toString().toStdString(),
           broadcast.isNull() ? std::string() : broadcast.toString().toStdString()});
    }
  }
  return interfaces;
}
