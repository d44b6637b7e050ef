// The 8-bit device texts through the system's ANSI code page, both ways, on Windows (or wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/support/case_name.h"
#include "usb/device_text.h"

namespace {

// Windows Latin-1 (code page 1252) where it differs from ISO Latin-1: the characters of 0x80 to
// 0x9F, 0 where the code page defines none. Every other byte is the character of its number.
constexpr std::array<char16_t, 32> Windows1252Upper = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// The character of a byte in code page 1252; 0 when it has none.
char16_t Windows1252(unsigned byte) {
  return byte >= 0x80 && byte < 0xA0 ? Windows1252Upper[byte - 0x80] : static_cast<char16_t>(byte);
}

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

class DeviceTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expectations are those of code page 1252, wine's and Western Windows' ANSI code page.
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI code page here is " << GetACP();
  }
};

TEST_F(DeviceTextTest, EveryByteTheCodePageMapsDecodesToItsCharacterAndEncodesBack) {
  std::string all;
  std::u16string characters;
  for (unsigned byte = 1; byte <= 0xFF; ++byte) {
    const char16_t character = Windows1252(byte);
    if (character == 0) continue;
    const std::string bytes(1, static_cast<char>(byte));
    EXPECT_EQ(DecodeDeviceText(bytes), std::u16string(1, character)) << Hex(byte);
    EXPECT_EQ(EncodeDeviceText(std::u16string(1, character)), bytes) << Hex(byte);
    all += bytes;
    characters += character;
  }
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(DecodeDeviceText(all), characters);
  EXPECT_EQ(EncodeDeviceText(characters), all);
}

// 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in code page 1252; Windows and wine decode
// them to the C1 controls of the same number. Whatever they become, a device listed with one of
// them must be opened by the same bytes.
TEST_F(DeviceTextTest, TheBytesWithoutACharacterComeBackUnchanged) {
  for (const unsigned byte : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
    const std::string bytes = {'A', static_cast<char>(byte), 'Z'};
    const std::u16string text = DecodeDeviceText(bytes);
    EXPECT_EQ(text.size(), 3u) << Hex(byte);
    EXPECT_EQ(EncodeDeviceText(text), bytes) << Hex(byte);
  }
}

TEST_F(DeviceTextTest, EmptyStaysEmpty) {
  EXPECT_EQ(DecodeDeviceText(""), u"");
  EXPECT_EQ(EncodeDeviceText(u""), "");
}

struct TUnmappedCase {
  const char* Name;
  std::u16string Text;
  std::string Bytes;
};

// Characters outside the code page become '?', even those a best-fit mapping would bend to a
// look-alike: a device is opened only by the bytes it was listed with.
const TUnmappedCase UnmappedCases[] = {
    {"CjkIdeograph", u"A\u4E2DB", "A?B"},
    {"LatinWithMacron", u"A\u0100B", "A?B"},
    {"MinusSign", u"1\u22122", "1?2"},
    {"FullwidthLetter", u"\uFF21", "?"},
    // One per UTF-16 unit, as on Linux.
    {"SurrogatePair", u"\U0001F3AD", "??"},
};

class DeviceTextUnmappedTest : public ::testing::TestWithParam<TUnmappedCase> {};

TEST_P(DeviceTextUnmappedTest, BecomesAQuestionMark) {
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(EncodeDeviceText(GetParam().Text), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(Characters, DeviceTextUnmappedTest, ::testing::ValuesIn(UnmappedCases),
                         TCaseName());

}  // namespace
