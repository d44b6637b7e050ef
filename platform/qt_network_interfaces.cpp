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
    // One row per interface, with its first IPv4 address.
    for (const QNetworkAddressEntry& entry : candidate.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        interfaces.push_back({candidate.name().toStdString(), entry.ip().toString().toStdString()});
        break;
      }
    }
  }
  return interfaces;
}
