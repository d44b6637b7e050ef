// SPDX-License-Identifier: MIT
// The Art-Net RDM packets byte for byte, and the reading of nodes' tables and answers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "artnet/artnet_rdm.h"
#include "tests/support/case_name.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes bytes;
  for (const TBytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  // In storage of exactly its size, so that AddressSanitizer sees a read past its end.
  return TBytes(bytes.begin(), bytes.end());
}

// "Art-Net" and its zero.
const TBytes ID = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00};

// GET DEVICE_INFO from the controller 7FF0:12345678 to the device 7FFE:00000001, transaction 5,
// from its start code through its checksum.
const TBytes GetDeviceInfo = {0xCC, 0x01, 0x18,                    // codes, length 24
                              0x7F, 0xFE, 0x00, 0x00, 0x00, 0x01,  // destination
                              0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // source
                              0x05, 0x01, 0x00, 0x00, 0x00,        // TN, port, count, sub
                              0x20, 0x00, 0x60, 0x00,              // GET, PID, PDL
                              0x05, 0x6C};                         // checksum
// The device's ACK with its 19 bytes of DEVICE_INFO.
const TBytes DeviceInfoAnswer = {0xCC, 0x01, 0x2B,                    // codes, length 43
                                 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // to the controller
                                 0x7F, 0xFE, 0x00, 0x00, 0x00, 0x01,  // from the device
                                 0x05, 0x00, 0x00, 0x00, 0x00,        // TN, ACK, count, sub
                                 0x21, 0x00, 0x60, 0x13,              // GET_RESPONSE, PID, PDL
                                 0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,  // data
                                 0x05, 0xAC};                                           // checksum

TEST(ArtTodRequestTest, EveryByteOfTheRequestForOnePortAddress) {
  const TBytes expected = Join({ID,
                                {0x00, 0x80,           // OpCode 0x8000, low byte first
                                 0x00, 0x0E,           // protocol version 14
                                 0x00, 0x00,           // fillers
                                 0, 0, 0, 0, 0, 0, 0,  // spares
                                 0x12,                 // Net
                                 0x00,                 // Command: TodFull
                                 0x01,                 // AdCount
                                 0x34},                // Address[0]: Sub-Net 3, Universe 4
                                TBytes(31, 0)});       // the rest of the 32 addresses
  const TArtTodRequestBytes built = BuildArtTodRequest(0x1234);
  EXPECT_EQ(TBytes(built.begin(), built.end()), expected);
  const TArtTodRequestBytes highest = BuildArtTodRequest(0x7FFF);
  EXPECT_EQ(highest[21], 0x7F);
  EXPECT_EQ(highest[24], 0xFF);
}

TEST(ArtTodControlTest, EveryByteOfTheFlush) {
  const TBytes expected = Join({ID,
                                {0x00, 0x82,           // OpCode 0x8200
                                 0x00, 0x0E,           // protocol version 14
                                 0x00, 0x00,           // fillers
                                 0, 0, 0, 0, 0, 0, 0,  // spares
                                 0x7F,                 // Net
                                 0x01,                 // Command: AtcFlush
                                 0xFF}});              // Address
  const TArtTodControlBytes built = BuildArtTodFlush(0x7FFF);
  EXPECT_EQ(TBytes(built.begin(), built.end()), expected);
  EXPECT_EQ(BuildArtTodFlush(0x0001)[21], 0x00);
  EXPECT_EQ(BuildArtTodFlush(0x0001)[23], 0x01);
}

TEST(ArtRdmTest, TheRequestGoesWithoutItsStartCode) {
  const TBytes expected = Join({ID,
                                {0x00, 0x83,           // OpCode 0x8300
                                 0x00, 0x0E,           // protocol version 14
                                 0x01,                 // RdmVer: E1.20
                                 0x00,                 // filler
                                 0, 0, 0, 0, 0, 0, 0,  // spares
                                 0x05,                 // Net
                                 0x00,                 // Command: ArProcess
                                 0x21},                // Address: Sub-Net 2, Universe 1
                                TBytes(GetDeviceInfo.begin() + 1, GetDeviceInfo.end())});
  EXPECT_EQ(BuildArtRdm(0x0521, GetDeviceInfo), expected);
  EXPECT_EQ(expected.size(), 24u + 25u);
}

TEST(ArtRdmTest, OnlyAnRdmMessageFromItsStartCodeGoes) {
  EXPECT_FALSE(BuildArtRdm(1, TBytes{}).has_value());
  EXPECT_FALSE(BuildArtRdm(1, TBytes{0xCC}).has_value());
  EXPECT_FALSE(BuildArtRdm(1, TBytes(GetDeviceInfo.begin() + 1, GetDeviceInfo.end())).has_value())
      << "no start code";
  TBytes longest(257, 0);
  longest[0] = 0xCC;
  const auto built = BuildArtRdm(1, longest);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->size(), 24u + 256u);
  longest.push_back(0);
  EXPECT_FALSE(BuildArtRdm(1, longest).has_value()) << "longer than any RDM message";
}

// A node's table of two devices on its port 2 (bind index 3), for Port-Address 0x0521: 2 of 202
// UIDs in all, block 1.
TBytes TodData() {
  return Join({ID, {0x00, 0x81,                          // OpCode 0x8100
                    0x00, 0x0E,                          // protocol version 14
                    0x01,                                // RdmVer
                    0x02,                                // Port
                    0,    0,    0,    0,    0,    0,     // spares
                    0x03,                                // BindIndex
                    0x05,                                // Net
                    0x00,                                // CommandResponse: TodFull
                    0x21,                                // Address
                    0x00, 0xCA,                          // UidTotal 202
                    0x01,                                // BlockCount
                    0x02,                                // UidCount
                    0x7F, 0xFE, 0x00, 0x00, 0x00, 0x01,  // 7FFE:00000001
                    0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF}});
}

TEST(ArtTodDataTest, ReadsThePortTheBlockAndEachUid) {
  const std::optional<TArtTodData> table = ParseArtTodData(TodData());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->Port, 2);
  EXPECT_EQ(table->BindIndex, 3);
  EXPECT_EQ(table->PortAddress, 0x0521);
  EXPECT_EQ(table->CommandResponse, ArtTodFull);
  EXPECT_EQ(table->UidTotal, 202);
  EXPECT_EQ(table->BlockCount, 1);
  EXPECT_EQ(table->Uids, (std::vector<TRdmUid>{{0x7FFE, 0x00000001}, {0x1234, 0xDEADBEEF}}));
}

// Every prefix is held in storage of exactly its length: no read past the datagram.
TEST(ArtTodDataTest, NeverReadsPastTheDatagram) {
  const TBytes full = TodData();
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const TBytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(ParseArtTodData(prefix).has_value(), length == full.size()) << length << " bytes";
  }
}

struct TTodCase {
  const char* Name;
  void (*Change)(TBytes&);
  std::optional<std::size_t> Uids;  // none: refused
};

const TTodCase TodCases[] = {
    {"AsSent", [](TBytes&) {}, 2},
    {"BytesAfterTheUidsIgnored", [](TBytes& d) { d.resize(d.size() + 7, 0xEE); }, 2},
    {"NoUids",
     [](TBytes& d) {
       d.resize(28);
       d[27] = 0;
     },
     0},
    {"UidCountSaysThreeHoldsTwo", [](TBytes& d) { d[27] = 3; }, std::nullopt},
    {"UidCountSaysTwoHoldsOneAndAHalf", [](TBytes& d) { d.resize(d.size() - 3); }, std::nullopt},
    {"TwoHundredUids",
     [](TBytes& d) {
       d.resize(28 + 200 * 6, 0x01);
       d[27] = 200;
     },
     200},
    {"TwoHundredAndOneUidsHeld",
     [](TBytes& d) {
       d.resize(28 + 201 * 6, 0x01);
       d[27] = 201;
     },
     std::nullopt},
    {"UidCount255", [](TBytes& d) { d[27] = 255; }, std::nullopt},
    {"AnArtRdm", [](TBytes& d) { d[9] = 0x83; }, std::nullopt},
    {"WrongID", [](TBytes& d) { d[3] = '_'; }, std::nullopt},
    {"ShorterThanTheHeader", [](TBytes& d) { d.resize(27); }, std::nullopt},
};

class ArtTodDataParseTest : public ::testing::TestWithParam<TTodCase> {};

TEST_P(ArtTodDataParseTest, TakesOnlyWhatTheDatagramHolds) {
  TBytes datagram = TodData();
  GetParam().Change(datagram);
  datagram.shrink_to_fit();
  const std::optional<TArtTodData> table = ParseArtTodData(datagram);
  ASSERT_EQ(table.has_value(), GetParam().Uids.has_value());
  if (table) {
    EXPECT_EQ(table->Uids.size(), *GetParam().Uids);
  }
}

INSTANTIATE_TEST_SUITE_P(Datagrams, ArtTodDataParseTest, ::testing::ValuesIn(TodCases),
                         TCaseName());

TEST(ArtTodDataTest, ARefusalAndTheHighBitOfNet) {
  TBytes datagram = TodData();
  datagram[22] = 0xFF;  // TodNak
  datagram[21] = 0x85;
  const std::optional<TArtTodData> table = ParseArtTodData(datagram);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->CommandResponse, ArtTodNak);
  EXPECT_EQ(table->PortAddress, 0x0521) << "Net has seven bits";
}

// The node's ArtRdm with the device's answer, written out from the format.
TBytes AnswerDatagram() {
  return Join({ID,
               {0x00, 0x83, 0x00, 0x0E, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x21},
               TBytes(DeviceInfoAnswer.begin() + 1, DeviceInfoAnswer.end())});
}

TEST(ArtRdmParseTest, PutsTheStartCodeBack) {
  const std::optional<TArtRdm> answer = ParseArtRdm(AnswerDatagram());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->PortAddress, 0x0521);
  EXPECT_EQ(answer->Command, ArtRdmProcess);
  EXPECT_EQ(answer->Rdm, DeviceInfoAnswer);
}

TEST(ArtRdmParseTest, BytesAfterTheMessageArePadding) {
  TBytes datagram = AnswerDatagram();
  datagram.resize(datagram.size() + 40, 0x00);
  const std::optional<TArtRdm> answer = ParseArtRdm(datagram);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Rdm, DeviceInfoAnswer);
}

// A message cut short gives what the datagram holds, which the RDM parser refuses; below the
// message length's byte there is nothing to read.
TEST(ArtRdmParseTest, NeverReadsPastTheDatagram) {
  const TBytes full = AnswerDatagram();
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const TBytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const std::optional<TArtRdm> answer = ParseArtRdm(prefix);
    ASSERT_EQ(answer.has_value(), length >= 26) << length << " bytes";
    if (!answer) continue;
    EXPECT_EQ(answer->Rdm,
              TBytes(DeviceInfoAnswer.begin(),
                     DeviceInfoAnswer.begin() + static_cast<std::ptrdiff_t>(length - 23)))
        << length << " bytes";
  }
}

TEST(ArtRdmParseTest, OtherOpCodesAreNotAnswers) {
  TBytes datagram = AnswerDatagram();
  datagram[9] = 0x81;
  EXPECT_FALSE(ParseArtRdm(datagram).has_value());
  datagram[9] = 0x83;
  datagram[0] = 'a';
  EXPECT_FALSE(ParseArtRdm(datagram).has_value());
}

}  // namespace
