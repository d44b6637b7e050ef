// SPDX-License-Identifier: MIT
// A node's ArtPollReply for the logic tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The ArtPollReply of a node with output ports of the given universes (Net 0, Sub-Net 0), as a
// node sends it: 239 bytes, written out from the format.
inline std::vector<std::uint8_t> NodeReply(std::vector<std::uint8_t> universes,
                                           std::uint8_t bindIndex = 1, std::uint8_t net = 0,
                                           std::uint8_t subNet = 0) {
  std::vector<std::uint8_t> reply(239, 0);
  const char id[] = "Art-Net";
  std::copy(id, id + 8, reply.begin());
  reply[8] = 0x00;
  reply[9] = 0x21;
  reply[10] = 192;
  reply[11] = 0;
  reply[12] = 2;
  reply[13] = 10;
  reply[14] = 0x36;
  reply[15] = 0x19;
  reply[18] = net;
  reply[19] = subNet;
  reply[173] = static_cast<std::uint8_t>(universes.size());
  for (std::size_t i = 0; i < universes.size(); ++i) {
    reply[174 + i] = 0x80;  // outputs DMX512 from Art-Net
    reply[190 + i] = universes[i];
  }
  reply[200] = 0x00;  // a node
  reply[211] = bindIndex;
  return reply;
}
