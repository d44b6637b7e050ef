// SPDX-License-Identifier: MIT
// RDM (ANSI E1.20) messages: UIDs, requests built from the 0xCC start code through the checksum,
// answers and discovery answers read from untrusted bytes, and the parameter data Kelvane reads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A device's unique ID: a manufacturer ID and a device ID, ordered by their 48-bit value.
struct TRdmUid {
  std::uint16_t Manufacturer = 0;
  std::uint32_t Device = 0;

  // The members in this order compare as the 48-bit value does.
  constexpr auto operator<=>(const TRdmUid&) const = default;

  constexpr std::uint64_t Value() const {
    return static_cast<std::uint64_t>(Manufacturer) << 32 | Device;
  }
  // The low 48 bits of the value.
  static constexpr TRdmUid FromValue(std::uint64_t value) {
    return {static_cast<std::uint16_t>(value >> 32), static_cast<std::uint32_t>(value)};
  }
  // Every device, or every device of one manufacturer: no device answers such a request.
  constexpr bool IsBroadcast() const { return Device == 0xFFFFFFFF; }
  // "7FF0:0000002A"
  std::string Text() const;
};

inline constexpr TRdmUid RdmBroadcastUid = {0xFFFF, 0xFFFFFFFF};
constexpr TRdmUid RdmManufacturerBroadcastUid(std::uint16_t manufacturer) {
  return {manufacturer, 0xFFFFFFFF};
}

// The manufacturer IDs set aside for prototypes, which Kelvane's own UID uses.
inline constexpr std::uint16_t RdmPrototypeManufacturerFirst = 0x7FF0;
inline constexpr std::uint16_t RdmPrototypeManufacturerLast = 0x7FFF;

// Kelvane's own UID as a controller: the manufacturer ID (0x7FF0-0x7FFF, none outside) and a
// device ID hashed from the program's source id (the 16 bytes of TCIDBytes), never 0 and never
// 0xFFFFFFFF. Each computer and each running instance has its own source id, so its own UID.
std::optional<TRdmUid> RdmControllerUid(std::span<const std::uint8_t, 16> sourceCID,
                                        std::uint16_t manufacturer = RdmPrototypeManufacturerFirst);

enum class TRdmCommandClass : std::uint8_t {
  Discovery = 0x10,
  DiscoveryResponse = 0x11,
  Get = 0x20,
  GetResponse = 0x21,
  Set = 0x30,
  SetResponse = 0x31,
};

enum class TRdmResponseType : std::uint8_t {
  Ack = 0x00,
  AckTimer = 0x01,
  NackReason = 0x02,
  AckOverflow = 0x03,
};

inline constexpr std::uint16_t RdmPidDiscUniqueBranch = 0x0001;
inline constexpr std::uint16_t RdmPidDiscMute = 0x0002;
inline constexpr std::uint16_t RdmPidDiscUnMute = 0x0003;
inline constexpr std::uint16_t RdmPidQueuedMessage = 0x0020;
inline constexpr std::uint16_t RdmPidDeviceInfo = 0x0060;
inline constexpr std::uint16_t RdmPidDeviceModelDescription = 0x0080;
inline constexpr std::uint16_t RdmPidManufacturerLabel = 0x0081;
inline constexpr std::uint16_t RdmPidDeviceLabel = 0x0082;
inline constexpr std::uint16_t RdmPidDmxStartAddress = 0x00F0;
inline constexpr std::uint16_t RdmPidIdentifyDevice = 0x1000;

inline constexpr std::uint8_t RdmStartCode = 0xCC;
inline constexpr std::uint8_t RdmSubStartCode = 0x01;
// The message before its parameter data, and the checksum after it.
inline constexpr std::size_t RdmHeaderSize = 24;
inline constexpr std::size_t RdmChecksumSize = 2;
inline constexpr std::size_t RdmMaxParameterData = 231;
inline constexpr std::size_t RdmLabelMaxSize = 32;
inline constexpr std::size_t RdmDeviceInfoSize = 19;

// A request as Kelvane sends it. The port ID is 1 for the controller's only port.
struct TRdmRequest {
  TRdmUid Destination;
  TRdmUid Source;
  std::uint8_t TransactionNumber = 0;
  std::uint8_t PortId = 1;
  std::uint16_t SubDevice = 0;
  TRdmCommandClass CommandClass = TRdmCommandClass::Get;
  std::uint16_t Pid = 0;
  std::vector<std::uint8_t> Data;
};

// The request's bytes from the start code through the checksum. Refused: a command class that
// is not a request, port ID 0, more than 231 bytes of data, and a SET to a broadcast UID
// (Kelvane sets one device at a time, and a broadcast is never answered).
std::optional<std::vector<std::uint8_t>> BuildRdmRequest(const TRdmRequest& request);

// An answer read from its bytes (from the start code).
struct TRdmResponse {
  TRdmUid Destination;
  TRdmUid Source;
  std::uint8_t TransactionNumber = 0;
  TRdmResponseType ResponseType = TRdmResponseType::Ack;
  std::uint8_t MessageCount = 0;
  std::uint16_t SubDevice = 0;
  TRdmCommandClass CommandClass = TRdmCommandClass::GetResponse;
  std::uint16_t Pid = 0;
  std::vector<std::uint8_t> Data;
};

// None unless the bytes are exactly one well-formed answer: the start and sub-start codes, a
// message length and a parameter data length that agree with the byte count, a response command
// class and type, and a good checksum. Never reads past the end.
std::optional<TRdmResponse> ParseRdmResponse(std::span<const std::uint8_t> bytes);

// The one UID of a DISC_UNIQUE_BRANCH answer: 0-7 bytes 0xFE, 0xAA, the UID's six bytes each
// sent twice (b | 0xAA, b | 0x55), and their checksum the same way. None for anything else:
// nothing, a collision of several devices, noise, or a broadcast UID.
std::optional<TRdmUid> ParseRdmDiscoveryAnswer(std::span<const std::uint8_t> bytes);

// DEVICE_INFO's 19 bytes.
struct TRdmDeviceInfo {
  std::uint16_t ProtocolVersion = 0;
  std::uint16_t ModelId = 0;
  std::uint16_t ProductCategory = 0;
  std::uint32_t SoftwareVersion = 0;
  std::uint16_t Footprint = 0;
  std::uint8_t PersonalityCurrent = 0;
  std::uint8_t PersonalityCount = 0;
  std::uint16_t StartAddress = 0;  // 0xFFFF when the footprint is 0
  std::uint16_t SubDeviceCount = 0;
  std::uint8_t SensorCount = 0;
};
std::optional<TRdmDeviceInfo> ParseRdmDeviceInfo(std::span<const std::uint8_t> data);

// A label (MANUFACTURER_LABEL, DEVICE_MODEL_DESCRIPTION, DEVICE_LABEL) made safe to show: at most
// 32 bytes, cut at a zero byte, every control character and non-ASCII byte shown as '?'. None
// for more than 32 bytes.
std::optional<std::string> ParseRdmLabel(std::span<const std::uint8_t> data);
// A label's data for a SET: at most the first 32 bytes of the text.
std::vector<std::uint8_t> RdmLabelData(std::string_view label);

// DMX_START_ADDRESS: two bytes, 1-512.
std::optional<std::uint16_t> ParseRdmStartAddress(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> RdmStartAddressData(std::uint16_t startAddress);
// IDENTIFY_DEVICE: one byte, 0 off or 1 on.
std::optional<bool> ParseRdmIdentify(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> RdmIdentifyData(bool on);
// The two bytes of a NACK's reason, or of ACK_TIMER's wait in tenths of a second.
std::optional<std::uint16_t> ParseRdmWord(std::span<const std::uint8_t> data);

inline constexpr std::uint16_t RdmNackUnknownPid = 0x0000;
inline constexpr std::uint16_t RdmNackFormatError = 0x0001;
inline constexpr std::uint16_t RdmNackHardwareFault = 0x0002;
inline constexpr std::uint16_t RdmNackProxyReject = 0x0003;
inline constexpr std::uint16_t RdmNackWriteProtect = 0x0004;
inline constexpr std::uint16_t RdmNackUnsupportedCommandClass = 0x0005;
inline constexpr std::uint16_t RdmNackDataOutOfRange = 0x0006;
inline constexpr std::uint16_t RdmNackBufferFull = 0x0007;
inline constexpr std::uint16_t RdmNackPacketSizeUnsupported = 0x0008;
inline constexpr std::uint16_t RdmNackSubDeviceOutOfRange = 0x0009;
inline constexpr std::uint16_t RdmNackProxyBufferFull = 0x000A;

// A NACK's reason in plain words for the window's state line.
std::string RdmNackReasonText(std::uint16_t reason);
