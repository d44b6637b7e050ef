// SPDX-License-Identifier: MIT
// The Art-Net socket on the system's sockets, read through QSocketNotifiers.
#include "platform/qt_artnet_socket.h"

#include <algorithm>
#include <array>
#include <cerrno>

#ifdef _WIN32
#include <mswsock.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#endif

#if defined(_WIN32) && !defined(SIO_UDP_CONNRESET)
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams read from one socket in one turn of the event loop; a flood waits in the system's
// queue (and is dropped there when it overflows) while the window goes on.
constexpr int DatagramsPerTurn = 64;
// Larger than any Art-Net packet Kelvane reads; the rest of a longer datagram is dropped.
constexpr std::size_t ReceiveBufferSize = 2048;
// Loopback: 127.0.0.0/8.
constexpr TIPv4Address LoopbackMask = 0xFF000000;
constexpr TIPv4Address LoopbackNetwork = 0x7F000000;

sockaddr_in SocketAddress(TIPv4Address address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = htonl(address);
  result.sin_port = htons(port);
  return result;
}

void SetOption(TSocket socket, int level, int name, int value) {
  if (::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    throw ESocketError(SocketErrorMessage(LastSocketError()));
  }
}

#ifdef _WIN32
constexpr TSocket NoSocket = INVALID_SOCKET;
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
// A receive that failed for this turn only: an interruption, an earlier datagram's ICMP "port
// unreachable" (or, on Windows, a datagram longer than the buffer).
bool TryAgain(int error) {
  return error == WSAEINTR || error == WSAECONNRESET || error == WSAEMSGSIZE;
}
#else
constexpr TSocket NoSocket = -1;
// A receive that failed for this turn only: an interruption, an earlier datagram's ICMP "port
// unreachable".
bool TryAgain(int error) {
  return error == EINTR || error == ECONNREFUSED;
}
#endif

// A UDP socket of the Art-Net port on every interface, that does not block, shared with the
// other sockets of the port (this program's and other Art-Net programs').
TSocket OpenPortSocket(std::uint16_t port) {
#ifdef _WIN32
  StartWinsock();
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (descriptor == INVALID_SOCKET) throw ESocketError(SocketErrorMessage(LastSocketError()));
#else
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) throw ESocketError(SocketErrorMessage(LastSocketError()));
#endif
  try {
    SetOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
#ifdef _WIN32
    u_long nonBlocking = 1;
    if (::ioctlsocket(descriptor, FIONBIO, &nonBlocking) != 0) {
      throw ESocketError(SocketErrorMessage(LastSocketError()));
    }
    // Without this, an ICMP "port unreachable" for an earlier send fails the next receive.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(descriptor, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
               nullptr, nullptr);
#endif
    const sockaddr_in wildcard = SocketAddress(INADDR_ANY, port);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&wildcard), sizeof wildcard) != 0) {
      throw ESocketError(SocketErrorMessage(LastSocketError()));
    }
  } catch (const ESocketError&) {
    CloseSocket(descriptor);
    throw;
  }
  return descriptor;
}

// One datagram now or never: a queue without room refuses it at once. A peer's queue without
// room means that the datagrams before this one still wait for the peer.
void SendNow(TSocket socket, std::span<const std::uint8_t> datagram, const sockaddr_in* to) {
  try {
    SendDatagram(socket, datagram, reinterpret_cast<const sockaddr*>(to), to ? sizeof *to : 0,
                 std::chrono::milliseconds(0));
  } catch (const EQueueFull&) {
    throw EQueueFull("earlier frames still wait for it to answer on the network");
  }
}

}  // namespace

void TQtArtNetSocket::Open(std::uint16_t port) {
  if (IsOpen()) return;
  fSocket = OpenPortSocket(port);
  fPort = port;
  fNotifier = Watch(fSocket, std::nullopt);
}

void TQtArtNetSocket::Close() {
  while (!fPeers.empty()) ClosePeer(fPeers.begin());
  if (!IsOpen()) return;
  Dispose(std::move(fNotifier));
  CloseSocket(fSocket);
  fSocket = NoSocket;
}

std::size_t TQtArtNetSocket::PeerCount() const {
  return static_cast<std::size_t>(std::count_if(fPeers.begin(), fPeers.end(), [](const auto& peer) {
    return peer.second.Socket != NoSocket;
  }));
}

void TQtArtNetSocket::SendTo(TIPv4Address address, std::uint16_t port,
                             std::span<const std::uint8_t> datagram) {
  if (!IsOpen()) throw ESocketError("The Art-Net socket is not open");
  TPeer& peer = Peer(address, port);
  peer.LastUsed = Clock::now();
  if (peer.Socket == NoSocket) {
    const sockaddr_in destination = SocketAddress(address, port);
    SendNow(fSocket, datagram, &destination);
    return;
  }
  try {
    SendNow(peer.Socket, datagram, nullptr);
  } catch (const EQueueFull&) {
    throw;
  } catch (const ESocketError&) {
    // A socket whose route has changed (its interface gone, say) is made afresh next time.
    ClosePeer(fPeers.find(TPeerKey{address} << 16 | port));
    throw;
  }
}

// Broadcast is allowed for this one datagram only, so that the system refuses any other
// datagram to a broadcast address (Art-Net never broadcasts DMX); the peers' sockets never allow
// it. Broadcasts go with the polls, which is when idle peers' sockets go too.
void TQtArtNetSocket::Broadcast(TIPv4Address address, std::uint16_t port,
                                std::span<const std::uint8_t> datagram) {
  if (!IsOpen()) throw ESocketError("The Art-Net socket is not open");
  CloseIdlePeers();
  SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 1);
  const sockaddr_in destination = SocketAddress(address, port);
  try {
    SendNow(fSocket, datagram, &destination);
  } catch (const ESocketError&) {
    SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 0);
    throw;
  }
  SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 0);
}

// The peer's socket, made at its first datagram: bound to the Art-Net port and connected to the
// peer, so that it sends from the port that Art-Net expects and receives only what the peer
// sends from there to this computer's address toward it (never a broadcast, which the shared
// socket receives). An address the system refuses (a broadcast address, no route) throws.
TQtArtNetSocket::TPeer& TQtArtNetSocket::Peer(TIPv4Address address, std::uint16_t port) {
  const TPeerKey key = TPeerKey{address} << 16 | port;
  if (const auto found = fPeers.find(key); found != fPeers.end()) return found->second;
  if (fPeers.size() >= PeerLimit) {
    ClosePeer(std::min_element(fPeers.begin(), fPeers.end(), [](const auto& a, const auto& b) {
      return a.second.LastUsed < b.second.LastUsed;
    }));
  }
  TSocket socket = OpenPortSocket(fPort);
  const sockaddr_in destination = SocketAddress(address, port);
  sockaddr_in local{};
  socklen_t localLength = sizeof local;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    const int error = LastSocketError();
    CloseSocket(socket);
    throw ESocketError(SocketErrorMessage(error));
  }
  if ((address & LoopbackMask) == LoopbackNetwork || ntohl(local.sin_addr.s_addr) == address) {
    CloseSocket(socket);
    socket = NoSocket;
  }
  TPeer& peer = fPeers[key];
  peer.Socket = socket;
  if (socket != NoSocket) peer.Notifier = Watch(socket, key);
  return peer;
}

void TQtArtNetSocket::ClosePeer(std::map<TPeerKey, TPeer>::iterator peer) {
  if (peer == fPeers.end()) return;
  Dispose(std::move(peer->second.Notifier));
  if (peer->second.Socket != NoSocket) CloseSocket(peer->second.Socket);
  fPeers.erase(peer);
}

void TQtArtNetSocket::CloseIdlePeers() {
  const Clock::time_point now = Clock::now();
  for (auto peer = fPeers.begin(); peer != fPeers.end();) {
    const auto next = std::next(peer);
    if (now - peer->second.LastUsed >= PeerIdleTime) ClosePeer(peer);
    peer = next;
  }
}

std::unique_ptr<QSocketNotifier> TQtArtNetSocket::Watch(TSocket socket,
                                                        std::optional<TPeerKey> peer) {
  auto notifier =
      std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated,
                   [this, socket, peer] { Receive(socket, peer); });
  return notifier;
}

void TQtArtNetSocket::Dispose(std::unique_ptr<QSocketNotifier> notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  if (fReceiving > 0) {
    notifier.release()->deleteLater();
  }
}

void TQtArtNetSocket::Receive(TSocket socket, std::optional<TPeerKey> peer) {
  // What the receiver does may close this very socket (a peer's made room for another, or the
  // whole socket closed): each turn looks again.
  const auto stillOpen = [&] {
    if (!peer) return IsOpen() && fSocket == socket;
    const auto found = fPeers.find(*peer);
    return found != fPeers.end() && found->second.Socket == socket;
  };
  std::array<std::uint8_t, ReceiveBufferSize> buffer{};
  ++fReceiving;
  for (int read = 0; read < DatagramsPerTurn && stillOpen(); ++read) {
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const auto length =
        ::recvfrom(socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                   0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (length < 0) {
      if (TryAgain(LastSocketError())) continue;
      break;  // drained, or an error the next notification meets again
    }
    if (source.sin_family != AF_INET) continue;
    fReceiver(ntohl(source.sin_addr.s_addr),
              std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
  }
  --fReceiving;
}
