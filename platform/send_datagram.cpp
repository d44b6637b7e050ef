// SPDX-License-Identifier: MIT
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
bool EarlierDatagramRefused(int error) {
  return error == WSAECONNRESET;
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
bool EarlierDatagramRefused(int error) {
  return error == ECONNREFUSED;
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

// The system's text in the user's language, as UTF-8 (which the window shows); the error's number
// where the system has no text for it.
std::string SocketErrorMessage(int error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r')) --length;
  std::string message;
  if (length > 0) {
    const int wide = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, message.data(), size, nullptr, nullptr);
  }
  LocalFree(text);
  return message.empty() ? "System error " + std::to_string(error) : message;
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
  // A refusal on a connected socket may be an earlier datagram's ICMP "port unreachable": this
  // one then goes once more, and the refusal is what is said if it fails again.
  int refused = 0;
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
    if (EarlierDatagramRefused(error) && refused == 0) {
      refused = error;
      continue;
    }
    if (!QueueFull(error)) throw ESocketError(SocketErrorMessage(refused != 0 ? refused : error));
    // The send queue is full for the moment: wait for room until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw EQueueFull(SocketErrorMessage(error));
    WaitForRoom(socket, static_cast<int>(left));
  }
}
