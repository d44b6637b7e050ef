// The UDP client on a QUdpSocket: IPv4, sends only.
#include "platform/qt_udp_client.h"

#include <QHostAddress>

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
  const auto size = static_cast<qint64>(datagram.size());
  const qint64 sent = fSocket.writeDatagram(reinterpret_cast<const char*>(datagram.data()), size,
                                            QHostAddress(fHost), fPort);
  if (sent < 0) throw ESocketError(fSocket.errorString().toStdString());
  if (sent != size) {
    throw ESocketError("The system took " + std::to_string(sent) + " of " +
                       std::to_string(size) + " bytes of the datagram");
  }
}
