// SPDX-License-Identifier: MIT
// What the tests that reach the network share, toolkit-free: whether this namespace has a default
// route (where none is, no stray datagram can leave the machine), and a socket that holds a port.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

inline bool HasDefaultRoute() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    fields >> interface >> destination;
    if (destination == "00000000") return true;
  }
  return false;
}

// A UDP socket bound to the port on every address, without address reuse, as a program holds a
// port alone; -1 when the port cannot be had.
inline int HoldUdpPort(std::uint16_t port) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (holder < 0 ||
      ::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return -1;
  }
  return holder;
}
