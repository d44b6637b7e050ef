// SPDX-License-Identifier: MIT
// The start address as CH1 and CH2 for each of the seven board models, at the edges of each
// encoding: 1, around 256, and the model's highest address.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "main/board_models.h"
#include "tests/support/case_name.h"

namespace {

// Each case names a model by its exact name in BoardModels, a start address, and the CH1 and CH2
// values that EncodeAddress must return for it.
struct TAddressCase {
  std::string Name;
  std::string_view Model;
  int Address;
  int CH1;
  int CH2;
};

// The rows follow two rules. For the Quenta and Olbrin models, CH1 is the address mod 256 and CH2
// the quotient (510 gives 254 and 1). For the Tarvex models, CH1 plus CH2 equals the address minus
// one, with CH1 filled to 255 first (465 gives 255 + 209 = 464).
const TAddressCase AddressCases[] = {
    {"Q3_1", "Quenta Q3", 1, 1, 0},
    {"Q3_255", "Quenta Q3", 255, 255, 0},
    {"Q3_256", "Quenta Q3", 256, 0, 1},
    {"Q3_257", "Quenta Q3", 257, 1, 1},
    {"Q3_510", "Quenta Q3", 510, 254, 1},
    {"Q24_1", "Quenta Q24", 1, 1, 0},
    {"Q24_256", "Quenta Q24", 256, 0, 1},
    {"Q24_489", "Quenta Q24", 489, 233, 1},
    {"Q48_255", "Quenta Q48", 255, 255, 0},
    {"Q48_257", "Quenta Q48", 257, 1, 1},
    {"Q48_465", "Quenta Q48", 465, 209, 1},
    {"DMX36_1", "Olbrin DMX36", 1, 1, 0},
    {"DMX36_256", "Olbrin DMX36", 256, 0, 1},
    {"DMX36_477", "Olbrin DMX36", 477, 221, 1},
    {"DMX18_255", "Olbrin DMX18", 255, 255, 0},
    {"DMX18_257", "Olbrin DMX18", 257, 1, 1},
    {"DMX18_495", "Olbrin DMX18", 495, 239, 1},
    {"Tarvex48_1", "Tarvex 48", 1, 0, 0},
    {"Tarvex48_255", "Tarvex 48", 255, 254, 0},
    {"Tarvex48_256", "Tarvex 48", 256, 255, 0},
    {"Tarvex48_257", "Tarvex 48", 257, 255, 1},
    {"Tarvex48_465", "Tarvex 48", 465, 255, 209},
    {"Tarvex120_1", "Tarvex 120", 1, 0, 0},
    {"Tarvex120_256", "Tarvex 120", 256, 255, 0},
    {"Tarvex120_257", "Tarvex 120", 257, 255, 1},
    {"Tarvex120_393", "Tarvex 120", 393, 255, 137},
};

class EncodeAddressTest : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(EncodeAddressTest, GivesTheTwoSlotsOfTheAddress) {
  const TAddressCase& c = GetParam();
  // The model is looked up by exact name, so a misspelt Model fails at the ASSERT_NE rather than
  // encoding against another model.
  const auto model = std::find_if(BoardModels.begin(), BoardModels.end(),
                                  [&](const TBoardModel& m) { return m.Name == c.Model; });
  ASSERT_NE(model, BoardModels.end()) << c.Model;
  // This guards the table itself, since a row above the model's highest start address would test
  // an address the spin field never allows.
  ASSERT_LE(c.Address, model->HighestStartAddress());
  const TAddressChannels channels = EncodeAddress(*model, c.Address);
  EXPECT_EQ(channels.CH1, c.CH1);
  EXPECT_EQ(channels.CH2, c.CH2);
}

INSTANTIATE_TEST_SUITE_P(SevenModels, EncodeAddressTest, ::testing::ValuesIn(AddressCases),
                         TCaseName());

// Every model needs a row at exactly its HighestStartAddress, so adding a model or changing a
// limit without updating AddressCases fails here.
TEST(BoardModelsTest, EveryModelIsInTheTableAtItsHighestAddress) {
  for (const TBoardModel& model : BoardModels) {
    EXPECT_TRUE(std::any_of(std::begin(AddressCases), std::end(AddressCases),
                            [&](const TAddressCase& c) {
                              return c.Model == model.Name &&
                                     c.Address == model.HighestStartAddress();
                            }))
        << model.Name;
  }
}

}  // namespace
