// One datagram on a non-blocking descriptor, with a bounded wait for room in the send queue.
#include "platform/send_datagram.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

void SendDatagram(int descriptor, std::span<const std::uint8_t> datagram,
                  const sockaddr* destination, socklen_t destinationLength,
                  std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const ssize_t sent = ::sendto(descriptor, datagram.data(), datagram.size(), 0, destination,
                                  destination ? destinationLength : 0);
    if (sent >= 0) {
      if (static_cast<std::size_t>(sent) != datagram.size()) {
        throw ESocketError("The system took " + std::to_string(sent) + " of " +
                           std::to_string(datagram.size()) + " bytes of the datagram");
      }
      return;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) throw ESocketError(std::strerror(error));
    // The send queue is full for the moment: wait for room until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw ESocketError(std::strerror(error));
    pollfd ready{descriptor, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
}
