// SPDX-License-Identifier: MIT
// A row of boards of one model: Next Board steps the start address past the board's slots, as
// long as the next board fits; the slots label names the board's slots.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/board_models.h"
#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

constexpr std::size_t Slot1Offset = 126;

struct TNextCase {
  const char* Name;
  int Model;  // the row of the board-type list
  int Address;
  std::optional<int> Next;  // none: the button is disabled
  const char* Slots;
};

// At the edges of each encoding family: the last board that fits, and one address later.
const TNextCase NextCases[] = {
    {"OlbrinDMX36At1", 5, 1, 37, "Slots 1\u201336"},
    {"OlbrinDMX36At300", 5, 300, 336, "Slots 300\u2013335"},
    {"OlbrinDMX36LastThatFits", 5, 441, 477, "Slots 441\u2013476"},
    {"OlbrinDMX36OneLater", 5, 442, std::nullopt, "Slots 442\u2013477"},
    {"OlbrinDMX36At472", 5, 472, std::nullopt, "Slots 472\u2013507"},
    {"OlbrinDMX36AtItsHighest", 5, 477, std::nullopt, "Slots 477\u2013512"},
    {"QuentaQ3LastThatFits", 0, 507, 510, "Slots 507\u2013509"},
    {"QuentaQ3OneLater", 0, 508, std::nullopt, "Slots 508\u2013510"},
    {"Tarvex120At1", 4, 1, 121, "Slots 1\u2013120"},
    {"Tarvex120LastThatFits", 4, 273, 393, "Slots 273\u2013392"},
    {"Tarvex120OneLater", 4, 274, std::nullopt, "Slots 274\u2013393"},
    {"Tarvex48LastThatFits", 3, 417, 465, "Slots 417\u2013464"},
    {"Tarvex48OneLater", 3, 418, std::nullopt, "Slots 418\u2013465"},
};

class NextBoardTest : public TMainFixture, public ::testing::WithParamInterface<TNextCase> {};

TEST_P(NextBoardTest, StepsToTheNextBoardWhileItFits) {
  const TNextCase& c = GetParam();
  ShowWith(c.Model, c.Address);
  EXPECT_EQ(controls.Captions[TCaptioned::laSlots], c.Slots);
  EXPECT_EQ(controls.Enabled[TControl::btNextBoard], c.Next.has_value());
  if (!c.Next) return;
  form.btNextBoardClick();
  EXPECT_EQ(controls.Address.Value, *c.Next);
  EXPECT_EQ(form.StartAddress(), *c.Next);
  const TAddressChannels channels =
      EncodeAddress(BoardModels[static_cast<std::size_t>(c.Model)], *c.Next);
  EXPECT_EQ(form.DMXBuffer()[1], channels.CH1);
  EXPECT_EQ(form.DMXBuffer()[2], channels.CH2);
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel1], "CH1: " + std::to_string(channels.CH1));
  EXPECT_EQ(
      controls.Captions[TCaptioned::laSlots],
      "Slots " + std::to_string(*c.Next) + "\u2013" +
          std::to_string(*c.Next + BoardModels[static_cast<std::size_t>(c.Model)].Channels - 1));
}

INSTANTIATE_TEST_SUITE_P(Rows, NextBoardTest, ::testing::ValuesIn(NextCases), TCaseName());

// A model of more channels lowers the address to its highest: no next board fits then.
TEST_F(NextBoardTest, AModelChangeThatLowersTheAddressDisablesIt) {
  ShowWith(0, 500);  // Quenta Q3
  EXPECT_TRUE(controls.Enabled[TControl::btNextBoard]);
  controls.UserPickBoard(4);  // Tarvex 120: highest 393
  EXPECT_EQ(controls.Address.Value, 393);
  EXPECT_FALSE(controls.Enabled[TControl::btNextBoard]);
  EXPECT_EQ(controls.Captions[TCaptioned::laSlots], "Slots 393\u2013512");
  controls.UserTypeBoardText("no such board");
  EXPECT_FALSE(controls.Enabled[TControl::btNextBoard]);
  EXPECT_EQ(controls.Captions[TCaptioned::laSlots], "");
}

// While E1.31 streams, the next packet carries the next board's address; nothing restarts.
TEST_F(NextBoardTest, WhileE131StreamsTheNextPacketCarriesTheNextBoard) {
  ShowWith(5, 300);  // Olbrin DMX36: CH1 44, CH2 1
  form.mnE131Click();
  form.btE131PortClick();
  timer.Advance(20);
  form.btNextBoardClick();  // 336: CH1 80, CH2 1
  EXPECT_TRUE(form.E131OutputEnabled());
  timer.Advance(30);
  ASSERT_EQ(udp.Sent.size(), 2u);
  EXPECT_EQ(udp.Sent.at(1).At, 50);
  EXPECT_EQ(udp.Sent.at(0).Bytes[Slot1Offset], 44);
  EXPECT_EQ(udp.Sent.at(1).Bytes[Slot1Offset], 80);
  EXPECT_EQ(udp.Sent.at(1).Bytes[Slot1Offset + 1], 1);
  EXPECT_EQ(udp.Activations, 1);
}

}  // namespace
