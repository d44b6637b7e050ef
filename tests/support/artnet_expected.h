// SPDX-License-Identifier: MIT
// Art-Net packets as the program must send them, written out from the format.
#pragma once

#include <cstdint>
#include <vector>

// Kelvane's poll: protocol version 14, a reply asked for whenever a node's state changes.
inline const std::vector<std::uint8_t> ExpectedArtPoll = {'A', 'r',  't',  '-', 'N', 'e',  't',
                                                          0,   0x00, 0x20, 0,   14,  0x02, 0};

// An ArtDmx of the board's frame: slots 1 and 2, zeros after.
inline std::vector<std::uint8_t> ExpectedArtDmx(std::uint8_t sequence, std::uint16_t portAddress,
                                                std::uint8_t ch1, std::uint8_t ch2) {
  std::vector<std::uint8_t> packet = {'A',
                                      'r',
                                      't',
                                      '-',
                                      'N',
                                      'e',
                                      't',
                                      0,
                                      0x00,
                                      0x50,
                                      0,
                                      14,
                                      sequence,
                                      0,
                                      static_cast<std::uint8_t>(portAddress & 0xFF),
                                      static_cast<std::uint8_t>(portAddress >> 8 & 0x7F),
                                      0x02,
                                      0x00,
                                      ch1,
                                      ch2};
  packet.resize(530, 0);
  return packet;
}
