// SPDX-License-Identifier: MIT
// The Art-Net socket: IPv4 UDP on the Art-Net port of every interface, shared with other Art-Net
// programs where the system allows; receives through the event loop and hands each datagram on.
#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "main/seams.h"
#include "platform/send_datagram.h"

// Every unicast datagram leaves through a socket of its peer's own, from the Art-Net port too:
// a datagram to an address that no longer answers waits seconds in the system's queue for the
// address, and counts against its socket's send buffer meanwhile. A shared socket would fill
// with the frames of a few nodes gone away and then refuse the frames of the live ones; a
// peer's own socket fills with its own frames only, and no send ever waits for room.
class TQtArtNetSocket final : public IArtNetSocket {
 public:
  using TReceiver = std::function<void(TIPv4Address, std::span<const std::uint8_t>)>;
  // Peers' sockets kept at most; one not sent to for the idle time goes at the next broadcast.
  static constexpr std::size_t PeerLimit = 512;
  static constexpr std::chrono::seconds PeerIdleTime{10};

  explicit TQtArtNetSocket(TReceiver receiver) : fReceiver(std::move(receiver)) {}
  ~TQtArtNetSocket() override { Close(); }
  TQtArtNetSocket(const TQtArtNetSocket&) = delete;
  TQtArtNetSocket& operator=(const TQtArtNetSocket&) = delete;

  void Open(std::uint16_t port) override;
  void Close() override;
  bool IsOpen() const override { return fNotifier != nullptr; }
  // Never waits: a datagram that the peer's queue has no room for is refused at once.
  void SendTo(TIPv4Address address, std::uint16_t port,
              std::span<const std::uint8_t> datagram) override;
  void Broadcast(TIPv4Address address, std::uint16_t port,
                 std::span<const std::uint8_t> datagram) override;

  // The shared socket: bound to the port on every interface, it receives what no peer's socket
  // takes, and sends the broadcasts and the datagrams to this computer's own addresses.
  TSocket Descriptor() const { return fSocket; }
  // The peers' sockets open now.
  std::size_t PeerCount() const;

 private:
  struct TPeer {
    // None for an address of this computer: its datagrams never wait for an answer, and a socket
    // bound to that address would take them from the other Art-Net programs listening there.
    TSocket Socket;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::chrono::steady_clock::time_point LastUsed;
  };
  using TPeerKey = std::uint64_t;

  TPeer& Peer(TIPv4Address address, std::uint16_t port);
  void ClosePeer(std::map<TPeerKey, TPeer>::iterator peer);
  void CloseIdlePeers();
  std::unique_ptr<QSocketNotifier> Watch(TSocket socket, std::optional<TPeerKey> peer);
  void Dispose(std::unique_ptr<QSocketNotifier> notifier);
  // Reads what the socket has: the shared one, or the peer's.
  void Receive(TSocket socket, std::optional<TPeerKey> peer);

  TReceiver fReceiver;
  std::uint16_t fPort = 0;
  TSocket fSocket{};
  std::unique_ptr<QSocketNotifier> fNotifier;
  std::map<TPeerKey, TPeer> fPeers;
  // Inside a receipt a notifier that goes is deleted later, never under its own signal.
  int fReceiving = 0;
};
