// SPDX-License-Identifier: MIT
// The Art-Net 4 packets of RDM: ArtTodRequest, ArtTodControl and ArtRdm built whole; ArtTodData
// and ArtRdm read by length from untrusted datagrams, never past their end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "artnet/artnet_packets.h"
#include "rdm/rdm_packets.h"

inline constexpr std::uint16_t OpTodRequest = 0x8000;
inline constexpr std::uint16_t OpTodData = 0x8100;
inline constexpr std::uint16_t OpTodControl = 0x8200;
inline constexpr std::uint16_t OpRdm = 0x8300;

// Every RDM packet has 24 bytes before its own data: the ID, the OpCode, the protocol version,
// fillers and spares, then Net, a command and the low byte of the Port-Address at 21, 22, 23.
inline constexpr std::size_t ArtRdmHeaderSize = 24;
// ArtTodRequest carries room for 32 Port-Addresses; Kelvane asks for one.
inline constexpr std::size_t ArtTodRequestSize = ArtRdmHeaderSize + 32;
inline constexpr std::size_t ArtTodControlSize = ArtRdmHeaderSize;
// ArtTodData: the header, UidTotal, BlockCount and UidCount, then the UIDs, six bytes each.
inline constexpr std::size_t ArtTodDataHeaderSize = 28;
inline constexpr std::size_t ArtTodDataMaxUids = 200;

inline constexpr std::uint8_t ArtTodFull = 0x00;   // ArtTodData: the table (or a block of it)
inline constexpr std::uint8_t ArtTodNak = 0xFF;    // ArtTodData: no table to give
inline constexpr std::uint8_t ArtAtcFlush = 0x01;  // ArtTodControl: forget and discover again
inline constexpr std::uint8_t ArtRdmProcess = 0x00;

using TArtTodRequestBytes = std::array<std::uint8_t, ArtTodRequestSize>;
using TArtTodControlBytes = std::array<std::uint8_t, ArtTodControlSize>;

// Asks the nodes of the Port-Address for their table of devices (TodFull).
TArtTodRequestBytes BuildArtTodRequest(TPortAddress portAddress);
// Tells the nodes of the Port-Address to forget their table and discover their devices again.
TArtTodControlBytes BuildArtTodFlush(TPortAddress portAddress);
// An RDM request (its bytes from the 0xCC start code through the checksum) for a device behind
// the Port-Address: carried without its start code. None unless the bytes begin with 0xCC and
// hold no more than an RDM message can (257 bytes).
std::optional<std::vector<std::uint8_t>> BuildArtRdm(TPortAddress portAddress,
                                                     std::span<const std::uint8_t> request);

// What a node's ArtTodData says: which of its ports (Port 1-4 of the bind index) and which
// Port-Address, whether it is a table or a refusal, and the UIDs of this block.
struct TArtTodData {
  std::uint8_t Port = 0;
  std::uint8_t BindIndex = 0;
  TPortAddress PortAddress = 0;
  std::uint8_t CommandResponse = ArtTodFull;
  std::uint16_t UidTotal = 0;
  std::uint8_t BlockCount = 0;
  std::vector<TRdmUid> Uids;
};
// None for anything shorter than its header, of another OpCode, with more than 200 UIDs, or
// with a UidCount that the datagram does not hold.
std::optional<TArtTodData> ParseArtTodData(std::span<const std::uint8_t> datagram);

// An ArtRdm as read: the Port-Address, the command, and the RDM message with its 0xCC start
// code put back (the bytes that the RDM parser reads).
struct TArtRdm {
  TPortAddress PortAddress = 0;
  std::uint8_t Command = ArtRdmProcess;
  std::vector<std::uint8_t> Rdm;
};
// None for anything shorter than the header and the RDM message's first two bytes, or of
// another OpCode. The message is taken as long as its own length field says, when the datagram
// holds that much (bytes after it are padding); a datagram that holds less gives what it holds,
// which the RDM parser then refuses.
std::optional<TArtRdm> ParseArtRdm(std::span<const std::uint8_t> datagram);
