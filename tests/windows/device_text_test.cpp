// SPDX-License-Identifier: MIT
// The 8-bit device texts as the dongle list shows them: decoded through the system's ANSI code
// page on Windows (or wine). CTest runs this program under three code pages (1252, 932 and 65001,
// chosen by the locale) and names the one it expects in KELVANE_EXPECTED_ACP.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

unsigned ExpectedCodePage() {
  const char* expected = std::getenv("KELVANE_EXPECTED_ACP");
  return expected != nullptr ? static_cast<unsigned>(std::atoi(expected)) : 1252u;
}

struct TTextCase {
  const char* Name;
  unsigned CodePage;
  std::string Bytes;
  std::u16string Text;
};

// What the list shows for a text of each code page, and for bytes the code page cannot read
// (shown as some character each, never dropped as a whole).
const TTextCase TextCases[] = {
    {"Latin1252", 1252, "FT232R \xC9tude", u"FT232R \u00C9tude"},
    {"Euro1252", 1252, "DMX \x80", u"DMX \u20AC"},
    {"ShiftJisKanji", 932, "DMX\x93\xFA\x96\x7B", u"DMX\u65E5\u672C"},
    {"ShiftJisHalfwidthKatakana", 932, "\xB1\xB2", u"\uFF71\uFF72"},
    {"Utf8Accent", 65001, "Caf\xC3\xA9", u"Caf\u00E9"},
    {"Utf8InvalidBytes", 65001, "A\xFF\x81Z", u"A\uFFFD\uFFFDZ"},
};

class DeviceTextTest : public ::testing::TestWithParam<TTextCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), ExpectedCodePage()) << "the locale did not give the expected code page";
    if (GetParam().CodePage != GetACP())
      GTEST_SKIP() << "a text of code page " << GetParam().CodePage;
  }
};

TEST_P(DeviceTextTest, ShowsTheCharactersOfTheCodePage) {
  EXPECT_EQ(DecodeDeviceText(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Texts, DeviceTextTest, ::testing::ValuesIn(TextCases), TCaseName());

TEST(DeviceText, EveryByteOfCodePage1252DecodesToItsCharacter) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  std::string all;
  std::u16string characters;
  for (unsigned byte = 1; byte <= 0xFF; ++byte) {
    const char16_t character = Windows1252(byte);
    if (character == 0) continue;
    const std::string bytes(1, static_cast<char>(byte));
    EXPECT_EQ(DecodeDeviceText(bytes), std::u16string(1, character)) << Hex(byte);
    all += bytes;
    characters += character;
  }
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(DecodeDeviceText(all), characters);
}

// Whatever the code page, a text of any bytes shows as something: a byte that starts a sequence
// the code page cannot finish is not lost with the rest of the text.
TEST(DeviceText, AnyBytesShowAsSomeText) {
  for (const std::string& bytes : {std::string("A\x81Z"), std::string("A\xFF"),
                                   std::string("\x81\x81\x81"), std::string("\xE3\x81")}) {
    EXPECT_FALSE(DecodeDeviceText(bytes).empty()) << Hex(static_cast<unsigned char>(bytes.at(1)));
  }
  EXPECT_EQ(DecodeDeviceText(""), u"");
}

}  // namespace
