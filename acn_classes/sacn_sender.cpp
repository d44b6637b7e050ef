// SPDX-License-Identifier: MIT
// Building E1.31 data packets from the state of a sender.
#include "acn_classes/sacn_sender.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace {

constexpr std::array<std::uint8_t, 12> ACNPacketIdentifier = {'A', 'S', 'C', '-', 'E', '1',
                                                              '.', '1', '7', 0,   0,   0};
constexpr std::uint32_t VectorRootE131Data = 4;
constexpr std::uint32_t VectorRootE131Extended = 8;
constexpr std::uint32_t VectorE131DataPacket = 2;
constexpr std::uint32_t VectorE131ExtendedDiscovery = 2;
constexpr std::uint32_t VectorUniverseDiscoveryUniverseList = 1;
constexpr std::uint8_t VectorDMPSetProperty = 2;
constexpr std::uint8_t DMPAddressAndDataType = 0xA1;
constexpr std::size_t SourceNameMaxBytes = 63;  // one byte stays for the terminating zero

// Flags 0x7 in the top four bits; the low twelve bits count from this word to the packet's end.
constexpr std::uint16_t FlagsAndLength(std::size_t wordOffset,
                                       std::size_t packetSize = SACNPacketSize) {
  return static_cast<std::uint16_t>(0x7000 | (packetSize - wordOffset));
}

void WriteCID(const TACNCID& cid, std::array<std::uint8_t, 16>& out) {
  TBigEndian32 d1;
  TBigEndian16 d2;
  TBigEndian16 d3;
  d1.Set(cid.D1);
  d2.Set(cid.D2);
  d3.Set(cid.D3);
  auto it = std::copy(d1.Bytes.begin(), d1.Bytes.end(), out.begin());
  it = std::copy(d2.Bytes.begin(), d2.Bytes.end(), it);
  it = std::copy(d3.Bytes.begin(), d3.Bytes.end(), it);
  // D4 goes out as it is held in memory on the little-endian machines the program runs on.
  *it++ = static_cast<std::uint8_t>(cid.D4);
  *it++ = static_cast<std::uint8_t>(cid.D4 >> 8);
  std::copy(cid.D5.begin(), cid.D5.end(), it);
}

// The name as UTF-8, cut to at most 63 bytes without splitting a multi-byte character.
void WriteSourceName(const std::string& name, std::array<std::uint8_t, 64>& out) {
  std::size_t length = std::min(name.size(), SourceNameMaxBytes);
  if (length < name.size()) {
    while (length > 0 && (static_cast<std::uint8_t>(name[length]) & 0xC0) == 0x80) --length;
  }
  const auto end = std::copy_n(name.begin(), length, out.begin());
  std::fill(end, out.end(), 0);
}

}  // namespace

// The inverse of WriteCID.
TACNCID TACNCID::FromBytes(const TCIDBytes& in) {
  TACNCID cid;
  cid.D1 = static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
           static_cast<std::uint32_t>(in[2]) << 8 | in[3];
  cid.D2 = static_cast<std::uint16_t>(in[4] << 8 | in[5]);
  cid.D3 = static_cast<std::uint16_t>(in[6] << 8 | in[7]);
  cid.D4 = static_cast<std::uint16_t>(in[9] << 8 | in[8]);
  std::copy(in.begin() + 10, in.end(), cid.D5.begin());
  return cid;
}

TSACNSender::TSACNSender() : fName(DefaultName) {
  SetUniverse(1);
}

void TSACNSender::SetStartCode(std::uint8_t value) {
  fStartCode = value;
}

void TSACNSender::SetUniverse(std::uint16_t value) {
  fUniverse = value;
}

void TSACNSender::SetAllSlots(std::uint8_t value) {
  std::fill(fLevels.begin() + 1, fLevels.end(), value);
}

void TSACNSender::SetBlockOfSlots(std::uint8_t value, std::int32_t FirstChannel,
                                  std::int32_t LastChannel) {
  // Held to the slots so that a careless caller cannot write outside the level array.
  const std::int32_t first = std::max(FirstChannel, 1);
  const std::int32_t last = std::min(LastChannel, 512);
  for (std::int32_t slot = first; slot <= last; ++slot)
    fLevels[static_cast<std::size_t>(slot)] = value;
}

TSACNPacket TSACNSender::MakeSACNPacket() {
  TSACNPacket packet;
  FillSACNPacket(packet);
  return packet;
}

void TSACNSender::FillSACNPacket(TSACNPacket& packet, std::uint8_t options) {
  fLevels[0] = fStartCode;
  packet.PreambleSize.Set(0x0010);
  packet.PostambleSize.Set(0x0000);
  packet.Identifier = ACNPacketIdentifier;
  packet.RLPFlags.Set(FlagsAndLength(offsetof(TSACNPacket, RLPFlags)));
  packet.Vector.Set(VectorRootE131Data);
  WriteCID(fCID, packet.CID);
  packet.FLFlags.Set(FlagsAndLength(offsetof(TSACNPacket, FLFlags)));
  packet.FLVector.Set(VectorE131DataPacket);
  WriteSourceName(fName, packet.UTFSourceName);
  packet.Priority = fPriority;
  packet.Reserved.Set(0);
  packet.SequenceNumber = fSequenceNumber;
  packet.Options = options;
  packet.Universe.Set(fUniverse);
  packet.DMPFlags.Set(FlagsAndLength(offsetof(TSACNPacket, DMPFlags)));
  packet.DMPVector = VectorDMPSetProperty;
  packet.DMPAddrType = DMPAddressAndDataType;
  packet.DMPFirstPropAddr.Set(0x0000);
  packet.AddressIncrement.Set(0x0001);
  packet.DMXLength.Set(static_cast<std::uint16_t>(packet.DMX.size()));
  packet.DMX = fLevels;
}

TSACNDiscoveryBytes TSACNSender::UniverseDiscoveryData() const {
  constexpr std::size_t size = SACNDiscoveryPacketSize;
  TSACNDiscoveryBytes bytes;
  auto& packet = *new (bytes.data()) TSACNDiscoveryPacket;
  packet.PreambleSize.Set(0x0010);
  packet.PostambleSize.Set(0x0000);
  packet.Identifier = ACNPacketIdentifier;
  packet.RLPFlags.Set(FlagsAndLength(offsetof(TSACNDiscoveryPacket, RLPFlags), size));
  packet.Vector.Set(VectorRootE131Extended);
  WriteCID(fCID, packet.CID);
  packet.FLFlags.Set(FlagsAndLength(offsetof(TSACNDiscoveryPacket, FLFlags), size));
  packet.FLVector.Set(VectorE131ExtendedDiscovery);
  WriteSourceName(fName, packet.UTFSourceName);
  packet.Reserved.Set(0);
  packet.UDLFlags.Set(FlagsAndLength(offsetof(TSACNDiscoveryPacket, UDLFlags), size));
  packet.UDLVector.Set(VectorUniverseDiscoveryUniverseList);
  packet.Page = 0;
  packet.LastPage = 0;
  packet.Universe.Set(fUniverse);
  return bytes;
}

// The record made in the bytes of a packet: made without writing anything (a default member
// initialiser would write those bytes twice), gone without a trace, in storage of bytes.
static_assert(std::is_trivially_default_constructible_v<TSACNPacket>);
static_assert(std::is_trivially_destructible_v<TSACNPacket>);
static_assert(std::is_trivially_default_constructible_v<TSACNDiscoveryPacket>);
static_assert(std::is_trivially_destructible_v<TSACNDiscoveryPacket>);
static_assert(std::is_same_v<TSACNBytes::value_type, unsigned char>);

TSACNBytes TSACNSender::GetData(std::uint8_t options) {
  // The record is made right in the bytes returned (it has alignment 1 and no gaps), so they
  // are written once, not built and then copied.
  TSACNBytes bytes;
  FillSACNPacket(*new (bytes.data()) TSACNPacket, options);
  fSequenceNumber = static_cast<std::uint8_t>(fSequenceNumber + 1);
  return bytes;
}
