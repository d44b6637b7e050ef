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
    // One row per interface, with its first IPv4 address, its network and the network's
    // broadcast address (none on loopback and point-to-point links).
    for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        const QHostAddress broadcast = entry.broadcast();
        interfaces.push_back(
            {candidate.name().toStdString(), entry.ip().toString().toStdString(),
             entry.netmask().toString().toStdString(),
             broadcast.isNull() ? std::string() : broadcast.toString().toStdString()});
        break;
      }
    }
  }
  return interfaces;
}
