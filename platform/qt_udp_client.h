// SPDX-License-Identifier: MIT
// The UDP client on a QUdpSocket: IPv4, sends only.
#pragma once

#include <QString>
#include <QUdpSocket>
#include <optional>
#include <string>

#include "main/seams.h"
#include "platform/send_datagram.h"

class TQtUdpClient final : public IUdpClient {
 public:
  void SetRemotePort(std::uint16_t port) override { fPort = port; }
  void SetRemoteHost(const std::string& host) override { fHost = QString::fromStdString(host); }
  void SetOutgoingInterface(const std::string& name) override { fInterface = name; }
  void Activate() override;
  void Deactivate() override;
  void Send(std::span<const std::uint8_t> datagram) override;
  void SendTo(const std::string& host, std::span<const std::uint8_t> datagram) override;

  bool Active() const { return fSocket.state() == QAbstractSocket::BoundState; }
  std::uint16_t LocalPort() const { return fSocket.localPort(); }
  int Descriptor() const { return static_cast<int>(fSocket.socketDescriptor()); }

 private:
  void ApplyOutgoingInterface(TSocket descriptor);
  void SendToHost(const QString& host, std::span<const std::uint8_t> datagram);

  QUdpSocket fSocket;
  std::uint16_t fPort = 0;
  QString fHost;
  std::string fInterface;
  // The interface set on the present socket, empty for none; unknown after a failed send, so
  // that it is set again (the interface may have come back with a new index).
  std::optional<std::string> fApplied;
};
