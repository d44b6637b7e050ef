// SPDX-License-Identifier: MIT
// A framed widget's message, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "usb/pro_message.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

TEST(ProMessageTest, TheClosingMessageIsLabelFiveWithNoPayload) {
  // The expected bytes are a start byte 0x7E, the label, two length bytes, no payload and an end
  // byte 0xE7, so an empty payload gives five bytes.
  EXPECT_EQ(ProMessage(ProLabelEndOfStream, {}), (TBytes{0x7E, 0x05, 0x00, 0x00, 0xE7}));
}

TEST(ProMessageTest, AFrameIsLabelSixWithItsLengthLowByteFirst) {
  std::array<std::uint8_t, 513> frame{};
  frame[0] = 0x00;
  frame[1] = 0x2C;
  frame[512] = 0xFF;
  const TBytes message = ProMessage(ProLabelSendDMX, frame);
  // 513 payload bytes plus a four-byte header and one end byte make 518; 513 is 0x0201, so the
  // length goes as 01 then 02.
  ASSERT_EQ(message.size(), 518u);
  EXPECT_EQ(TBytes(message.begin(), message.begin() + 6),
            (TBytes{0x7E, 0x06, 0x01, 0x02, 0x00, 0x2C}));
  // Payload byte 512 lands after the four header bytes, at 516.
  EXPECT_EQ(message[516], 0xFF);
  EXPECT_EQ(message[517], 0xE7);
}

TEST(ProMessageTest, ALengthOfTwoHundredAndFiftySixCarriesIntoTheHighByte) {
  const std::vector<std::uint8_t> payload(256, 0x11);
  const TBytes message = ProMessage(0x0A, payload);
  // 256 is 0x0100: the low byte 00 goes first, then 01.
  EXPECT_EQ(TBytes(message.begin(), message.begin() + 4), (TBytes{0x7E, 0x0A, 0x00, 0x01}));
  EXPECT_EQ(message.size(), 261u);
  EXPECT_EQ(message.back(), 0xE7);
}

}  // namespace
