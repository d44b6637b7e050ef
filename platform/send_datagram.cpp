// The socket calls under the UDP client, on POSIX and on Winsock.
#include "platform/send_datagram.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace {

#ifdef _WIN32
constexpr int Interrupted = WSAEINTR;
bool QueueFull(int error) {
  return error == WSAEWOULDBLOCK;
}
void WaitForRoom(TSocket socket, int milliseconds) {
  WSAPOLLFD ready{socket, POLLWRNORM, 0};
  WSAPoll(&ready, 1, milliseconds);
}
int SendTo(TSocket socket, std::span<const std::uint8_t> datagram, const sockaddr* destination,
           socklen_t destinationLength) {
  return ::sendto(socket, reinterpret_cast<const char*>(datagram.data()),
                  static_cast<int>(datagram.size()), 0, destination, destinationLength);
}
#else
constexpr int Interrupted = EINTR;
bool QueueFull(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}
void WaitForRoom(TSocket socket, int milliseconds) {
  pollfd ready{socket, POLLOUT, 0};
  ::poll(&ready, 1, milliseconds);
}
ssize_t SendTo(TSocket socket, std::span<const std::uint8_t> datagram, const sockaddr* destination,
               socklen_t destinationLength) {
  return ::sendto(socket, datagram.data(), datagram.size(), 0, destination, destinationLength);
}
#endif

}  // namespace

#ifdef _WIN32

int LastSocketError() {
  return WSAGetLastError();
}

std::string SocketErrorMessage(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

void CloseSocket(TSocket socket) {
  ::closesocket(socket);
}

#else

int LastSocketError() {
  return errno;
}

std::string SocketErrorMessage(int error) {
  return std::strerror(error);
}

void CloseSocket(TSocket socket) {
  ::close(socket);
}

#endif

void SendDatagram(TSocket socket, std::span<const std::uint8_t> datagram,
                  const sockaddr* destination, socklen_t destinationLength,
                  std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const auto sent = SendTo(socket, datagram, destination, destination ? destinationLength : 0);
    if (sent >= 0) {
      if (static_cast<std::size_t>(sent) != datagram.size()) {
        throw ESocketError("The system took " + std::to_string(sent) + " of " +
                           std::to_string(datagram.size()) + " bytes of the datagram");
      }
      return;
    }
    const int error = LastSocketError();
    if (error == Interrupted) continue;
    if (!QueueFull(error)) throw ESocketError(SocketErrorMessage(error));
    // The send queue is full for the moment: wait for room until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw ESocketError(SocketErrorMessage(error));
    WaitForRoom(socket, static_cast<int>(left));
  }
}
