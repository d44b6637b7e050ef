// The UDP client on a QUdpSocket: IPv4, sends only.
#include "platform/qt_udp_client.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/send_datagram.h"

namespace {

// A send waits for room in a full send queue at most one frame interval.
constexpr std::chrono::milliseconds SendWait{50};

}  // namespace

void TQtUdpClient::Activate() {
  if (Active()) return;
  // The socket is made and bound here rather than by Qt, so that a refusal carries the system's
  // message: IPv4, the wildcard address, a port of the system's choosing, no address reuse.
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw ESocketError(std::strerror(errno));
  sockaddr_in wildcard{};
  wildcard.sin_family = AF_INET;
  wildcard.sin_addr.s_addr = htonl(INADDR_ANY);
  wildcard.sin_port = 0;
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&wildcard), sizeof wildcard) != 0) {
    const int error = errno;
    ::close(descriptor);
    throw ESocketError(std::strerror(error));
  }
  if (!fSocket.setSocketDescriptor(descriptor, QAbstractSocket::BoundState, QIODevice::WriteOnly)) {
    const std::string message = fSocket.errorString().toStdString();
    ::close(descriptor);
    throw ESocketError(message);
  }
  // A new socket follows the system's routing until it is given an interface.
  fApplied = std::string();
  // Qt turns broadcast on for every UDP socket that it takes; this one sends only multicast.
  const int off = 0;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &off, sizeof off) != 0) {
    const int error = errno;
    fSocket.abort();
    throw ESocketError(std::strerror(error));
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
  const int descriptor = static_cast<int>(fSocket.socketDescriptor());
  try {
    ApplyOutgoingInterface(descriptor);
    SendDatagram(descriptor, datagram, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination, SendWait);
  } catch (const ESocketError&) {
    fApplied.reset();
    throw;
  }
}

void TQtUdpClient::ApplyOutgoingInterface(int descriptor) {
  if (fApplied && *fApplied == fInterface) return;
  ip_mreqn request{};
  if (!fInterface.empty()) {
    const unsigned index = if_nametoindex(fInterface.c_str());
    if (index == 0) throw ESocketError(std::strerror(errno));
    request.imr_ifindex = static_cast<int>(index);
  }
  if (::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) != 0) {
    throw ESocketError(std::strerror(errno));
  }
  fApplied = fInterface;
}
