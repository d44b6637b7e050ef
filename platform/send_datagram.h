// Sends one datagram on a non-blocking descriptor as a blocking send would: a momentarily full
// send queue is waited out, for a bounded time, before it counts as a failure.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "main/seams.h"

// Throws ESocketError with the system's message when the datagram cannot be sent, when the
// queue stays full for `wait`, or when the system takes only part of it. A null destination
// sends on a connected descriptor.
void SendDatagram(int descriptor, std::span<const std::uint8_t> datagram,
                  const sockaddr* destination, socklen_t destinationLength,
                  std::chrono::milliseconds wait);
