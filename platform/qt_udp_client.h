// The UDP client on a QUdpSocket: IPv4, sends only.
#pragma once

#include <QString>
#include <QUdpSocket>

#include "main/seams.h"

class TQtUdpClient final : public IUdpClient {
 public:
  void SetPort(std::uint16_t port) override { fPort = port; }
  void SetHost(const std::string& host) override { fHost = QString::fromStdString(host); }
  void Activate() override;
  void Deactivate() override;
  void Send(std::span<const std::uint8_t> datagram) override;

  bool Active() const { return fSocket.state() == QAbstractSocket::BoundState; }
  std::uint16_t LocalPort() const { return fSocket.localPort(); }
  int Descriptor() const { return static_cast<int>(fSocket.socketDescriptor()); }

 private:
  QUdpSocket fSocket;
  std::uint16_t fPort = 0;
  QString fHost;
};
