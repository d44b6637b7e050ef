// SPDX-License-Identifier: MIT
// The board models that the tool can address, in the order of the board-type list.
#pragma once

#include <array>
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
