// SPDX-License-Identifier: MIT
// The Art-Net socket: IPv4 UDP on the Art-Net port of every interface, shared with other Art-Net
// programs where the system allows; receives through the event loop and hands each datagram on.
#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "main/seams.h"
#include "platform/send_datagram.h"

class TQtArtNetSocket final : public IArtNetSocket {
 public:
  using TReceiver = std::function<void(TIPv4Address, std::span<const std::uint8_t>)>;

  explicit TQtArtNetSocket(TReceiver receiver) : fReceiver(std::move(receiver)) {}
  ~TQtArtNetSocket() override { Close(); }
  TQtArtNetSocket(const TQtArtNetSocket&) = delete;
  TQtArtNetSocket& operator=(const TQtArtNetSocket&) = delete;

  void Open(std::uint16_t port) override;
  void Close() override;
  bool IsOpen() const override { return fNotifier != nullptr; }
  void SendTo(TIPv4Address address, std::uint16_t port,
              std::span<const std::uint8_t> datagram) override;
  void Broadcast(TIPv4Address address, std::uint16_t port,
                 std::span<const std::uint8_t> datagram) override;

  TSocket Descriptor() const { return fSocket; }

 private:
  void Receive();

  TReceiver fReceiver;
  TSocket fSocket{};
  std::unique_ptr<QSocketNotifier> fNotifier;
};
