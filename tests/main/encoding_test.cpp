// SPDX-License-Identifier: MIT
// The start address encoded into CH1 and CH2 for every board model, and the address bounds.
#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

// BoardIndex is the model's row in the board list; the comments below show that 0 is Quenta Q3, 4
// is Tarvex 120 and 5 is Olbrin DMX36.
struct TEncodingCase {
  const char* Name;
  int BoardIndex;
  int Address;
  int CH1;
  int CH2;
};

// "HighLow" rows put the address mod 256 in CH1 and the quotient in CH2 (300 gives 44 and 1).
// "Sum" rows spread the address minus one with CH1 filled to 255 first (300 gives 255 + 44 = 299).
const TEncodingCase EncodingCases[] = {
    {"HighLow_Q3_1", 0, 1, 1, 0},
    {"HighLow_Q3_255", 0, 255, 255, 0},
    {"HighLow_Q24_256", 1, 256, 0, 1},
    {"HighLow_Q48_257", 2, 257, 1, 1},
    {"HighLow_Q3_510_Highest", 0, 510, 254, 1},
    {"HighLow_DMX18_393", 6, 393, 137, 1},
    {"HighLow_DMX36_300", 5, 300, 44, 1},
    {"Sum_Tarvex48_1", 3, 1, 0, 0},
    {"Sum_Tarvex120_100", 4, 100, 99, 0},
    {"Sum_Tarvex48_256", 3, 256, 255, 0},
    {"Sum_Tarvex120_257", 4, 257, 255, 1},
    {"Sum_Tarvex48_465_Highest", 3, 465, 255, 209},
    {"Sum_Tarvex120_393_Highest", 4, 393, 255, 137},
    {"Sum_Tarvex48_300", 3, 300, 255, 44},
};

class EncodingTest : public TMainFixture, public ::testing::WithParamInterface<TEncodingCase> {};

TEST_P(EncodingTest, SlotsAndLabelsCarryTheEncodedAddress) {
  const TEncodingCase& c = GetParam();
  ShowWith(c.BoardIndex, c.Address);
  EXPECT_EQ(form.StartAddress(), c.Address);
  // DMXBuffer index 1 holds CH1 and index 2 holds CH2, and the labels must show the same numbers.
  EXPECT_EQ(form.DMXBuffer()[1], c.CH1);
  EXPECT_EQ(form.DMXBuffer()[2], c.CH2);
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel1], "CH1: " + std::to_string(c.CH1));
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel2], "CH2: " + std::to_string(c.CH2));
  // No output has run, so the rest of the frame is untouched.
  for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{512}}) {
    EXPECT_EQ(form.DMXBuffer()[i], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, EncodingTest, ::testing::ValuesIn(EncodingCases),
                         TCaseName());

using BoardSwitchTest = TMainFixture;

// The spin field clamps a step of 600 from address 1 to the first model's highest address, 510.
TEST_F(BoardSwitchTest, ShowingTheWindowAppliesTheFirstModelsHighestAddress) {
  form.FormShow();
  EXPECT_EQ(controls.BoardIndex, 0);
  EXPECT_EQ(controls.Address.Maximum, 510);
  EXPECT_EQ(form.StartAddress(), 1);
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel1], "CH1: 1");
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel2], "CH2: 0");
  controls.UserStep(TSpinField::edAddress, 600);
  EXPECT_EQ(controls.Address.Value, 510);
  EXPECT_EQ(form.StartAddress(), 510);
}

// Because 470 is above Tarvex 120's highest address, lowering the maximum pulls the value down to
// 393, which the sum rule then encodes as 255 + 137 = 392.
TEST_F(BoardSwitchTest, ASmallerModelLowersTheAddressAndReencodes) {
  ShowWith(5, 470);           // Olbrin DMX36
  controls.UserPickBoard(4);  // Tarvex 120, highest 393
  EXPECT_EQ(controls.Address.Maximum, 393);
  EXPECT_EQ(controls.Address.Value, 393);
  EXPECT_EQ(form.StartAddress(), 393);
  EXPECT_EQ(form.DMXBuffer()[1], 255);
  EXPECT_EQ(form.DMXBuffer()[2], 137);
}

// Because 300 fits under Quenta Q3's maximum of 510, the value stays and only the encoding
// changes, from 255 and 44 to 44 and 1.
TEST_F(BoardSwitchTest, AnAddressWithinTheNewModelIsKeptAndReencoded) {
  ShowWith(4, 300);  // Tarvex 120
  EXPECT_EQ(form.DMXBuffer()[1], 255);
  EXPECT_EQ(form.DMXBuffer()[2], 44);
  controls.UserPickBoard(0);  // Quenta Q3
  EXPECT_EQ(controls.Address.Value, 300);
  EXPECT_EQ(controls.Address.Maximum, 510);
  EXPECT_EQ(form.DMXBuffer()[1], 44);
  EXPECT_EQ(form.DMXBuffer()[2], 1);
}

// With no model matched (index -1), the maximum and the slots keep their old values while the
// address moves to 250, but the labels are still redrawn from the buffer, which overwrites
// "stale". Selecting Quenta Q24 afterwards encodes 250 as 250 and 0.
TEST_F(BoardSwitchTest, TextNamingNoModelLeavesSlotsAndMaximumButRefreshesLabels) {
  ShowWith(4, 300);  // Tarvex 120: 255, 44
  controls.UserTypeBoardText("Tarvex 1");
  EXPECT_EQ(controls.BoardIndex, -1);
  EXPECT_EQ(controls.Address.Maximum, 393);
  controls.Captions[TCaptioned::laChannel1] = "stale";
  controls.UserStep(TSpinField::edAddress, -50);
  EXPECT_EQ(form.StartAddress(), 250);
  EXPECT_EQ(form.DMXBuffer()[1], 255);
  EXPECT_EQ(form.DMXBuffer()[2], 44);
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel1], "CH1: 255");
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel2], "CH2: 44");

  // Typing a model's exact name selects it again.
  controls.UserTypeBoardText("Quenta Q24");
  EXPECT_EQ(controls.BoardIndex, 1);
  EXPECT_EQ(controls.Address.Maximum, 489);
  EXPECT_EQ(form.DMXBuffer()[1], 250);
  EXPECT_EQ(form.DMXBuffer()[2], 0);
}

// The sender's levels copy the frame only while E1.31 is chosen. Before that its CH1 stays 0, and
// after DMX Pro is picked it keeps 45 while the buffer moves to 46.
TEST_F(BoardSwitchTest, TheSenderFollowsTheFrameOnlyWhileE131IsChosen) {
  ShowWith(0, 300);
  EXPECT_EQ(form.SACNSender()->Levels()[1], 0);  // a USB adapter leaves the sender alone
  form.mnE131Click();
  controls.UserStep(TSpinField::edAddress, 1);
  EXPECT_EQ(form.SACNSender()->Levels(), form.DMXBuffer());
  EXPECT_EQ(form.SACNSender()->Levels()[1], 45);
  form.mnDMXProClick();
  controls.UserStep(TSpinField::edAddress, 1);
  EXPECT_EQ(form.DMXBuffer()[1], 46);
  EXPECT_EQ(form.SACNSender()->Levels()[1], 45);
}

}  // namespace
