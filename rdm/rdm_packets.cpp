// SPDX-License-Identifier: MIT
// Building RDM requests and reading RDM answers, discovery answers and parameter data.
#include "rdm/rdm_packets.h"

#include <algorithm>
#include <cstdio>

namespace {

// The message's slots.
constexpr std::size_t StartCodeOffset = 0;
constexpr std::size_t SubStartCodeOffset = 1;
constexpr std::size_t MessageLengthOffset = 2;
constexpr std::size_t DestinationOffset = 3;
constexpr std::size_t SourceOffset = 9;
constexpr std::size_t TransactionOffset = 15;
constexpr std::size_t PortIdOffset = 16;  // the response type in an answer
constexpr std::size_t MessageCountOffset = 17;
constexpr std::size_t SubDeviceOffset = 18;
constexpr std::size_t CommandClassOffset = 20;
constexpr std::size_t PidOffset = 21;
constexpr std::size_t PdlOffset = 23;
constexpr std::size_t DataOffset = 24;
static_assert(DataOffset == RdmHeaderSize);

// The discovery answer.
constexpr std::uint8_t DiscoveryPreambleByte = 0xFE;
constexpr std::uint8_t DiscoverySeparator = 0xAA;
constexpr std::size_t DiscoveryMaxPreamble = 7;
constexpr std::size_t DiscoveryEncodedUidSize = 12;
constexpr std::size_t DiscoveryEncodedSize = DiscoveryEncodedUidSize + 4;
// In the decoded bytes: the UID, then its checksum.
constexpr std::size_t DecodedChecksumOffset = 6;
constexpr std::uint8_t EncodeMaskFirst = 0xAA;
constexpr std::uint8_t EncodeMaskSecond = 0x55;

// DEVICE_INFO
constexpr std::size_t InfoProtocolVersionOffset = 0;
constexpr std::size_t InfoModelIdOffset = 2;
constexpr std::size_t InfoProductCategoryOffset = 4;
constexpr std::size_t InfoSoftwareVersionOffset = 6;
constexpr std::size_t InfoFootprintOffset = 10;
constexpr std::size_t InfoPersonalityCurrentOffset = 12;
constexpr std::size_t InfoPersonalityCountOffset = 13;
constexpr std::size_t InfoStartAddressOffset = 14;
constexpr std::size_t InfoSubDeviceCountOffset = 16;
constexpr std::size_t InfoSensorCountOffset = 18;
static_assert(InfoSensorCountOffset + 1 == RdmDeviceInfoSize);

constexpr std::uint16_t LowestSlot = 1;
constexpr std::uint16_t HighestSlot = 512;

// Reads a big-endian 16-bit value from the bytes at offset and offset + 1. Callers must have
// checked the size first, because nothing here checks it.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Reads a big-endian 32-bit value from two 16-bit halves, so it needs four bytes from offset.
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(Read16(bytes, offset)) << 16 | Read16(bytes, offset + 2);
}

// Reads a UID from six bytes: the manufacturer ID in the first two and the device ID in the next
// four.
TRdmUid ReadUid(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return {Read16(bytes, offset), Read32(bytes, offset + 2)};
}

// Appends the high byte first, which is the network order that Read16 reads back.
void Append16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

// Appends six bytes: the manufacturer, then the device ID's high and low halves, the inverse of
// ReadUid.
void AppendUid(std::vector<std::uint8_t>& bytes, TRdmUid uid) {
  Append16(bytes, uid.Manufacturer);
  Append16(bytes, static_cast<std::uint16_t>(uid.Device >> 16));
  Append16(bytes, static_cast<std::uint16_t>(uid.Device));
}

// The 16-bit sum of the bytes.
std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
  // Adds the bytes in an unsigned and keeps only the low 16 bits. For example, bytes FF FF 02 add
  // up to 512, which gives 0x0200.
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint16_t>(sum);
}

// Accepts the three request classes that BuildRdmRequest may encode, including Discovery.
bool IsRequestClass(TRdmCommandClass commandClass) {
  return commandClass == TRdmCommandClass::Discovery || commandClass == TRdmCommandClass::Get ||
         commandClass == TRdmCommandClass::Set;
}

// Takes the raw byte because the command class slot has not been checked against the enum yet.
bool IsResponseClass(std::uint8_t commandClass) {
  return commandClass == static_cast<std::uint8_t>(TRdmCommandClass::DiscoveryResponse) ||
         commandClass == static_cast<std::uint8_t>(TRdmCommandClass::GetResponse) ||
         commandClass == static_cast<std::uint8_t>(TRdmCommandClass::SetResponse);
}

// One byte sent as two, each with the other half of its bits forced to 1: b | first, b | second.
// None when a forced bit is missing.
std::optional<std::uint8_t> DecodePair(std::uint8_t first, std::uint8_t second) {
  // For example, byte 0x12 arrives as 0x12 | 0xAA = 0xBA and 0x12 | 0x55 = 0x57. Both masks are
  // present, and 0xBA & 0x57 gives back 0x12.
  if ((first & EncodeMaskFirst) != EncodeMaskFirst) return std::nullopt;
  if ((second & EncodeMaskSecond) != EncodeMaskSecond) return std::nullopt;
  return static_cast<std::uint8_t>(first & second);
}

}  // namespace

// Holds the 13 characters of "MMMM:DDDDDDDD" and the terminator, with room to spare.
std::string TRdmUid::Text() const {
  char text[24];
  std::snprintf(text, sizeof text, "%04X:%08X", static_cast<unsigned>(Manufacturer),
                static_cast<unsigned>(Device));
  return text;
}

std::optional<TRdmUid> RdmControllerUid(std::span<const std::uint8_t, 16> sourceCID,
                                        std::uint16_t manufacturer) {
  // Only a prototype manufacturer ID is accepted, so a UID never claims a registered manufacturer.
  if (manufacturer < RdmPrototypeManufacturerFirst || manufacturer > RdmPrototypeManufacturerLast)
    return std::nullopt;
  // FNV-1a, 32 bits: every byte of the source id moves every bit of the device ID.
  std::uint32_t hash = 2166136261u;
  // The byte is XORed in before the multiply, which is the FNV-1a order. Swapping the two steps
  // would give different device IDs.
  for (const std::uint8_t byte : sourceCID) {
    hash ^= byte;
    hash *= 16777619u;
  }
  // 0 is no device and 0xFFFFFFFF is a broadcast: both move to their neighbour.
  if (hash == 0) hash = 1;
  if (hash == 0xFFFFFFFF) hash = 0xFFFFFFFE;
  return TRdmUid{manufacturer, hash};
}

std::optional<std::vector<std::uint8_t>> BuildRdmRequest(const TRdmRequest& request) {
  // Refuses a class that is not a request, port ID 0, and data that would push the message length
  // past one byte: 24 + 231 = 255.
  if (!IsRequestClass(request.CommandClass) || request.PortId == 0 ||
      request.Data.size() > RdmMaxParameterData)
    return std::nullopt;
  // A SET to any broadcast UID is refused, both the full broadcast and a manufacturer's broadcast,
  // because IsBroadcast only looks at the device ID.
  if (request.CommandClass == TRdmCommandClass::Set && request.Destination.IsBroadcast())
    return std::nullopt;

  std::vector<std::uint8_t> bytes;
  // Reserves room for the whole message, so the appends below do not reallocate.
  bytes.reserve(RdmHeaderSize + request.Data.size() + RdmChecksumSize);
  bytes.push_back(RdmStartCode);
  bytes.push_back(RdmSubStartCode);
  // The message length counts the header and the data but not the checksum. For example, 2 data
  // bytes give 26, and the whole message is 28 bytes.
  bytes.push_back(static_cast<std::uint8_t>(RdmHeaderSize + request.Data.size()));
  AppendUid(bytes, request.Destination);
  AppendUid(bytes, request.Source);
  bytes.push_back(request.TransactionNumber);
  bytes.push_back(request.PortId);
  // The message count slot stays zero in every request this builds.
  bytes.push_back(0);  // message count: always 0 from a controller
  Append16(bytes, request.SubDevice);
  bytes.push_back(static_cast<std::uint8_t>(request.CommandClass));
  Append16(bytes, request.Pid);
  bytes.push_back(static_cast<std::uint8_t>(request.Data.size()));
  bytes.insert(bytes.end(), request.Data.begin(), request.Data.end());
  // The checksum covers every byte from the start code through the data and is appended
  // big-endian.
  Append16(bytes, Sum16(bytes));
  return bytes;
}

std::optional<TRdmResponse> ParseRdmResponse(std::span<const std::uint8_t> bytes) {
  // The size first: every fixed offset read below lies within the header.
  if (bytes.size() < RdmHeaderSize + RdmChecksumSize) return std::nullopt;
  if (bytes[StartCodeOffset] != RdmStartCode || bytes[SubStartCodeOffset] != RdmSubStartCode)
    return std::nullopt;
  // Both length fields are read before they are checked, which is safe because the size check
  // above guarantees a full header.
  const std::size_t length = bytes[MessageLengthOffset];
  const std::size_t pdl = bytes[PdlOffset];
  // All three lengths must agree. For example, a message length of 26 needs exactly 28 bytes and a
  // parameter data length of 2.
  if (length < RdmHeaderSize || length + RdmChecksumSize != bytes.size() ||
      RdmHeaderSize + pdl != length)
    return std::nullopt;
  // The checksum sits right after the message, at offset length, which the check above puts within
  // the bytes.
  if (Sum16(bytes.first(length)) != Read16(bytes, length)) return std::nullopt;
  if (!IsResponseClass(bytes[CommandClassOffset])) return std::nullopt;
  // In an answer this slot holds the response type, and values above AckOverflow (3) are refused,
  // so the cast below stays within the enum.
  if (bytes[PortIdOffset] > static_cast<std::uint8_t>(TRdmResponseType::AckOverflow))
    return std::nullopt;

  TRdmResponse response;
  response.Destination = ReadUid(bytes, DestinationOffset);
  response.Source = ReadUid(bytes, SourceOffset);
  response.TransactionNumber = bytes[TransactionOffset];
  response.ResponseType = static_cast<TRdmResponseType>(bytes[PortIdOffset]);
  response.MessageCount = bytes[MessageCountOffset];
  response.SubDevice = Read16(bytes, SubDeviceOffset);
  // The cast is safe because IsResponseClass has already limited the byte to the three response
  // classes.
  response.CommandClass = static_cast<TRdmCommandClass>(bytes[CommandClassOffset]);
  response.Pid = Read16(bytes, PidOffset);
  // The data runs from offset 24 for pdl bytes and ends at length, two bytes before the end.
  const auto data = bytes.subspan(DataOffset, pdl);
  response.Data.assign(data.begin(), data.end());
  return response;
}

std::optional<TRdmUid> ParseRdmDiscoveryAnswer(std::span<const std::uint8_t> bytes) {
  std::size_t preamble = 0;
  while (preamble < bytes.size() && bytes[preamble] == DiscoveryPreambleByte) ++preamble;
  // More than 7 preamble bytes is refused, not trimmed.
  if (preamble > DiscoveryMaxPreamble) return std::nullopt;
  // The size must be exact: the preamble, the separator and 16 encoded bytes. For example, 7
  // preamble bytes need 24 bytes in all, and extra bytes from a collision are refused.
  if (bytes.size() != preamble + 1 + DiscoveryEncodedSize) return std::nullopt;
  if (bytes[preamble] != DiscoverySeparator) return std::nullopt;

  const auto encoded = bytes.subspan(preamble + 1);
  // Holds 8 decoded bytes: the UID's six and the checksum's two.
  std::array<std::uint8_t, DiscoveryEncodedSize / 2> decoded{};
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Any pair that lacks a forced bit ends the parse, which catches most collisions and noise.
    const std::optional<std::uint8_t> byte = DecodePair(encoded[2 * i], encoded[2 * i + 1]);
    if (!byte) return std::nullopt;
    decoded[i] = *byte;
  }
  // The checksum is the sum of the 12 encoded UID bytes as they came on the line, not of the
  // decoded bytes, and it is compared with the decoded checksum at offset 6.
  if (Sum16(encoded.first(DiscoveryEncodedUidSize)) != Read16(decoded, DecodedChecksumOffset))
    return std::nullopt;
  const TRdmUid uid = ReadUid(decoded, 0);
  // A broadcast UID is refused, so discovery never records one as a device.
  if (uid.IsBroadcast()) return std::nullopt;
  return uid;
}

std::optional<TRdmDeviceInfo> ParseRdmDeviceInfo(std::span<const std::uint8_t> data) {
  // The size must be exactly 19 bytes, so a shorter or longer DEVICE_INFO is refused as a whole.
  if (data.size() != RdmDeviceInfoSize) return std::nullopt;
  TRdmDeviceInfo info;
  info.ProtocolVersion = Read16(data, InfoProtocolVersionOffset);
  info.ModelId = Read16(data, InfoModelIdOffset);
  info.ProductCategory = Read16(data, InfoProductCategoryOffset);
  info.SoftwareVersion = Read32(data, InfoSoftwareVersionOffset);
  info.Footprint = Read16(data, InfoFootprintOffset);
  info.PersonalityCurrent = data[InfoPersonalityCurrentOffset];
  info.PersonalityCount = data[InfoPersonalityCountOffset];
  info.StartAddress = Read16(data, InfoStartAddressOffset);
  info.SubDeviceCount = Read16(data, InfoSubDeviceCountOffset);
  info.SensorCount = data[InfoSensorCountOffset];
  return info;
}

std::optional<std::string> ParseRdmLabel(std::span<const std::uint8_t> data) {
  if (data.size() > RdmLabelMaxSize) return std::nullopt;
  std::string label;
  // Empty data gives an empty label rather than none.
  for (const std::uint8_t byte : data) {
    // Some devices end the label with a zero although the format has no terminator.
    if (byte == 0) break;
    // Only printable ASCII from 0x20 through 0x7E is kept, and every other byte becomes one '?'.
    label.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
  }
  return label;
}

std::vector<std::uint8_t> RdmLabelData(std::string_view label) {
  // Cuts by bytes, not by characters, and a shorter text is kept whole.
  const std::string_view kept = label.substr(0, RdmLabelMaxSize);
  return {kept.begin(), kept.end()};
}

std::optional<std::uint16_t> ParseRdmStartAddress(std::span<const std::uint8_t> data) {
  // Needs exactly two bytes, then refuses 0 and anything above 512.
  const std::optional<std::uint16_t> address = ParseRdmWord(data);
  if (!address || *address < LowestSlot || *address > HighestSlot) return std::nullopt;
  return address;
}

std::vector<std::uint8_t> RdmStartAddressData(std::uint16_t startAddress) {
  // Writes any value high byte first, and the 1-512 range is checked only when the address is read
  // back.
  return {static_cast<std::uint8_t>(startAddress >> 8), static_cast<std::uint8_t>(startAddress)};
}

std::optional<bool> ParseRdmIdentify(std::span<const std::uint8_t> data) {
  // Exactly one byte, 0 or 1, is accepted, and any other byte count or value is refused.
  if (data.size() != 1 || data[0] > 1) return std::nullopt;
  return data[0] == 1;
}

std::vector<std::uint8_t> RdmIdentifyData(bool on) {
  // true becomes byte 1 and false becomes byte 0.
  return {static_cast<std::uint8_t>(on)};
}

std::optional<std::uint16_t> ParseRdmWord(std::span<const std::uint8_t> data) {
  // Exactly two bytes, big-endian, are accepted.
  if (data.size() != 2) return std::nullopt;
  return Read16(data, 0);
}

std::string RdmNackReasonText(std::uint16_t reason) {
  switch (reason) {
    case RdmNackUnknownPid:
      return "the device does not support this";
    case RdmNackFormatError:
      return "the device could not read the request";
    case RdmNackHardwareFault:
      return "the device reports a hardware fault";
    case RdmNackProxyReject:
      return "a proxy refused the request";
    case RdmNackWriteProtect:
      return "the device's setting is write-protected";
    case RdmNackUnsupportedCommandClass:
      return "the device does not allow this to be read or set";
    case RdmNackDataOutOfRange:
      return "the value is out of the device's range";
    case RdmNackBufferFull:
      return "the device's buffer is full";
    case RdmNackPacketSizeUnsupported:
      return "the request is too large for the device";
    case RdmNackSubDeviceOutOfRange:
      return "the device has no such sub-device";
    case RdmNackProxyBufferFull:
      return "a proxy's buffer is full";
  }
  char code[16];
  // An unknown reason is shown as its hex code. For example, 0x0012 gives "the device refused
  // (reason 0x0012)", and 16 characters hold "0xFFFF" easily.
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(reason));
  return std::string("the device refused (reason ") + code + ")";
}
