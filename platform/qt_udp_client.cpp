// The UDP client on a QUdpSocket: IPv4, sends only.
#include "platform/qt_udp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <QHostAddress>

#include <cerrno>
#include <cstring>

void TQtUdpClient::Activate() {
  if (Active()) return;
  // The wildcard address and a port of the system's choosing; no other program may share it.
  if (!fSocket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress)) {
    const std::string message = fSocket.errorString().toStdString();
    fSocket.abort();
    throw ESocketError(message);
  }
}

void TQtUdpClient::Deactivate() {
  if (fSocket.state() != QAbstractSocket::UnconnectedState) fSocket.abort();
}

void TQtUdpClient::Send(std::span<const std::uint8_t> datagram) {
  // An unbound QUdpSocket would bind itself on send; the client sends only while active.
  if (!Active()) throw ESocketError("The UDP socket is not open");
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(fPort);
  if (inet_pton(AF_INET, fHost.toLatin1().constData(), &destination.sin_addr) != 1) {
    throw ESocketError("Not an IPv4 address: " + fHost.toStdString());
  }
  // Sent on the socket's own descriptor so that a refusal carries the system's message.
  const ssize_t sent =
      ::sendto(static_cast<int>(fSocket.socketDescriptor()), datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  if (sent < 0) throw ESocketError(std::strerror(errno));
  if (static_cast<std::size_t>(sent) != datagram.size()) {
    throw ESocketError("The system took " + std::to_string(sent) + " of " +
                       std::to_string(datagram.size()) + " bytes of the datagram");
  }
}
