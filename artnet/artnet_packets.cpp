// SPDX-License-Identifier: MIT
// Building and reading the Art-Net 4 packets Kelvane sends and reads.
#include "artnet/artnet_packets.h"

#include <algorithm>

namespace {

// The eight-byte identifier, its final zero included, that ArtNetOpCode compares against the start
// of every datagram and WriteHeader copies into every packet.
constexpr std::array<std::uint8_t, 8> ArtNetID = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

// Every packet: the ID, then the OpCode (little-endian), then in most a protocol version.
constexpr std::size_t OpCodeOffset = 8;
// The ID and the OpCode only: ArtPollReply puts its IP address at offset 10, where other packets
// carry the protocol version, so only this much is common to all.
constexpr std::size_t HeaderSize = 10;
constexpr std::size_t ProtVerHiOffset = 10;
constexpr std::size_t ProtVerLoOffset = 11;

// ArtPoll
constexpr std::size_t PollFlagsOffset = 12;
constexpr std::size_t PollDiagPriorityOffset = 13;
// Asks nodes to send another ArtPollReply whenever their state changes, not only in answer to a
// poll.
constexpr std::uint8_t PollFlagReplyOnChange = 0x02;

// ArtPollReply
constexpr std::size_t ReplyIPOffset = 10;
constexpr std::size_t ReplyPortOffset = 14;
constexpr std::size_t ReplyVersInfoHOffset = 16;
constexpr std::size_t ReplyVersInfoLOffset = 17;
constexpr std::size_t ReplyNetSwitchOffset = 18;
constexpr std::size_t ReplySubSwitchOffset = 19;
constexpr std::size_t ReplyOemHiOffset = 20;
constexpr std::size_t ReplyShortNameOffset = 26;
constexpr std::size_t ReplyShortNameSize = 18;
constexpr std::size_t ReplyLongNameOffset = 44;
constexpr std::size_t ReplyLongNameSize = 64;
constexpr std::size_t ReplyNodeReportOffset = 108;
constexpr std::size_t ReplyNodeReportSize = 64;
constexpr std::size_t ReplyNumPortsLoOffset = 173;
constexpr std::size_t ReplyPortTypesOffset = 174;
constexpr std::size_t ReplyGoodInputOffset = 178;
constexpr std::size_t ReplySwInOffset = 186;
constexpr std::size_t ReplySwOutOffset = 190;
constexpr std::size_t ReplyStyleOffset = 200;
constexpr std::size_t ReplyBindIpOffset = 207;
constexpr std::size_t ReplyBindIndexOffset = 211;
constexpr std::size_t ReplyStatus2Offset = 212;

constexpr std::uint16_t OemUnknown = 0x00FF;
// Caps NumPortsLo when reading a reply, so the port loop stays within the four PortTypes and SwOut
// bytes and within the four-entry Outputs array.
constexpr std::size_t MaxPorts = 4;
constexpr std::uint8_t PortTypeOutputsDmx = 0x80;
constexpr std::uint8_t PortTypeInputsDmx = 0x40;
// The low six bits name what the port carries: 0 is DMX512 (then MIDI, Avab, CMX, ADB, Art-Net,
// DALI...).
constexpr std::uint8_t PortTypeProtocol = 0x3F;
constexpr std::uint8_t PortProtocolDmx512 = 0x00;
constexpr std::uint8_t GoodInputDataReceived = 0x80;
constexpr std::uint8_t StyleController = 0x01;
// Kelvane's one reply describes its only port, so it is the root of the bind list.
constexpr std::uint8_t OwnBindIndex = 1;
constexpr std::uint8_t Status2PortAddress15Bit = 0x08;

// ArtDmx
constexpr std::size_t DmxSequenceOffset = 12;
constexpr std::size_t DmxPhysicalOffset = 13;
constexpr std::size_t DmxSubUniOffset = 14;
constexpr std::size_t DmxNetOffset = 15;
constexpr std::size_t DmxLengthOffset = 16;
constexpr std::size_t DmxDataOffset = 18;
constexpr std::uint16_t DmxSlotCount = 512;

// For example, Port-Address 0x0123 gives Net 1, Sub-Net 2 and Universe 3, which PortAddressText
// shows as "1:2:3".
constexpr std::uint8_t NetOf(TPortAddress portAddress) {
  return static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);
}
constexpr std::uint8_t SubNetOf(TPortAddress portAddress) {
  return static_cast<std::uint8_t>((portAddress >> 4) & 0x0F);
}
constexpr std::uint8_t UniverseOf(TPortAddress portAddress) {
  return static_cast<std::uint8_t>(portAddress & 0x0F);
}

// Low byte first: OpCode 0x2100 goes out as 0x00, 0x21, and port 6454 (0x1936) as 0x36, 0x19.
void WriteLittleEndian16(std::span<std::uint8_t> packet, std::size_t offset, std::uint16_t value) {
  packet[offset] = static_cast<std::uint8_t>(value);
  packet[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteBigEndian16(std::span<std::uint8_t> packet, std::size_t offset, std::uint16_t value) {
  packet[offset] = static_cast<std::uint8_t>(value >> 8);
  packet[offset + 1] = static_cast<std::uint8_t>(value);
}

// The four bytes of the dotted form, in its order.
void WriteIPAddress(std::span<std::uint8_t> packet, std::size_t offset, std::uint32_t address) {
  packet[offset] = static_cast<std::uint8_t>(address >> 24);
  packet[offset + 1] = static_cast<std::uint8_t>(address >> 16);
  packet[offset + 2] = static_cast<std::uint8_t>(address >> 8);
  packet[offset + 3] = static_cast<std::uint8_t>(address);
}

// The inverse of WriteIPAddress; the caller must have checked that offset + 3 lies within the
// datagram.
std::uint32_t ReadIPAddress(std::span<const std::uint8_t> packet, std::size_t offset) {
  return static_cast<std::uint32_t>(packet[offset]) << 24 |
         static_cast<std::uint32_t>(packet[offset + 1]) << 16 |
         static_cast<std::uint32_t>(packet[offset + 2]) << 8 | packet[offset + 3];
}

void WriteHeader(std::span<std::uint8_t> packet, std::uint16_t opCode) {
  std::copy(ArtNetID.begin(), ArtNetID.end(), packet.begin());
  WriteLittleEndian16(packet, OpCodeOffset, opCode);
}

void WriteProtocolVersion(std::span<std::uint8_t> packet) {
  packet[ProtVerHiOffset] = 0;
  packet[ProtVerLoOffset] = ArtNetProtocolVersion;
}

// The text as UTF-8 in a zero-terminated field, cut to whole characters so that one byte is
// left for the zero.
void WriteText(const std::string& text, std::span<std::uint8_t> field) {
  // The field must hold at least one byte, since one is always kept for the zero.
  std::size_t length = std::min(text.size(), field.size() - 1);
  if (length < text.size()) {
    while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  }
  const auto end = std::copy_n(text.begin(), length, field.begin());
  // Zero-fills the rest of the field, so no earlier bytes survive and at least one zero ends the
  // text.
  std::fill(end, field.end(), 0);
}

}  // namespace

std::string PortAddressText(TPortAddress portAddress) {
  return std::to_string(NetOf(portAddress)) + ':' + std::to_string(SubNetOf(portAddress)) + ':' +
         std::to_string(UniverseOf(portAddress));
}

std::optional<std::uint16_t> ArtNetOpCode(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < HeaderSize) return std::nullopt;
  if (!std::equal(ArtNetID.begin(), ArtNetID.end(), datagram.begin())) return std::nullopt;
  // The OpCode is returned even when the datagram is too short for its own kind; each parser
  // checks its own minimum size.
  return static_cast<std::uint16_t>(datagram[OpCodeOffset] | datagram[OpCodeOffset + 1] << 8);
}

void WriteArtNetHeader(std::span<std::uint8_t> packet, std::uint16_t opCode) {
  WriteHeader(packet, opCode);
  WriteProtocolVersion(packet);
}

TArtPollBytes BuildArtPoll() {
  TArtPollBytes packet{};
  WriteHeader(packet, OpPoll);
  WriteProtocolVersion(packet);
  packet[PollFlagsOffset] = PollFlagReplyOnChange;
  packet[PollDiagPriorityOffset] = 0;
  return packet;
}

std::optional<TArtPoll> ParseArtPoll(std::span<const std::uint8_t> datagram) {
  // The size is checked before anything past the header is read; ArtNetOpCode also rejects a
  // datagram without the ID.
  if (datagram.size() < ArtPollSize || ArtNetOpCode(datagram) != OpPoll) return std::nullopt;
  // The version is stored high byte first, unlike the OpCode, so the two bytes combine big-endian
  // before the comparison with 14.
  const unsigned version =
      static_cast<unsigned>(datagram[ProtVerHiOffset]) << 8 | datagram[ProtVerLoOffset];
  if (version < ArtNetProtocolVersion) return std::nullopt;
  return TArtPoll{datagram[PollFlagsOffset]};
}

TArtPollReplyBytes BuildArtPollReply(const TArtPollReplyFields& fields) {
  // Zero-filled first: every field not written below is zero in Kelvane's reply.
  TArtPollReplyBytes packet{};
  // A span over the array lets the helpers write into it in place.
  const std::span<std::uint8_t> bytes(packet);
  // Only the ID and OpCode are written here; ArtPollReply has no protocol-version field, and
  // offset 10 takes the IP address.
  WriteHeader(bytes, OpPollReply);
  WriteIPAddress(bytes, ReplyIPOffset, fields.IPAddress);
  WriteLittleEndian16(bytes, ReplyPortOffset, ArtNetPort);
  packet[ReplyVersInfoHOffset] = fields.VersionHigh;
  packet[ReplyVersInfoLOffset] = fields.VersionLow;
  // Only the Net and Sub-Net switches go here; the Universe nibble goes into SwIn below.
  packet[ReplyNetSwitchOffset] = NetOf(fields.PortAddress);
  packet[ReplySubSwitchOffset] = SubNetOf(fields.PortAddress);
  // OemHi comes before Oem (the low byte): big-endian, unlike the OpCode and the Port.
  WriteBigEndian16(bytes, ReplyOemHiOffset, OemUnknown);
  WriteText(fields.ShortName, bytes.subspan(ReplyShortNameOffset, ReplyShortNameSize));
  WriteText(fields.LongName, bytes.subspan(ReplyLongNameOffset, ReplyLongNameSize));
  WriteText(fields.NodeReport, bytes.subspan(ReplyNodeReportOffset, ReplyNodeReportSize));
  packet[ReplyNumPortsLoOffset] = 1;
  // The input bit is set and the protocol bits are zero, which stands for DMX512.
  packet[ReplyPortTypesOffset] = PortTypeInputsDmx;
  packet[ReplyGoodInputOffset] = fields.Sending ? GoodInputDataReceived : 0;
  packet[ReplySwInOffset] = UniverseOf(fields.PortAddress);
  packet[ReplyStyleOffset] = StyleController;
  // The bind IP is the node's own address, paired with bind index 1.
  WriteIPAddress(bytes, ReplyBindIpOffset, fields.IPAddress);
  packet[ReplyBindIndexOffset] = OwnBindIndex;
  packet[ReplyStatus2Offset] = Status2PortAddress15Bit;
  return packet;
}

std::optional<TArtPollReply> ParseArtPollReply(std::span<const std::uint8_t> datagram) {
  // The size is checked first: every offset read below lies within the minimum size.
  if (datagram.size() < ArtPollReplyMinimumSize || ArtNetOpCode(datagram) != OpPollReply)
    return std::nullopt;
  // 190 + 4 = 194, so every SwOut byte lies within the 207-byte minimum checked above.
  static_assert(ReplySwOutOffset + MaxPorts <= ArtPollReplyMinimumSize);

  TArtPollReply reply;
  reply.IPAddress = ReadIPAddress(datagram, ReplyIPOffset);
  const auto shortName = datagram.subspan(ReplyShortNameOffset, ReplyShortNameSize);
  // Stops at the first zero, or takes all 18 bytes when the field has none.
  reply.ShortName.assign(shortName.begin(), std::find(shortName.begin(), shortName.end(), 0));

  // The shared high bits of every output's address; each port adds its own SwOut nibble. For
  // example, Net 0, Sub-Net 0 and SwOut 1 give 0x0001, "0:0:1".
  const TPortAddress switches = static_cast<TPortAddress>(
      (datagram[ReplyNetSwitchOffset] & 0x7F) << 8 | (datagram[ReplySubSwitchOffset] & 0x0F) << 4);
  const std::size_t ports = std::min<std::size_t>(datagram[ReplyNumPortsLoOffset], MaxPorts);
  for (std::size_t i = 0; i < ports; ++i) {
    // Only a port that turns Art-Net into DMX512 takes frames: a MIDI or DALI output does not.
    const std::uint8_t type = datagram[ReplyPortTypesOffset + i];
    // Type 0x80 or 0xC0 passes; 0x85, an output whose protocol bits are 5, is skipped, as is any
    // port without the output bit.
    if ((type & PortTypeOutputsDmx) == 0 || (type & PortTypeProtocol) != PortProtocolDmx512) {
      continue;
    }
    const TPortAddress portAddress =
        static_cast<TPortAddress>(switches | (datagram[ReplySwOutOffset + i] & 0x0F));
    const auto listed = reply.Outputs.begin() + reply.OutputCount;
    // Each Port-Address is listed once even when several ports share it, so OutputCount counts
    // distinct addresses and never passes four.
    if (std::find(reply.Outputs.begin(), listed, portAddress) != listed) continue;
    reply.Outputs[reply.OutputCount++] = portAddress;
  }

  // Only a datagram of at least 212 bytes holds the bind index; for a shorter one it stays 0.
  if (datagram.size() > ReplyBindIndexOffset) reply.BindIndex = datagram[ReplyBindIndexOffset];
  return reply;
}

TArtDmxBytes BuildArtDmx(std::uint8_t sequence, TPortAddress portAddress,
                         std::span<const std::uint8_t, 512> slots) {
  // Not zero-filled, because each of the 530 bytes is written below: the header and version (0 to
  // 11), the single bytes at 12 to 15, the length (16 and 17), and the slots (18 to 529).
  TArtDmxBytes packet;
  const std::span<std::uint8_t> bytes(packet);
  WriteHeader(bytes, OpDmx);
  WriteProtocolVersion(bytes);
  packet[DmxSequenceOffset] = sequence;
  packet[DmxPhysicalOffset] = 0;
  // The low byte carries Sub-Net << 4 | Universe, so 0x0123 sends SubUni 0x23 and Net 1.
  packet[DmxSubUniOffset] = static_cast<std::uint8_t>(portAddress & 0xFF);
  packet[DmxNetOffset] = NetOf(portAddress);
  // The only big-endian field of ArtDmx.
  WriteBigEndian16(bytes, DmxLengthOffset, DmxSlotCount);
  static_assert(DmxDataOffset + DmxSlotCount == ArtDmxSize);
  std::copy(slots.begin(), slots.end(), packet.begin() + DmxDataOffset);
  return packet;
}
