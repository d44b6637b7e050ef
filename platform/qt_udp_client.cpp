// SPDX-License-Identifier: MIT
// The UDP client on a QUdpSocket: IPv4, sends only.
#include "platform/qt_udp_client.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/send_datagram.h"

#ifndef _WIN32
#include <netinet/in.h>
#endif

namespace {

// A send waits for room in a full send queue at most one frame interval.
constexpr std::chrono::milliseconds SendWait{50};

#ifdef _WIN32
// Qt starts Winsock only for the sockets that it makes itself.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#endif

}  // namespace

void TQtUdpClient::Activate() {
  if (Active()) return;
    // The socket is made and bound here rather than by Qt, so that a refusal carries the system's
    // message: IPv4, the wildcard address, a port of the system's choosing, no address reuse.
#ifdef _WIN32
  StartWinsock();
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (descriptor == INVALID_SOCKET) throw ESocketError(SocketErrorMessage(LastSocketError()));
#else
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw ESocketError(SocketErrorMessage(LastSocketError()));
#endif
  sockaddr_in wildcard{};
  wildcard.sin_family = AF_INET;
  wildcard.sin_addr.s_addr = htonl(INADDR_ANY);
  wildcard.sin_port = 0;
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&wildcard), sizeof wildcard) != 0) {
    const int error = LastSocketError();
    CloseSocket(descriptor);
    throw ESocketError(SocketErrorMessage(error));
  }
  if (!fSocket.setSocketDescriptor(static_cast<qintptr>(descriptor), QAbstractSocket::BoundState,
                                   QIODevice::WriteOnly)) {
    const std::string message = fSocket.errorString().toStdString();
    CloseSocket(descriptor);
    throw ESocketError(message);
  }
  // A new socket follows the system's routing until it is given an interface.
  fApplied = std::string();
  // Qt turns broadcast on for every UDP socket that it takes; this one sends only to a multicast
  // group or to one unicast receiver.
  const int off = 0;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0) {
    const int error = LastSocketError();
    fSocket.abort();
    throw ESocketError(SocketErrorMessage(error));
  }
}

void TQtUdpClient::Deactivate() {
  if (fSocket.state() != QAbstractSocket::UnconnectedState) fSocket.abort();
}

void TQtUdpClient::Send(std::span<const std::uint8_t> datagram) {
  SendToHost(fHost, datagram);
}

void TQtUdpClient::SendTo(const std::string& host, std::span<const std::uint8_t> datagram) {
  SendToHost(QString::fromStdString(host), datagram);
}

void TQtUdpClient::SendToHost(const QString& hostText, std::span<const std::uint8_t> datagram) {
  // An unbound QUdpSocket would bind itself on send; the client sends only while active.
  if (!Active()) throw ESocketError("The UDP socket is not open");
  bool isIPv4 = false;
  const quint32 host = QHostAddress(hostText).toIPv4Address(&isIPv4);
  if (!isIPv4) throw ESocketError("Not an IPv4 address: " + hostText.toStdString());
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(fPort);
  destination.sin_addr.s_addr = htonl(host);
  // Sent on the socket's own descriptor so that a refusal carries the system's message.
  const auto descriptor = static_cast<TSocket>(fSocket.socketDescriptor());
  try {
    ApplyOutgoingInterface(descriptor);
    SendDatagram(descriptor, datagram, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination, SendWait);
  } catch (const ESocketError&) {
    fApplied.reset();
    throw;
  }
}

void TQtUdpClient::ApplyOutgoingInterface(TSocket descriptor) {
  if (fApplied && *fApplied == fInterface) return;
#ifdef _WIN32
  // Winsock takes the interface's IPv4 address (every Windows and wine take it; wine refuses the
  // index form); 0 for the system's routing.
  in_addr request{};
  if (!fInterface.empty()) {
    const QNetworkInterface chosen =
        QNetworkInterface::interfaceFromName(QString::fromStdString(fInterface));
    quint32 address = 0;
    for (const QNetworkAddressEntry& entry : chosen.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        address = entry.ip().toIPv4Address();
        break;
      }
    }
    if (address == 0) throw ESocketError(std::strerror(ENODEV));
    request.s_addr = htonl(address);
  }
#else
  int index = 0;
  if (!fInterface.empty()) {
    index = QNetworkInterface::interfaceIndexFromName(QString::fromStdString(fInterface));
    if (index == 0) throw ESocketError(std::strerror(ENODEV));
  }
  ip_mreqn request{};
  request.imr_ifindex = index;
#endif
  if (::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&request),
                   sizeof request) != 0) {
    throw ESocketError(SocketErrorMessage(LastSocketError()));
  }
  fApplied = fInterface;
}
