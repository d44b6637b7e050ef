// SPDX-License-Identifier: MIT
// The socket calls under the UDP client, on POSIX and on Winsock: one datagram sent on a
// non-blocking socket as a blocking send would (a momentarily full send queue is waited out,
// for a bounded time, before it counts as a failure), and the system's messages for failures.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "main/seams.h"

#ifdef _WIN32
using TSocket = SOCKET;
#else
using TSocket = int;
#endif

// The last socket call's error (errno, or WSAGetLastError) and the system's message for one.
int LastSocketError();
std::string SocketErrorMessage(int error);
void CloseSocket(TSocket socket);

// The send queue stayed full for the whole wait: the datagram was not sent.
class EQueueFull : public ESocketError {
 public:
  using ESocketError::ESocketError;
};

// Throws ESocketError with the system's message when the datagram cannot be sent or when the
// system takes only part of it, and EQueueFull when the queue stays full for `wait` (a wait of
// 0 refuses at once). A null destination sends on a connected socket, which may report an
// earlier datagram's ICMP "port unreachable" at this send: this one then goes once more, and the
// refusal is what is said if it fails again.
void SendDatagram(TSocket socket, std::span<const std::uint8_t> datagram,
                  const sockaddr* destination, socklen_t destinationLength,
                  std::chrono::milliseconds wait);
