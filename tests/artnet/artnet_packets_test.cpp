// SPDX-License-Identifier: MIT
// The Art-Net packets byte for byte, and the reading of polls and of nodes' replies.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "artnet/artnet_packets.h"
#include "tests/support/case_name.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// "Art-Net" and its zero.
const TBytes ID = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00};

// In storage of exactly its size (a copy allocates no more), so that AddressSanitizer sees a
// read past its end.
TBytes WithID(std::initializer_list<std::uint8_t> rest) {
  TBytes bytes = ID;
  bytes.insert(bytes.end(), rest);
  // Inserting can leave spare capacity behind `bytes`, so returning `bytes` itself could let a
  // read past the end land in owned memory and go unnoticed; the range copy avoids that.
  return TBytes(bytes.begin(), bytes.end());
}

// Writes the values one after another from `offset` and never grows the vector; `at` throws
// `std::out_of_range` if a case writes past the end, so the test fails instead of quietly
// lengthening the datagram.
void Put(TBytes& bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
  for (const std::uint8_t value : values) bytes.at(offset++) = value;
}

// Copies the parsed output ports into a vector so that a single `EXPECT_EQ` can compare them, in
// order, against a list.
std::vector<TPortAddress> Ports(const TArtPollReply& reply) {
  return {reply.OutputPorts().begin(), reply.OutputPorts().end()};
}

struct TTextCase {
  TPortAddress PortAddress;
  const char* Text;
};

TEST(PortAddressTextTest, ShowsNetSubNetAndUniverseInDecimal) {
  const TTextCase cases[] = {
      {0x0000, "0:0:0"}, {0x0001, "0:0:1"},  {0x0010, "0:1:0"},
      {0x0100, "1:0:0"}, {0x1234, "18:3:4"}, {0x7FFF, "127:15:15"},
  };
  // The text splits the 15-bit Port-Address into Net (bits 8–14), Sub-Net (bits 4–7) and Universe
  // (bits 0–3). For example, 0x1234 gives Net 0x12 = 18, Sub-Net 3 and Universe 4, so "18:3:4";
  // 0x7FFF gives "127:15:15".
  for (const TTextCase& c : cases) EXPECT_EQ(PortAddressText(c.PortAddress), c.Text);
}

struct TOpCodeCase {
  const char* Name;
  TBytes Datagram;
  std::optional<std::uint16_t> Expected;
};

TEST(ArtNetOpCodeTest, ReadsTheLittleEndianOpCodeAfterTheID) {
  const TOpCodeCase cases[] = {
      {"Empty", {}, std::nullopt},
      {"NineBytes", WithID({0x00}), std::nullopt},
      {"TenBytesOfArtDmx", WithID({0x00, 0x50}), 0x5000},
      {"LowByteFirst", WithID({0x34, 0x12, 0xFF}), 0x1234},
      {"WrongID", {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x78, 0x00, 0x00, 0x20}, std::nullopt},
      {"NoZeroAfterID", {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x20, 0x00, 0x20}, std::nullopt},
  };
  // The op code is read only when at least ten bytes are present and the eight-byte ID, including
  // its zero, matches. Bytes 8 and 9 are read low byte first, so {0x34, 0x12} gives 0x1234, and
  // any bytes after them are ignored.
  for (const TOpCodeCase& c : cases) EXPECT_EQ(ArtNetOpCode(c.Datagram), c.Expected) << c.Name;
}

TEST(ArtPollTest, EveryByteOfThePoll) {
  // Unlike the op code, the protocol version goes high byte first, so version 14 is 0x00, 0x0E.
  const TArtPollBytes expected = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00,  // ID
                                  0x00, 0x20,  // OpCode 0x2000, low byte first
                                  0x00, 0x0E,  // protocol version 14
                                  0x02,        // Flags: reply whenever conditions change
                                  0x00};       // DiagPriority
  EXPECT_EQ(BuildArtPoll(), expected);
}

TEST(ArtPollTest, KelvanesOwnPollIsAccepted) {
  const TArtPollBytes poll = BuildArtPoll();
  // What `BuildArtPoll` produces must parse back, with its Flags byte unchanged.
  const std::optional<TArtPoll> parsed = ParseArtPoll(poll);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Flags, 0x02);
}

struct TPollCase {
  const char* Name;
  TBytes Datagram;
  std::optional<std::uint8_t> Flags;
};

// A poll needs at least 14 bytes and the op code 0x2000 read low byte first; swapped bytes give
// 0x0020 and are refused. The version is read high byte first and must be at least 14, so 0x000D
// is refused and 0x0100 (256) is accepted. In the 22-byte case, the trailing bytes leave Flags at
// byte 12 as it is.
const TPollCase PollCases[] = {
    {"Good14Bytes", WithID({0x00, 0x20, 0x00, 0x0E, 0x06, 0x00}), 0x06},
    {"Good22Bytes",
     WithID({0x00, 0x20, 0x00, 0x0E, 0x02, 0x10, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}),
     0x02},
    {"ProtocolVersion13Refused", WithID({0x00, 0x20, 0x00, 0x0D, 0x02, 0x00}), std::nullopt},
    {"ProtocolVersion256Accepted", WithID({0x00, 0x20, 0x01, 0x00, 0x02, 0x00}), 0x02},
    {"WrongID",
     {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x78, 0x00, 0x00, 0x20, 0x00, 0x0E, 0x02, 0x00},
     std::nullopt},
    {"ArtDmxOpCode", WithID({0x00, 0x50, 0x00, 0x0E, 0x02, 0x00}), std::nullopt},
    {"OpCodeBytesSwapped", WithID({0x20, 0x00, 0x00, 0x0E, 0x02, 0x00}), std::nullopt},
    {"ThirteenBytes", WithID({0x00, 0x20, 0x00, 0x0E, 0x02}), std::nullopt},
};

class ArtPollParseTest : public ::testing::TestWithParam<TPollCase> {};

// Each datagram is held in storage of exactly its size, so an overread is caught.
TEST_P(ArtPollParseTest, AcceptsOnlyAWellFormedPollOfVersion14OrLater) {
  const std::optional<TArtPoll> parsed = ParseArtPoll(GetParam().Datagram);
  // Reducing the result to an optional Flags value lets one comparison check both whether the poll
  // was accepted and which flags it carried.
  const std::optional<std::uint8_t> flags =
      parsed ? std::optional<std::uint8_t>(parsed->Flags) : std::nullopt;
  EXPECT_EQ(flags, GetParam().Flags);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, ArtPollParseTest, ::testing::ValuesIn(PollCases), TCaseName());

// Names a run of expected bytes at an offset, so that a failure message says which field differs.
struct TFieldAt {
  const char* Name;
  std::size_t Offset;
  TBytes Bytes;
};

// The text then zeros to the field's size.
TBytes Text(const std::string& text, std::size_t size) {
  TBytes bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

struct TReplyCase {
  const char* Name;
  TArtPollReplyFields Fields;
  std::vector<TFieldAt> Expected;  // every byte not listed is zero
};

// The Port bytes 0x36, 0x19 are 0x1936 written low byte first. Port-Address 0x1234 splits into
// NetSwitch 0x12, SubSwitch 0x03 and the universe 0x04 in SwIn[0]. A true last field sets bit 7 of
// GoodInput[0], and PortTypes 0x40 marks one input port.
const TReplyCase ReplyCases[] = {
    {"SendingOn0x1234",
     {0xC0000201, 2, 7, "Bench", "Bench sender", "#0001 [0001] Ok", 0x1234, true},
     {
         {"ID", 0, {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00}},
         {"OpCode", 8, {0x00, 0x21}},
         {"IPAddress", 10, {0xC0, 0x00, 0x02, 0x01}},
         {"Port", 14, {0x36, 0x19}},
         {"VersInfo", 16, {0x02, 0x07}},
         {"NetSwitch", 18, {0x12}},
         {"SubSwitch", 19, {0x03}},
         {"Oem", 20, {0x00, 0xFF}},
         {"ShortName", 26, Text("Bench", 18)},
         {"LongName", 44, Text("Bench sender", 64)},
         {"NodeReport", 108, Text("#0001 [0001] Ok", 64)},
         {"NumPorts", 172, {0x00, 0x01}},
         {"PortTypes", 174, {0x40, 0x00, 0x00, 0x00}},
         {"GoodInput", 178, {0x80, 0x00, 0x00, 0x00}},
         {"GoodOutputA", 182, {0x00, 0x00, 0x00, 0x00}},
         {"SwIn", 186, {0x04, 0x00, 0x00, 0x00}},
         {"SwOut", 190, {0x00, 0x00, 0x00, 0x00}},
         {"Style", 200, {0x01}},
         {"MAC", 201, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
         {"BindIp", 207, {0xC0, 0x00, 0x02, 0x01}},
         {"BindIndex", 211, {0x01}},
         {"Status2", 212, {0x08}},
     }},
    {"IdleOnTheHighestPortAddress",
     {0x0A010203, 0, 0, "", "", "", 0x7FFF, false},
     {
         {"ID", 0, {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00}},
         {"OpCode", 8, {0x00, 0x21}},
         {"IPAddress", 10, {0x0A, 0x01, 0x02, 0x03}},
         {"Port", 14, {0x36, 0x19}},
         {"NetSwitch", 18, {0x7F}},
         {"SubSwitch", 19, {0x0F}},
         {"Oem", 20, {0x00, 0xFF}},
         {"NumPorts", 172, {0x00, 0x01}},
         {"PortTypes", 174, {0x40, 0x00, 0x00, 0x00}},
         {"GoodInput", 178, {0x00, 0x00, 0x00, 0x00}},
         {"SwIn", 186, {0x0F, 0x00, 0x00, 0x00}},
         {"Style", 200, {0x01}},
         {"BindIp", 207, {0x0A, 0x01, 0x02, 0x03}},
         {"BindIndex", 211, {0x01}},
         {"Status2", 212, {0x08}},
     }},
};

class ArtPollReplyTest : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(ArtPollReplyTest, EveryByteOfTheReply) {
  const TArtPollReplyBytes reply = BuildArtPollReply(GetParam().Fields);
  static_assert(sizeof(reply) == 239);
  // Marks every byte that an expectation covers; `at` throws if an expectation runs beyond the 239
  // bytes.
  std::array<bool, 239> listed{};
  for (const TFieldAt& field : GetParam().Expected) {
    for (std::size_t i = 0; i < field.Bytes.size(); ++i) {
      EXPECT_EQ(reply.at(field.Offset + i), field.Bytes[i])
          << field.Name << ": byte " << i << " at offset " << field.Offset + i;
      listed.at(field.Offset + i) = true;
    }
  }
  // Every byte that no expectation covered must be zero, so a stray write anywhere in the reply is
  // caught.
  for (std::size_t offset = 0; offset < reply.size(); ++offset) {
    if (!listed[offset]) {
      EXPECT_EQ(reply[offset], 0) << "offset " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, ArtPollReplyTest, ::testing::ValuesIn(ReplyCases), TCaseName());

// Kelvane's own reply comes back to it: it lists an input, so no node to send to.
TEST(ArtPollReplyRoundTripTest, KelvanesOwnReplyListsNoOutputPort) {
  // This reply lists a single port, which is marked in PortTypes as an input only; the parser's
  // output list includes only ports with bit 7 set, so it comes back empty.
  const TArtPollReplyFields fields{0xC0000201, 1, 0, "Bench", "", "", 0x0001, true};
  const std::optional<TArtPollReply> parsed = ParseArtPollReply(BuildArtPollReply(fields));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->IPAddress, 0xC0000201u);
  EXPECT_EQ(parsed->ShortName, "Bench");
  EXPECT_EQ(parsed->BindIndex, 1);
  EXPECT_TRUE(parsed->OutputPorts().empty());
}

// `Field` selects which text member of `TArtPollReplyFields` to fill, and `Offset` and `Size` give
// where that text lands in the reply. At most Size − 1 bytes are kept so that a zero remains. For
// example, 16 'a' followed by a two-byte character would end at byte 18, past the 17 allowed, so
// only the 16 are kept.
struct TNameCase {
  const char* Name;
  std::string TArtPollReplyFields::*Field;
  std::size_t Offset;
  std::size_t Size;
  std::string Text;
  std::size_t ExpectedLength;
};

const TNameCase NameCases[] = {
    {"ShortNameExactly17", &TArtPollReplyFields::ShortName, 26, 18, std::string(17, 'a'), 17},
    {"ShortNameAscii18", &TArtPollReplyFields::ShortName, 26, 18, std::string(18, 'a'), 17},
    {"ShortNameTwoByteAcrossTheEnd", &TArtPollReplyFields::ShortName, 26, 18,
     std::string(16, 'a') + "\xC3\xA9", 16},
    {"ShortNameFourByteAcrossTheEnd", &TArtPollReplyFields::ShortName, 26, 18,
     std::string(14, 'a') + "\xF0\x9F\x92\xA1", 14},
    {"ShortNameTwoByteFitting", &TArtPollReplyFields::ShortName, 26, 18,
     std::string(15, 'a') + "\xC3\xA9" + "b", 17},
    {"LongNameExactly63", &TArtPollReplyFields::LongName, 44, 64, std::string(63, 'a'), 63},
    {"LongNameAscii64", &TArtPollReplyFields::LongName, 44, 64, std::string(64, 'a'), 63},
    {"LongNameThreeByteAcrossTheEnd", &TArtPollReplyFields::LongName, 44, 64,
     std::string(61, 'a') + "\xE2\x82\xAC" + "b", 61},
    {"NodeReportAscii100", &TArtPollReplyFields::NodeReport, 108, 64, std::string(100, 'r'), 63},
    {"NodeReportTwoByteAcrossTheEnd", &TArtPollReplyFields::NodeReport, 108, 64,
     std::string(62, 'r') + "\xC3\xA9", 62},
};

class ArtPollReplyNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(ArtPollReplyNameTest, TextIsCutToWholeCharactersBeforeItsZero) {
  const TNameCase& c = GetParam();
  TArtPollReplyFields fields;
  // Assigns through the member pointer; every other field keeps its default value.
  fields.*c.Field = c.Text;
  const TArtPollReplyBytes reply = BuildArtPollReply(fields);
  for (std::size_t i = 0; i < c.Size; ++i) {
    const std::uint8_t expected = i < c.ExpectedLength ? static_cast<std::uint8_t>(c.Text[i]) : 0;
    EXPECT_EQ(reply[c.Offset + i], expected) << "text byte " << i;
  }
  // The next field (a name or NumPortsHi) is left as it was.
  EXPECT_EQ(reply[c.Offset + c.Size], 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, ArtPollReplyNameTest, ::testing::ValuesIn(NameCases), TCaseName());

// A four-port node at 10.0.0.7, written out byte by byte. Net 5 and Sub-Net 7 come with stray
// high bits; port 1 outputs DMX, port 2 only inputs, port 3 does both (its SwOut has stray high
// bits), port 4 does neither.
TBytes NodeReply() {
  // Port addresses come from the low seven bits of Net, the low four bits of Sub-Net and the low
  // four bits of SwOut. For example, 0x85 → 5 and 0xA7 → 7; port 1's SwOut 0x01 gives 0x0571, and
  // port 3's SwOut 0xF3 gives 0x0573.
  TBytes reply(239, 0);
  Put(reply, 0, {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00});          // ID
  Put(reply, 8, {0x00, 0x21});                                              // OpCode 0x2100
  Put(reply, 10, {0x0A, 0x00, 0x00, 0x07});                                 // IP address
  Put(reply, 14, {0x36, 0x19});                                             // Port
  Put(reply, 18, {0x85, 0xA7});                                             // NetSwitch, SubSwitch
  Put(reply, 26, {'R', 'a', 'c', 'k', ' ', '4'});                           // ShortName
  Put(reply, 44, {'D', 'i', 'm', 'm', 'e', 'r', ' ', 'r', 'a', 'c', 'k'});  // LongName
  Put(reply, 172, {0x00, 0x04});                                            // NumPorts
  Put(reply, 174, {0x80, 0x40, 0xC0, 0x05});                                // PortTypes
  Put(reply, 186, {0x09, 0x0A, 0x0B, 0x0C});                                // SwIn
  Put(reply, 190, {0x01, 0x02, 0xF3, 0x04});                                // SwOut
  Put(reply, 207, {0x0A, 0x00, 0x00, 0x07});                                // BindIp
  Put(reply, 211, {0x03});                                                  // BindIndex
  Put(reply, 212, {0x08});                                                  // Status2
  return reply;
}

TEST(ArtPollReplyParseTest, ReadsTheNodesAddressNameAndBindIndex) {
  const std::optional<TArtPollReply> parsed = ParseArtPollReply(NodeReply());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->IPAddress, 0x0A000007u);
  EXPECT_EQ(parsed->ShortName, "Rack 4");
  EXPECT_EQ(parsed->BindIndex, 3);
  EXPECT_EQ(Ports(*parsed), (std::vector<TPortAddress>{0x0571, 0x0573}));
}

TEST(ArtPollReplyParseTest, AShortNameWithoutItsZeroIsReadToTheFieldsEnd) {
  TBytes reply = NodeReply();
  // The 18 letters fill the whole field with no zero; the name stops at the field's end and does
  // not run on into LongName's "Dimmer rack" at offset 44.
  Put(reply, 26,
      {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'});
  const std::optional<TArtPollReply> parsed = ParseArtPollReply(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->ShortName, "ABCDEFGHIJKLMNOPQR");
}

// An Art-Net 3 node stops at the MAC address.
TEST(ArtPollReplyParseTest, AReplyOf207BytesHasBindIndexZero) {
  const TBytes full = NodeReply();
  // The 207 bytes end just after the MAC (201 + 6), so BindIp and BindIndex are absent and
  // BindIndex reads as 0.
  const TBytes reply(full.begin(), full.begin() + 207);
  const std::optional<TArtPollReply> parsed = ParseArtPollReply(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->BindIndex, 0);
  EXPECT_EQ(parsed->IPAddress, 0x0A000007u);
  EXPECT_EQ(Ports(*parsed), (std::vector<TPortAddress>{0x0571, 0x0573}));
}

// Every prefix is held in storage of exactly its length, so the address sanitizer catches any
// read past the datagram.
TEST(ArtPollReplyParseTest, NeverReadsPastTheDatagram) {
  const TBytes full = NodeReply();
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const TBytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const std::optional<TArtPollReply> parsed = ParseArtPollReply(prefix);
    if (length < 207) {
      EXPECT_FALSE(parsed.has_value()) << length << " bytes";
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << length << " bytes";
    // Lengths 207 to 211 leave out byte 211, so BindIndex stays 0; from 212 bytes onward it reads
    // 3.
    EXPECT_EQ(parsed->BindIndex, length >= 212 ? 3 : 0) << length << " bytes";
    EXPECT_EQ(Ports(*parsed), (std::vector<TPortAddress>{0x0571, 0x0573})) << length << " bytes";
  }
}

struct TOutputCase {
  const char* Name;
  void (*Change)(TBytes&);
  std::vector<TPortAddress> Expected;
};

const TOutputCase OutputCases[] = {
    {"OutputPortsOnly", [](TBytes&) {}, {0x0571, 0x0573}},
    // Where a fifth port's type and SwOut would be lie GoodInput[0] and AcnPriority.
    {"SevenPortsReadAsFour",
     [](TBytes& r) {
       // NumPorts says 7, but only four ports are read. Writing five type bytes also sets byte
       // 178, and byte 194 is where a fifth SwOut would be; neither produces a 0x0576.
       Put(r, 173, {0x07});
       Put(r, 174, {0x80, 0x80, 0x80, 0x80, 0x80});
       Put(r, 194, {0x06});
     },
     {0x0571, 0x0572, 0x0573, 0x0574}},
    {"NumPortsHiIgnored",
     [](TBytes& r) {
       // NumPortsHi is set to 1 but ignored, so the count is 1 and only port 1 is listed.
       Put(r, 172, {0x01, 0x01});
     },
     {0x0571}},
    {"PortsBeyondNumPortsIgnored", [](TBytes& r) { Put(r, 173, {0x02}); }, {0x0571}},
    {"NoPorts", [](TBytes& r) { Put(r, 173, {0x00}); }, {}},
    {"DuplicatesListedOnce",
     [](TBytes& r) {
       Put(r, 174, {0x80, 0x80, 0x80, 0x80});
       // Port 3's SwOut 0x11 keeps only its low nibble, 1, which repeats port 1's 0x0571, and port
       // 4 repeats port 2's 0x0572. Each address appears once, in the order it was first seen.
       Put(r, 190, {0x01, 0x02, 0x11, 0x02});
     },
     {0x0571, 0x0572}},
    // The protocol bits: 1 MIDI, 2 Avab, 5 Art-Net, 6 DALI, 0x3F whatever comes next.
    {"OnlyDmx512OutputsTakeFrames",
     [](TBytes& r) {
       // Any nonzero protocol bits in the low six bits take a port out of the list, even with bit
       // 7 set; only port 4's 0x80 with SwOut 4 remains, giving 0x0574.
       Put(r, 174, {0x81, 0x86, 0xBF, 0x80});
       Put(r, 190, {0x01, 0x02, 0x03, 0x04});
     },
     {0x0574}},
    {"HighestNetAndSubNet",
     [](TBytes& r) {
       // Net 0x7F and Sub-Net 0x0F are the largest values, so ports 1 and 3 give 0x7FF1 and
       // 0x7FF3.
       Put(r, 18, {0x7F, 0x0F});
     },
     {0x7FF1, 0x7FF3}},
};

class ArtPollReplyOutputTest : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(ArtPollReplyOutputTest, ListsTheOutputPortsInPortOrder) {
  TBytes reply = NodeReply();
  GetParam().Change(reply);
  const std::optional<TArtPollReply> parsed = ParseArtPollReply(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(Ports(*parsed), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Ports, ArtPollReplyOutputTest, ::testing::ValuesIn(OutputCases),
                         TCaseName());

struct TMalformedCase {
  const char* Name;
  void (*Change)(TBytes&);
};

// The reply is at least 207 bytes, so a reply cut to 206 is refused, as is the poll op code 0x2000
// in place of 0x2100.
const TMalformedCase MalformedCases[] = {
    {"Empty", [](TBytes& r) { r.clear(); }},
    {"NineBytes", [](TBytes& r) { r.resize(9); }},
    {"WrongID", [](TBytes& r) { Put(r, 6, {'x'}); }},  // "Art-Nex"
    {"ArtPollOpCode",
     [](TBytes& r) {
       Put(r, 8, {0x00, 0x20});
     }},
    {"OpCodeBytesSwapped",
     [](TBytes& r) {
       Put(r, 8, {0x21, 0x00});
     }},
    {"OneByteShort", [](TBytes& r) { r.resize(206); }},
};

class ArtPollReplyMalformedTest : public ::testing::TestWithParam<TMalformedCase> {};

TEST_P(ArtPollReplyMalformedTest, IsRefused) {
  TBytes reply = NodeReply();
  GetParam().Change(reply);
  // Asks the vector to drop spare capacity so that, like the other datagrams, it sits in storage
  // close to its size.
  reply.shrink_to_fit();
  EXPECT_FALSE(ParseArtPollReply(reply).has_value());
}

INSTANTIATE_TEST_SUITE_P(Datagrams, ArtPollReplyMalformedTest, ::testing::ValuesIn(MalformedCases),
                         TCaseName());

// After the version and the sequence, a zero Physical byte follows. SubUni is the Port-Address's
// low byte and Net its high byte, so 0x1234 gives 0x34 and then 0x12. The length 0x0200 (512) goes
// high byte first.
struct TDmxCase {
  const char* Name;
  std::uint8_t Sequence;
  TPortAddress PortAddress;
  std::array<std::uint8_t, 8> Bytes10To17;
};

const TDmxCase DmxCases[] = {
    // ProtVerHi, ProtVerLo, Sequence, Physical, SubUni, Net, Length (big-endian).
    {"PortAddress1Sequence1", 1, 0x0001, {0x00, 0x0E, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00}},
    {"PortAddress0x1234Unsequenced", 0, 0x1234, {0x00, 0x0E, 0x00, 0x00, 0x34, 0x12, 0x02, 0x00}},
    {"HighestPortAddressSequence255",
     255,
     0x7FFF,
     {0x00, 0x0E, 0xFF, 0x00, 0xFF, 0x7F, 0x02, 0x00}},
};

class ArtDmxTest : public ::testing::TestWithParam<TDmxCase> {};

TEST_P(ArtDmxTest, HeaderThenTheSlotsInOrder) {
  std::array<std::uint8_t, 512> slots;
  // The values change from slot to slot, so a shifted or reversed copy shows up. Slot 1 holds 3,
  // and slot 512 holds (511 × 7 + 3) mod 256 = 3580 − 3328 = 252 = 0xFC.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const TArtDmxBytes packet = BuildArtDmx(GetParam().Sequence, GetParam().PortAddress, slots);
  static_assert(sizeof(packet) == 530);

  const std::array<std::uint8_t, 10> header = {0x41, 0x72, 0x74, 0x2D, 0x4E,
                                               0x65, 0x74, 0x00, 0x00, 0x50};
  for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(packet[i], header[i]) << "byte " << i;
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(packet[10 + i], GetParam().Bytes10To17[i]) << "byte " << 10 + i;
  }
  EXPECT_EQ(packet[18], 0x03);   // slot 1
  EXPECT_EQ(packet[529], 0xFC);  // slot 512
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(packet[18 + i], slots[i]) << "slot " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, ArtDmxTest, ::testing::ValuesIn(DmxCases), TCaseName());

}  // namespace
