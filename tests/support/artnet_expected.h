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

// The 24 bytes before an RDM packet's own: the ID, the OpCode (little-endian), protocol version
// 14, fillers and spares (ArtRdm: RdmVer 1 at 12), Net, the command, the Port-Address's low byte.
inline std::vector<std::uint8_t> ExpectedRdmHeader(std::uint8_t opCodeHigh,
                                                   std::uint16_t portAddress, std::uint8_t command,
                                                   std::uint8_t rdmVer = 0) {
  return {'A',     'r',
          't',     '-',
          'N',     'e',
          't',     0,
          0x00,    opCodeHigh,
          0,       14,
          rdmVer,  0,
          0,       0,
          0,       0,
          0,       0,
          0,       static_cast<std::uint8_t>(portAddress >> 8 & 0x7F),
          command, static_cast<std::uint8_t>(portAddress & 0xFF)};
}

// ArtTodControl with AtcFlush: forget the table and discover again.
inline std::vector<std::uint8_t> ExpectedArtTodFlush(std::uint16_t portAddress) {
  return ExpectedRdmHeader(0x82, portAddress, 0x01);
}

// ArtTodRequest (TodFull) for one Port-Address: AdCount 1, its low byte, room for 31 more.
inline std::vector<std::uint8_t> ExpectedArtTodRequest(std::uint16_t portAddress) {
  std::vector<std::uint8_t> packet = ExpectedRdmHeader(0x80, portAddress, 0x00);
  packet[23] = 1;
  packet.push_back(static_cast<std::uint8_t>(portAddress & 0xFF));
  packet.resize(24 + 32, 0);
  return packet;
}

// ArtRdm (ArProcess) with an RDM message from its 0xCC start code, carried without it.
inline std::vector<std::uint8_t> ExpectedArtRdm(std::uint16_t portAddress,
                                                const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> packet = ExpectedRdmHeader(0x83, portAddress, 0x00, 0x01);
  packet.insert(packet.end(), message.begin() + 1, message.end());
  return packet;
}
