// SPDX-License-Identifier: MIT
// The board models that the tool can address, in the order of the board-type list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class TEncoding {
  HighLow,  // CH1 + 256 * CH2 = address
  Sum,      // CH1 + CH2 + 1 = address
};

struct TBoardModel {
  std::string_view Name;
  int Channels;
  TEncoding Encoding;

  // The board's last slot must not pass slot 512.
  constexpr int HighestStartAddress() const { return 513 - Channels; }
};

inline constexpr std::array<TBoardModel, 7> BoardModels = {{
    {"Quenta Q3", 3, TEncoding::HighLow},
    {"Quenta Q24", 24, TEncoding::HighLow},
    {"Quenta Q48", 48, TEncoding::HighLow},
    {"Tarvex 48", 48, TEncoding::Sum},
    {"Tarvex 120", 120, TEncoding::Sum},
    {"Olbrin DMX36", 36, TEncoding::HighLow},
    {"Olbrin DMX18", 18, TEncoding::HighLow},
}};

// What a board reads from the first two slots to take its start address.
struct TAddressChannels {
  std::uint8_t CH1;
  std::uint8_t CH2;
  bool operator==(const TAddressChannels&) const = default;
};

// The two slots that give a board of the model the start address, which runs from 1 to the
// model's HighestStartAddress.
constexpr TAddressChannels EncodeAddress(const TBoardModel& model, int address) {
  int ch1 = 0;
  int ch2 = 0;
  if (model.Encoding == TEncoding::HighLow) {
    ch1 = address < 256 ? address : address - 256;
    ch2 = address < 256 ? 0 : 1;
  } else {
    ch1 = address <= 256 ? address - 1 : 255;
    ch2 = address <= 256 ? 0 : address - 256;
  }
  return {static_cast<std::uint8_t>(ch1), static_cast<std::uint8_t>(ch2)};
}

// The start address of the next board of a row of boards of the model, each starting where the
// one before ends; none when that board would not fit before slot 512.
constexpr std::optional<int> NextBoardAddress(const TBoardModel& model, int address) {
  const int next = address + model.Channels;
  if (next > model.HighestStartAddress()) return std::nullopt;
  return next;
}
