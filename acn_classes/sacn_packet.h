// SPDX-License-Identifier: MIT
// The E1.31 (streaming ACN) data packet as it goes on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 513 bytes: index 0 is the DMX start code, indices 1 to 512 the slot values.
using TDMXArray = std::array<std::uint8_t, 513>;

// A 16-bit integer stored most significant byte first, whatever the host's byte order.
struct TBigEndian16 {
  std::array<std::uint8_t, 2> Bytes;

  void Set(std::uint16_t value) {
    Bytes = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  }
  std::uint16_t Get() const { return static_cast<std::uint16_t>(Bytes[0] << 8 | Bytes[1]); }
};

// A 32-bit integer stored most significant byte first.
struct TBigEndian32 {
  std::array<std::uint8_t, 4> Bytes;

  void Set(std::uint32_t value) {
    Bytes = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  }
};

inline constexpr std::size_t SACNPacketSize = 638;
// The Options bit that tells receivers the source stops sending this universe: they release it
// at once instead of waiting out their data-loss timeout.
inline constexpr std::uint8_t StreamTerminatedOption = 0x40;
using TSACNBytes = std::array<std::uint8_t, SACNPacketSize>;

// The E1.31 data packet, field by field in wire order. Every member is a byte array or a
// big-endian wrapper of byte arrays, so the record has alignment 1 and no gaps. A record is
// left unset when made: the sender's builder writes every byte of it, each once.
struct TSACNPacket {
  // Root layer
  TBigEndian16 PreambleSize;
  TBigEndian16 PostambleSize;
  std::array<std::uint8_t, 12> Identifier;
  TBigEndian16 RLPFlags;
  TBigEndian32 Vector;
  std::array<std::uint8_t, 16> CID;
  // Framing layer
  TBigEndian16 FLFlags;
  TBigEndian32 FLVector;
  std::array<std::uint8_t, 64> UTFSourceName;
  std::uint8_t Priority;
  TBigEndian16 Reserved;
  std::uint8_t SequenceNumber;
  std::uint8_t Options;
  TBigEndian16 Universe;
  // DMP layer
  TBigEndian16 DMPFlags;
  std::uint8_t DMPVector;
  std::uint8_t DMPAddrType;
  TBigEndian16 DMPFirstPropAddr;
  TBigEndian16 AddressIncrement;
  TBigEndian16 DMXLength;
  TDMXArray DMX;
};

static_assert(alignof(TSACNPacket) == 1);
static_assert(sizeof(TSACNPacket) == SACNPacketSize);
static_assert(offsetof(TSACNPacket, PreambleSize) == 0);
static_assert(offsetof(TSACNPacket, PostambleSize) == 2);
static_assert(offsetof(TSACNPacket, Identifier) == 4);
static_assert(offsetof(TSACNPacket, RLPFlags) == 16);
static_assert(offsetof(TSACNPacket, Vector) == 18);
static_assert(offsetof(TSACNPacket, CID) == 22);
static_assert(offsetof(TSACNPacket, FLFlags) == 38);
static_assert(offsetof(TSACNPacket, FLVector) == 40);
static_assert(offsetof(TSACNPacket, UTFSourceName) == 44);
static_assert(offsetof(TSACNPacket, Priority) == 108);
static_assert(offsetof(TSACNPacket, Reserved) == 109);
static_assert(offsetof(TSACNPacket, SequenceNumber) == 111);
static_assert(offsetof(TSACNPacket, Options) == 112);
static_assert(offsetof(TSACNPacket, Universe) == 113);
static_assert(offsetof(TSACNPacket, DMPFlags) == 115);
static_assert(offsetof(TSACNPacket, DMPVector) == 117);
static_assert(offsetof(TSACNPacket, DMPAddrType) == 118);
static_assert(offsetof(TSACNPacket, DMPFirstPropAddr) == 119);
static_assert(offsetof(TSACNPacket, AddressIncrement) == 121);
static_assert(offsetof(TSACNPacket, DMXLength) == 123);
static_assert(offsetof(TSACNPacket, DMX) == 125);

// The E1.31 Universe Discovery packet of a source that sends one universe: one page, which
// lists it. Sources send it every 10 s to the discovery group so that monitors find them.
inline constexpr std::size_t SACNDiscoveryPacketSize = 122;
inline constexpr const char* SACNDiscoveryGroup = "239.255.250.214";
using TSACNDiscoveryBytes = std::array<std::uint8_t, SACNDiscoveryPacketSize>;

struct TSACNDiscoveryPacket {
  // Root layer
  TBigEndian16 PreambleSize;
  TBigEndian16 PostambleSize;
  std::array<std::uint8_t, 12> Identifier;
  TBigEndian16 RLPFlags;
  TBigEndian32 Vector;
  std::array<std::uint8_t, 16> CID;
  // Framing layer
  TBigEndian16 FLFlags;
  TBigEndian32 FLVector;
  std::array<std::uint8_t, 64> UTFSourceName;
  TBigEndian32 Reserved;
  // Universe discovery layer
  TBigEndian16 UDLFlags;
  TBigEndian32 UDLVector;
  std::uint8_t Page;
  std::uint8_t LastPage;
  TBigEndian16 Universe;
};

static_assert(alignof(TSACNDiscoveryPacket) == 1);
static_assert(sizeof(TSACNDiscoveryPacket) == SACNDiscoveryPacketSize);
static_assert(offsetof(TSACNDiscoveryPacket, RLPFlags) == 16);
static_assert(offsetof(TSACNDiscoveryPacket, Vector) == 18);
static_assert(offsetof(TSACNDiscoveryPacket, CID) == 22);
static_assert(offsetof(TSACNDiscoveryPacket, FLFlags) == 38);
static_assert(offsetof(TSACNDiscoveryPacket, FLVector) == 40);
static_assert(offsetof(TSACNDiscoveryPacket, UTFSourceName) == 44);
static_assert(offsetof(TSACNDiscoveryPacket, Reserved) == 108);
static_assert(offsetof(TSACNDiscoveryPacket, UDLFlags) == 112);
static_assert(offsetof(TSACNDiscoveryPacket, UDLVector) == 114);
static_assert(offsetof(TSACNDiscoveryPacket, Page) == 118);
static_assert(offsetof(TSACNDiscoveryPacket, LastPage) == 119);
static_assert(offsetof(TSACNDiscoveryPacket, Universe) == 120);
