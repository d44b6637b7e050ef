// SPDX-License-Identifier: MIT
// The E1.31 (streaming ACN) data packet as it goes on the wire, and the sender that fills it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// 513 bytes: index 0 is the DMX start code, indices 1 to 512 the slot values.
using TDMXArray = std::array<std::uint8_t, 513>;

// A 16-bit integer stored most significant byte first, whatever the host's byte order.
struct TBigEndian16 {
  std::array<std::uint8_t, 2> Bytes{};

  void Set(std::uint16_t value) {
    Bytes = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  }
  std::uint16_t Get() const { return static_cast<std::uint16_t>(Bytes[0] << 8 | Bytes[1]); }
};

// A 32-bit integer stored most significant byte first.
struct TBigEndian32 {
  std::array<std::uint8_t, 4> Bytes{};

  void Set(std::uint32_t value) {
    Bytes = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  }
};

// The ACN component identifier of a source.
struct TACNCID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint16_t D4 = 0;
  std::array<std::uint8_t, 6> D5{};
};

inline constexpr std::size_t SACNPacketSize = 638;
using TSACNBytes = std::array<std::uint8_t, SACNPacketSize>;

// The E1.31 data packet, field by field in wire order. Every member is a byte array or a
// big-endian wrapper of byte arrays, so the record has alignment 1 and no gaps; every member
// starts at zero, so no field can carry stale memory onto the wire.
struct TSACNPacket {
  // Root layer
  TBigEndian16 PreambleSize{};
  TBigEndian16 PostambleSize{};
  std::array<std::uint8_t, 12> Identifier{};
  TBigEndian16 RLPFlags{};
  TBigEndian32 Vector{};
  std::array<std::uint8_t, 16> CID{};
  // Framing layer
  TBigEndian16 FLFlags{};
  TBigEndian32 FLVector{};
  std::array<std::uint8_t, 64> UTFSourceName{};
  std::uint8_t Priority{};
  TBigEndian16 Reserved{};
  std::uint8_t SequenceNumber{};
  std::uint8_t Options{};
  TBigEndian16 Universe{};
  // DMP layer
  TBigEndian16 DMPFlags{};
  std::uint8_t DMPVector{};
  std::uint8_t DMPAddrType{};
  TBigEndian16 DMPFirstPropAddr{};
  TBigEndian16 AddressIncrement{};
  TBigEndian16 DMXLength{};
  TDMXArray DMX{};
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

// One E1.31 source: identity, priority, universe, start code, sequence counter and levels.
class TSACNSender {
 public:
  static constexpr const char* DefaultName = "Veltrano ACN Test Sender";

  TSACNSender();
  virtual ~TSACNSender() = default;

  const TACNCID& CID() const { return fCID; }
  const std::string& Name() const { return fName; }
  void SetName(std::string value) { fName = std::move(value); }
  std::uint8_t StartCode() const { return fStartCode; }
  void SetStartCode(std::uint8_t value);
  std::uint8_t SequenceNumber() const { return fSequenceNumber; }
  std::uint16_t Universe() const { return fUniverse; }
  void SetUniverse(std::uint16_t value);

  // The wire bytes of a freshly built packet; each read stands for one packet sent and
  // advances the sequence number.
  TSACNBytes Data() { return GetData(); }

  // Slots 1 to 512 take the value; the start code is left alone.
  void SetAllSlots(std::uint8_t value);
  // Slots FirstChannel to LastChannel, both included, take the value.
  void SetBlockOfSlots(std::uint8_t value, std::int32_t FirstChannel, std::int32_t LastChannel);

  // Builds a packet from the current state; writes the start code into fLevels[0] but leaves
  // the sequence number as it is.
  TSACNPacket MakeSACNPacket();

 private:
  TSACNBytes GetData();

  TACNCID fCID;
  std::uint8_t fPriority = 100;
  std::uint8_t fStartCode = 0;
  std::uint16_t fUniverse = 0;
  std::string fName;
  std::uint8_t fSequenceNumber = 0;

 public:
  TDMXArray fLevels{};
};
