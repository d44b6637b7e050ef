// SPDX-License-Identifier: MIT
// The Art-Net socket on the system's sockets, read through a QSocketNotifier.
#include "platform/qt_artnet_socket.h"

#include <array>
#include <chrono>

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

// A send waits for room in a full send queue at most one frame interval.
constexpr std::chrono::milliseconds SendWait{50};
// Datagrams read in one turn of the event loop; a flood waits in the system's queue (and is
// dropped there when it overflows) while the window goes on.
constexpr int DatagramsPerTurn = 64;
// Larger than any Art-Net packet Kelvane reads; the rest of a longer datagram is dropped.
constexpr std::size_t ReceiveBufferSize = 2048;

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
bool TryAgain(int error) {
  // A datagram sent earlier met an ICMP "port unreachable": the socket itself is fine.
  return error == WSAEINTR || error == WSAECONNRESET || error == WSAEMSGSIZE;
}
#else
constexpr TSocket NoSocket = -1;
bool TryAgain(int error) {
  return error == EINTR || error == ECONNREFUSED;
}
#endif

}  // namespace

void TQtArtNetSocket::Open(std::uint16_t port) {
  if (IsOpen()) return;
#ifdef _WIN32
  StartWinsock();
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (descriptor == INVALID_SOCKET) throw ESocketError(SocketErrorMessage(LastSocketError()));
#else
  const TSocket descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) throw ESocketError(SocketErrorMessage(LastSocketError()));
#endif
  try {
    // Other Art-Net programs on this computer may hold the port too; each of them receives the
    // broadcasts (polls and their replies).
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
  fSocket = descriptor;
  fNotifier =
      std::make_unique<QSocketNotifier>(static_cast<qintptr>(descriptor), QSocketNotifier::Read);
  QObject::connect(fNotifier.get(), &QSocketNotifier::activated, [this] { Receive(); });
}

void TQtArtNetSocket::Close() {
  if (!IsOpen()) return;
  fNotifier.reset();
  CloseSocket(fSocket);
  fSocket = NoSocket;
}

void TQtArtNetSocket::SendTo(TIPv4Address address, std::uint16_t port,
                             std::span<const std::uint8_t> datagram) {
  if (!IsOpen()) throw ESocketError("The Art-Net socket is not open");
  const sockaddr_in destination = SocketAddress(address, port);
  SendDatagram(fSocket, datagram, reinterpret_cast<const sockaddr*>(&destination),
               sizeof destination, SendWait);
}

// Broadcast is allowed for this one datagram only, so that the system refuses any other
// datagram to a broadcast address (Art-Net never broadcasts DMX).
void TQtArtNetSocket::Broadcast(TIPv4Address address, std::uint16_t port,
                                std::span<const std::uint8_t> datagram) {
  if (!IsOpen()) throw ESocketError("The Art-Net socket is not open");
  SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 1);
  try {
    SendTo(address, port, datagram);
  } catch (const ESocketError&) {
    SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 0);
    throw;
  }
  SetOption(fSocket, SOL_SOCKET, SO_BROADCAST, 0);
}

void TQtArtNetSocket::Receive() {
  std::array<std::uint8_t, ReceiveBufferSize> buffer{};
  for (int read = 0; read < DatagramsPerTurn && IsOpen(); ++read) {
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const auto length =
        ::recvfrom(fSocket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                   0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (length < 0) {
      const int error = LastSocketError();
      if (TryAgain(error)) continue;
      return;  // drained, or an error the next notification meets again
    }
    if (source.sin_family != AF_INET) continue;
    fReceiver(ntohl(source.sin_addr.s_addr),
              std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
  }
}
