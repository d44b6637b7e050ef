// SPDX-License-Identifier: MIT
// E1.31 data packets as the program must send them, written out field by field from the format.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TBytesAt {
  std::string Name;
  std::size_t Offset;
  std::vector<std::uint8_t> Bytes;
};

// Every field of a packet from a new sender: sequence 0, universe 1, all levels zero.
inline std::vector<TBytesAt> DefaultPacketFields() {
  std::vector<std::uint8_t> name = {'V', 'e', 'l', 't', 'r', 'a', 'n', 'o', ' ', 'A', 'C', 'N',
                                    ' ', 'T', 'e', 's', 't', ' ', 'S', 'e', 'n', 'd', 'e', 'r'};
  name.resize(64, 0);
  return {
      {"PreambleSize", 0, {0x00, 0x10}},
      {"PostambleSize", 2, {0x00, 0x00}},
      {"Identifier", 4, {0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00}},
      {"RootFlagsLength", 16, {0x72, 0x6E}},
      {"RootVector", 18, {0x00, 0x00, 0x00, 0x04}},
      {"CID", 22, std::vector<std::uint8_t>(16, 0)},
      {"FramingFlagsLength", 38, {0x72, 0x58}},
      {"FramingVector", 40, {0x00, 0x00, 0x00, 0x02}},
      {"SourceName", 44, name},
      {"Priority", 108, {0x64}},
      {"Reserved", 109, {0x00, 0x00}},
      {"Sequence", 111, {0x00}},
      {"Options", 112, {0x00}},
      {"Universe", 113, {0x00, 0x01}},
      {"DMPFlagsLength", 115, {0x72, 0x0B}},
      {"DMPVector", 117, {0x02}},
      {"AddressAndDataType", 118, {0xA1}},
      {"FirstPropertyAddress", 119, {0x00, 0x00}},
      {"AddressIncrement", 121, {0x00, 0x01}},
      {"PropertyValueCount", 123, {0x02, 0x01}},
      {"StartCodeAndSlots", 125, std::vector<std::uint8_t>(513, 0)},
  };
}

using TCID = std::array<std::uint8_t, 16>;

// The source id that the test windows are given: the name-based id of the machine id
// 0123456789abcdef0123456789abcdef, as Python's uuid.uuid5 makes it in Kelvane's namespace.
inline constexpr TCID TestWindowCID = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F, 0x52, 0x09,
                                       0xAB, 0xC7, 0x8C, 0xE5, 0x4D, 0x92, 0x38, 0xF5};

// A whole packet of the program's sender with start code 0 and only slots 1 and 2 set, from the
// source `cid`; with `options` 0x40 it ends the stream.
inline std::vector<std::uint8_t> ExpectedPacket(std::uint8_t sequence, std::uint16_t universe,
                                                std::uint8_t slot1, std::uint8_t slot2,
                                                const TCID& cid, std::uint8_t options = 0) {
  std::vector<std::uint8_t> packet(638, 0);
  for (const TBytesAt& field : DefaultPacketFields()) {
    std::copy(field.Bytes.begin(), field.Bytes.end(),
              packet.begin() + static_cast<long>(field.Offset));
  }
  std::copy(cid.begin(), cid.end(), packet.begin() + 22);
  packet[111] = sequence;
  packet[112] = options;
  packet[113] = static_cast<std::uint8_t>(universe >> 8);
  packet[114] = static_cast<std::uint8_t>(universe & 0xFF);
  packet[126] = slot1;
  packet[127] = slot2;
  return packet;
}

// The universe discovery packet of the program's sender for its one universe, from the source
// `cid`, written out from the format.
inline std::vector<std::uint8_t> ExpectedDiscovery(std::uint16_t universe, const TCID& cid) {
  std::vector<std::uint8_t> packet = {0x00, 0x10, 0x00, 0x00, 0x41, 0x53, 0x43, 0x2D,
                                      0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00,
                                      0x70, 0x6A, 0x00, 0x00, 0x00, 0x08};
  packet.insert(packet.end(), cid.begin(), cid.end());
  for (std::uint8_t byte : {0x70, 0x54, 0x00, 0x00, 0x00, 0x02}) packet.push_back(byte);
  const std::string name = "Veltrano ACN Test Sender";
  packet.insert(packet.end(), name.begin(), name.end());
  packet.resize(108, 0);
  for (std::uint8_t byte :
       {0x00, 0x00, 0x00, 0x00, 0x70, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}) {
    packet.push_back(byte);
  }
  packet.push_back(static_cast<std::uint8_t>(universe >> 8));
  packet.push_back(static_cast<std::uint8_t>(universe & 0xFF));
  return packet;
}
