// SPDX-License-Identifier: MIT
// One E1.31 source: its identity and state, and the data packets built from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "acn_classes/sacn_packet.h"

// A component identifier as the 16 bytes of a UUID, in wire order.
using TCIDBytes = std::array<std::uint8_t, 16>;

// The ACN component identifier of a source.
struct TACNCID {
  // The identifier whose packets carry these bytes, in this order.
  static TACNCID FromBytes(const TCIDBytes& bytes);

  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint16_t D4 = 0;
  std::array<std::uint8_t, 6> D5{};
};

// One E1.31 source: identity, priority, universe, start code, sequence counter and levels.
class TSACNSender {
 public:
  static constexpr const char* DefaultName = "Veltrano ACN Test Sender";

  TSACNSender();
  virtual ~TSACNSender() = default;

  const TACNCID& CID() const { return fCID; }
  void SetCID(const TACNCID& value) { fCID = value; }
  const std::string& Name() const { return fName; }
  void SetName(std::string value) { fName = std::move(value); }
  std::uint8_t StartCode() const { return fStartCode; }
  void SetStartCode(std::uint8_t value);
  std::uint8_t SequenceNumber() const { return fSequenceNumber; }
  std::uint16_t Universe() const { return fUniverse; }
  void SetUniverse(std::uint16_t value);

  // The wire bytes of a freshly built packet; each read stands for one packet sent and
  // advances the sequence number.
  TSACNBytes Data() { return GetData(0); }
  // The same for a packet that ends the stream (the Stream_Terminated option set); it also
  // advances the sequence number.
  TSACNBytes StreamTerminatedData() { return GetData(StreamTerminatedOption); }
  // The Universe Discovery packet that lists the sender's universe; it carries no sequence
  // number and leaves the sender's as it is.
  TSACNDiscoveryBytes UniverseDiscoveryData() const;

  // Slots 1 to 512 take the value; the start code is left alone.
  void SetAllSlots(std::uint8_t value);
  // Slots FirstChannel to LastChannel, both included, take the value.
  void SetBlockOfSlots(std::uint8_t value, std::int32_t FirstChannel, std::int32_t LastChannel);

  const TDMXArray& Levels() const { return fLevels; }
  // All 513 values, the start code's place included (MakeSACNPacket overwrites it).
  void SetLevels(const TDMXArray& levels) { fLevels = levels; }

  // Builds a packet from the current state; writes the start code into fLevels[0] but leaves
  // the sequence number as it is.
  TSACNPacket MakeSACNPacket();
  // The same into a record whatever it held: every byte is written, each once.
  void FillSACNPacket(TSACNPacket& packet, std::uint8_t options = 0);

 private:
  TSACNBytes GetData(std::uint8_t options);

  TACNCID fCID;
  std::uint8_t fPriority = 100;
  std::uint8_t fStartCode = 0;
  std::uint16_t fUniverse = 0;
  std::string fName;
  std::uint8_t fSequenceNumber = 0;
  TDMXArray fLevels{};
};
