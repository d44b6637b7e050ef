// SPDX-License-Identifier: MIT
// The Art-Net 4 packets Kelvane sends and reads: ArtPoll, ArtPollReply and ArtDmx. Built whole
// into fixed arrays; read by length from untrusted datagrams, never past their end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Art-Net's one UDP port, both ways.
inline constexpr std::uint16_t ArtNetPort = 6454;
inline constexpr std::uint16_t OpPoll = 0x2000;
inline constexpr std::uint16_t OpPollReply = 0x2100;
inline constexpr std::uint16_t OpDmx = 0x5000;
// The protocol version Kelvane speaks; older peers are not answered.
inline constexpr std::uint8_t ArtNetProtocolVersion = 14;

// 15 bits: Net (7) << 8 | Sub-Net (4) << 4 | Universe (4).
using TPortAddress = std::uint16_t;
inline constexpr TPortAddress HighestPortAddress = 0x7FFF;

inline constexpr std::size_t ArtPollSize = 14;
inline constexpr std::size_t ArtPollReplySize = 239;
inline constexpr std::size_t ArtDmxSize = 18 + 512;
// Nodes of Art-Net 3 and earlier send shorter replies; this much holds every field Kelvane reads
// but the bind index.
inline constexpr std::size_t ArtPollReplyMinimumSize = 207;

using TArtPollBytes = std::array<std::uint8_t, ArtPollSize>;
using TArtPollReplyBytes = std::array<std::uint8_t, ArtPollReplySize>;
using TArtDmxBytes = std::array<std::uint8_t, ArtDmxSize>;

// "Net:Sub-Net:Universe" in decimal, as nodes show a Port-Address, such as "0:0:1".
std::string PortAddressText(TPortAddress portAddress);

// The OpCode of an Art-Net packet; none for a datagram shorter than 10 bytes or without the
// "Art-Net" identifier.
std::optional<std::uint16_t> ArtNetOpCode(std::span<const std::uint8_t> datagram);
// Writes what begins most packets: the ID, the OpCode (little-endian), the protocol version.
void WriteArtNetHeader(std::span<std::uint8_t> packet, std::uint16_t opCode);

// A poll that asks every node for an ArtPollReply, and for another whenever its state changes.
TArtPollBytes BuildArtPoll();

// A poll Kelvane answers: a well-formed ArtPoll of protocol version 14 or later.
struct TArtPoll {
  std::uint8_t Flags = 0;
};
std::optional<TArtPoll> ParseArtPoll(std::span<const std::uint8_t> datagram);

// What Kelvane says of itself in its ArtPollReply: a controller with one input port, the
// Port-Address it sends (Art-Net's "input" is data put onto the network).
struct TArtPollReplyFields {
  std::uint32_t IPAddress = 0;  // host order; goes out as the four bytes of the dotted form
  std::uint8_t VersionHigh = 0;
  std::uint8_t VersionLow = 0;
  std::string ShortName;   // at most 17 bytes are sent, then a zero
  std::string LongName;    // at most 63 bytes are sent, then a zero
  std::string NodeReport;  // at most 63 bytes are sent, then a zero
  TPortAddress PortAddress = 0;
  bool Sending = false;  // the input port's data is flowing
};
TArtPollReplyBytes BuildArtPollReply(const TArtPollReplyFields& fields);

// What a node's reply says: the address and name it gives itself, its bind index (0 when the
// reply is too short to carry one), and the Port-Addresses of its output ports (the ports that
// turn Art-Net into DMX), which are all that decide where Kelvane sends.
struct TArtPollReply {
  std::uint32_t IPAddress = 0;  // as the node states it; Kelvane sends to the datagram's source
  std::uint8_t BindIndex = 0;
  std::uint8_t OutputCount = 0;
  std::array<TPortAddress, 4> Outputs{};
  std::string ShortName;

  std::span<const TPortAddress> OutputPorts() const { return {Outputs.data(), OutputCount}; }
};
std::optional<TArtPollReply> ParseArtPollReply(std::span<const std::uint8_t> datagram);

// One DMX frame for the Port-Address: slots 1 to 512 (no start code). Sequence 0 means "not
// sequenced"; a stream counts 1 to 255 and on to 1.
TArtDmxBytes BuildArtDmx(std::uint8_t sequence, TPortAddress portAddress,
                         std::span<const std::uint8_t, 512> slots);
