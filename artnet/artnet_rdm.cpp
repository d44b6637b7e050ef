// SPDX-License-Identifier: MIT
// Building and reading the Art-Net 4 packets that carry RDM.
#include "artnet/artnet_rdm.h"

#include <algorithm>

namespace {

// The same three fields end the header of every RDM packet.
constexpr std::size_t NetOffset = 21;
constexpr std::size_t CommandOffset = 22;
constexpr std::size_t AddressOffset = 23;

// ArtTodRequest
constexpr std::size_t TodRequestAdCountOffset = 23;
constexpr std::size_t TodRequestAddressOffset = 24;
constexpr std::uint8_t TodRequestFull = 0x00;

// ArtTodData
constexpr std::size_t TodDataPortOffset = 13;
constexpr std::size_t TodDataBindIndexOffset = 20;
constexpr std::size_t TodDataUidTotalOffset = 24;
constexpr std::size_t TodDataBlockCountOffset = 26;
constexpr std::size_t TodDataUidCountOffset = 27;
constexpr std::size_t UidSize = 6;

// ArtRdm
constexpr std::size_t RdmVerOffset = 12;
constexpr std::uint8_t RdmVersionStandard = 0x01;
// The message length is the second byte of the carried message, which lacks its start code.
constexpr std::size_t RdmMessageLengthOffset = ArtRdmHeaderSize + 1;
// From the start code: a message of at most 255 bytes, then the checksum.
constexpr std::size_t RdmLongestMessage = 255 + RdmChecksumSize;

// The ID, the OpCode, the protocol version, and the Port-Address's Net.
void WriteHeader(std::span<std::uint8_t> packet, std::uint16_t opCode, TPortAddress portAddress) {
  WriteArtNetHeader(packet, opCode);
  packet[NetOffset] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);
}

// Sub-Net and Universe: the low byte of the Port-Address.
std::uint8_t LowByte(TPortAddress portAddress) {
  return static_cast<std::uint8_t>(portAddress & 0xFF);
}

TPortAddress PortAddressOf(std::span<const std::uint8_t> datagram) {
  return static_cast<TPortAddress>((datagram[NetOffset] & 0x7F) << 8 | datagram[AddressOffset]);
}

}  // namespace

TArtTodRequestBytes BuildArtTodRequest(TPortAddress portAddress) {
  TArtTodRequestBytes packet{};
  WriteHeader(packet, OpTodRequest, portAddress);
  packet[CommandOffset] = TodRequestFull;
  // In place of one Address, the count of the list that follows.
  packet[TodRequestAdCountOffset] = 1;
  packet[TodRequestAddressOffset] = LowByte(portAddress);
  return packet;
}

TArtTodControlBytes BuildArtTodFlush(TPortAddress portAddress) {
  TArtTodControlBytes packet{};
  WriteHeader(packet, OpTodControl, portAddress);
  packet[CommandOffset] = ArtAtcFlush;
  packet[AddressOffset] = LowByte(portAddress);
  return packet;
}

std::optional<std::vector<std::uint8_t>> BuildArtRdm(TPortAddress portAddress,
                                                     std::span<const std::uint8_t> request) {
  if (request.size() < 2 || request.size() > RdmLongestMessage || request[0] != RdmStartCode) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> packet(ArtRdmHeaderSize + request.size() - 1, 0);
  WriteHeader(packet, OpRdm, portAddress);
  packet[RdmVerOffset] = RdmVersionStandard;
  packet[CommandOffset] = ArtRdmProcess;
  packet[AddressOffset] = LowByte(portAddress);
  std::copy(request.begin() + 1, request.end(), packet.begin() + ArtRdmHeaderSize);
  return packet;
}

std::optional<TArtTodData> ParseArtTodData(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < ArtTodDataHeaderSize || ArtNetOpCode(datagram) != OpTodData) {
    return std::nullopt;
  }
  const std::size_t count = datagram[TodDataUidCountOffset];
  if (count > ArtTodDataMaxUids || count * UidSize > datagram.size() - ArtTodDataHeaderSize) {
    return std::nullopt;
  }
  TArtTodData data;
  data.Port = datagram[TodDataPortOffset];
  data.BindIndex = datagram[TodDataBindIndexOffset];
  data.PortAddress = PortAddressOf(datagram);
  data.CommandResponse = datagram[CommandOffset];
  data.UidTotal = static_cast<std::uint16_t>(datagram[TodDataUidTotalOffset] << 8 |
                                             datagram[TodDataUidTotalOffset + 1]);
  data.BlockCount = datagram[TodDataBlockCountOffset];
  data.Uids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t value = 0;
    for (std::size_t b = 0; b < UidSize; ++b) {
      value = value << 8 | datagram[ArtTodDataHeaderSize + i * UidSize + b];
    }
    data.Uids.push_back(TRdmUid::FromValue(value));
  }
  return data;
}

std::optional<TArtRdm> ParseArtRdm(std::span<const std::uint8_t> datagram) {
  if (datagram.size() <= RdmMessageLengthOffset || ArtNetOpCode(datagram) != OpRdm) {
    return std::nullopt;
  }
  // The message length counts from the start code through the data; carried are the bytes from
  // the sub-start code through the checksum.
  const std::size_t stated = std::size_t{datagram[RdmMessageLengthOffset]} + 1;
  const std::size_t carried = std::min(datagram.size() - ArtRdmHeaderSize, stated);
  TArtRdm rdm;
  rdm.PortAddress = PortAddressOf(datagram);
  rdm.Command = datagram[CommandOffset];
  rdm.Rdm.reserve(carried + 1);
  rdm.Rdm.push_back(RdmStartCode);
  const auto from = datagram.begin() + ArtRdmHeaderSize;
  rdm.Rdm.insert(rdm.Rdm.end(), from, from + static_cast<std::ptrdiff_t>(carried));
  return rdm;
}
