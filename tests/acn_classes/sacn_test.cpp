// SPDX-License-Identifier: MIT
// The E1.31 data packet byte for byte, and the sender's counters and level operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <vector>

#include "acn_classes/sacn_sender.h"
#include "tests/support/case_name.h"
#include "tests/support/e131_expected.h"

namespace {

void ExpectBytes(const TSACNBytes& packet, const std::vector<TBytesAt>& expectations) {
  for (const TBytesAt& e : expectations) {
    for (std::size_t i = 0; i < e.Bytes.size(); ++i) {
      EXPECT_EQ(packet.at(e.Offset + i), e.Bytes[i])
          << e.Name << ": byte " << i << " at offset " << e.Offset + i;
    }
  }
}

TEST(SACNPacketTest, AFirstPacketFromANewSender) {
  TSACNSender sender;
  const TSACNBytes packet = sender.Data();
  static_assert(sizeof(packet) == 638);
  ExpectBytes(packet, DefaultPacketFields());
}

struct TPacketCase {
  const char* Name;
  void (*Prepare)(TSACNSender&);
  std::vector<TBytesAt> Expected;
};

const TPacketCase PacketCases[] = {
    {"Universe256", [](TSACNSender& s) { s.SetUniverse(256); }, {{"Universe", 113, {0x01, 0x00}}}},
    {"Universe63999",
     [](TSACNSender& s) { s.SetUniverse(63999); },
     {{"Universe", 113, {0xF9, 0xFF}}}},
    {"Sequence200",
     [](TSACNSender& s) {
       for (int i = 0; i < 200; ++i) s.Data();
     },
     {{"Sequence", 111, {0xC8}}}},
    {"Slot3Is200", [](TSACNSender& s) { s.SetBlockOfSlots(200, 3, 3); }, {{"Slot3", 128, {0xC8}}}},
    {"Slot512Is255",
     [](TSACNSender& s) { s.SetBlockOfSlots(255, 512, 512); },
     {{"Slot512", 637, {0xFF}}}},
    {"StartCode5",
     [](TSACNSender& s) {
       s.SetLevels(TDMXArray{});
       s.SetStartCode(5);
     },
     {{"StartCode", 125, {0x05}}, {"Slot1", 126, {0x00}}}},
};

class SACNPacketCaseTest : public ::testing::TestWithParam<TPacketCase> {};

TEST_P(SACNPacketCaseTest, FieldsFollowTheSendersState) {
  TSACNSender sender;
  GetParam().Prepare(sender);
  ExpectBytes(sender.Data(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, SACNPacketCaseTest, ::testing::ValuesIn(PacketCases), TCaseName());

// A record is left unset when made, so the builder must write every byte: built into storage
// that held other bytes before, as a local would be, a packet comes out the same whatever those
// bytes were, and no field that the builder forgets can put them on the wire.
TEST(SACNPacketTest, TheBuilderWritesEveryByteOfTheRecord) {
  TSACNSender sender;
  sender.SetName("Bench");
  sender.SetBlockOfSlots(7, 1, 3);
  std::vector<TSACNBytes> built;
  for (const std::uint8_t stale : {0x00, 0xAA, 0xFF}) {
    alignas(TSACNPacket) std::array<std::uint8_t, sizeof(TSACNPacket)> storage;
    storage.fill(stale);
    auto* packet = new (storage.data()) TSACNPacket;
    sender.FillSACNPacket(*packet);
    built.push_back(std::bit_cast<TSACNBytes>(*packet));
  }
  EXPECT_EQ(built[0], built[1]);
  EXPECT_EQ(built[0], built[2]);
  EXPECT_EQ(built[0], std::bit_cast<TSACNBytes>(sender.MakeSACNPacket()));
}

TEST(SACNSenderTest, StartsWithItsDefaults) {
  TSACNSender sender;
  EXPECT_EQ(sender.Universe(), 1);
  EXPECT_EQ(sender.StartCode(), 0);
  EXPECT_EQ(sender.SequenceNumber(), 0);
  EXPECT_EQ(sender.Name(), "Veltrano ACN Test Sender");
  EXPECT_EQ(sender.CID().D1, 0u);
  EXPECT_EQ(sender.Levels(), TDMXArray{});
}

TEST(SACNSenderTest, EveryReadOfDataAdvancesTheSequenceModulo256) {
  TSACNSender sender;
  EXPECT_EQ(sender.Data()[111], 0);
  EXPECT_EQ(sender.Data()[111], 1);
  for (int i = 2; i < 256; ++i) EXPECT_EQ(sender.Data()[111], i);
  EXPECT_EQ(sender.SequenceNumber(), 0);
  EXPECT_EQ(sender.Data()[111], 0);
  // The count runs on across universe changes.
  sender.SetUniverse(7);
  EXPECT_EQ(sender.Data()[111], 1);
}

TEST(SACNSenderTest, BuildingAPacketWritesTheStartCodeButKeepsTheSequence) {
  TSACNSender sender;
  sender.Data();
  sender.SetStartCode(5);
  const TSACNPacket packet = sender.MakeSACNPacket();
  EXPECT_EQ(packet.SequenceNumber, 1);
  EXPECT_EQ(sender.SequenceNumber(), 1);
  EXPECT_EQ(sender.Levels()[0], 5);
}

TEST(SACNSenderTest, SlotOperationsLeaveTheStartCodeAndOtherSlotsAlone) {
  TSACNSender sender;
  TDMXArray levels{};
  levels[0] = 3;
  sender.SetLevels(levels);
  sender.SetAllSlots(7);
  EXPECT_EQ(sender.Levels()[0], 3);
  EXPECT_EQ(sender.Levels()[1], 7);
  EXPECT_EQ(sender.Levels()[512], 7);

  sender.SetAllSlots(0);
  sender.SetBlockOfSlots(9, 10, 12);
  EXPECT_EQ(sender.Levels()[9], 0);
  EXPECT_EQ(sender.Levels()[10], 9);
  EXPECT_EQ(sender.Levels()[12], 9);
  EXPECT_EQ(sender.Levels()[13], 0);

  const TDMXArray before = sender.Levels();
  sender.SetBlockOfSlots(5, 12, 10);
  EXPECT_EQ(sender.Levels(), before);
  // Numbers outside the slots stay inside the level array.
  sender.SetBlockOfSlots(4, -5, 600);
  EXPECT_EQ(sender.Levels()[0], 3);
  EXPECT_EQ(sender.Levels()[1], 4);
  EXPECT_EQ(sender.Levels()[512], 4);
}

// The identifier's 16 bytes reach the wire in the order given, whatever fields hold them.
TEST(SACNSenderTest, TheCIDGoesOutAsItsSixteenBytes) {
  const TCIDBytes cid = {0x8E, 0xD5, 0x8A, 0x4D, 0x93, 0xE1, 0x44, 0xC7,
                         0xA0, 0x3A, 0x1B, 0x96, 0x80, 0xB5, 0x57, 0x25};
  TSACNSender sender;
  sender.SetCID(TACNCID::FromBytes(cid));
  for (const TSACNBytes& packet : {sender.Data(), sender.StreamTerminatedData()}) {
    EXPECT_TRUE(std::equal(cid.begin(), cid.end(), packet.begin() + 22));
  }
}

// A packet that ends the stream differs from a data packet in the Stream_Terminated bit alone,
// and counts in the sequence like any packet.
TEST(SACNSenderTest, AStreamTerminatedPacketSetsOnlyItsOptionBit) {
  TSACNSender sender;
  sender.SetUniverse(300);
  sender.SetBlockOfSlots(44, 1, 1);
  TSACNBytes data = sender.Data();
  const TSACNBytes terminated = sender.StreamTerminatedData();
  EXPECT_EQ(terminated[112], 0x40);
  EXPECT_EQ(terminated[111], 1);
  EXPECT_EQ(sender.SequenceNumber(), 2);
  data[111] = 1;
  data[112] = 0x40;
  EXPECT_EQ(terminated, data);
  EXPECT_EQ(sender.Data()[112], 0x00);
}

struct TNameCase {
  const char* Name;
  std::string SourceName;
  std::size_t ExpectedLength;
};

TEST(SACNSenderTest, ALongNameIsCutToWholeCharactersWithinSixtyThreeBytes) {
  const TNameCase cases[] = {
      {"Exactly63", std::string(63, 'a'), 63},
      {"Ascii64", std::string(64, 'a'), 63},
      // 62 ASCII bytes then a two-byte character that would end at byte 64.
      {"TwoByteAcrossTheEnd", std::string(62, 'a') + "\xC3\xA9", 62},
      // 61 ASCII bytes then a three-byte character.
      {"ThreeByteAcrossTheEnd", std::string(61, 'a') + "\xE2\x82\xAC" + "b", 61},
      {"TwoByteFitting", std::string(61, 'a') + "\xC3\xA9" + "b", 63},
  };
  for (const TNameCase& c : cases) {
    TSACNSender sender;
    sender.SetName(c.SourceName);
    const TSACNBytes packet = sender.Data();
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint8_t expected =
          i < c.ExpectedLength ? static_cast<std::uint8_t>(c.SourceName[i]) : 0;
      EXPECT_EQ(packet[44 + i], expected) << c.Name << " at name byte " << i;
    }
    EXPECT_EQ(packet[108], 0x64) << c.Name;
  }
}

// The universe discovery packet lists the sender's one universe, with its CID and name; it
// carries no sequence number and leaves the sender's alone.
TEST(SACNDiscoveryTest, EveryByteOfTheUniverseDiscoveryPacket) {
  const TCIDBytes cid = {0x8E, 0xD5, 0x8A, 0x4D, 0x93, 0xE1, 0x44, 0xC7,
                         0xA0, 0x3A, 0x1B, 0x96, 0x80, 0xB5, 0x57, 0x25};
  TSACNSender sender;
  sender.SetCID(TACNCID::FromBytes(cid));
  sender.SetUniverse(0x1234);
  sender.Data();
  std::vector<std::uint8_t> expected = {
      0x00, 0x10, 0x00, 0x00,  // preamble, postamble
      0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00,  // ASC-E1.17
      0x70, 0x6A,                                                              // root: 106 bytes
      0x00, 0x00, 0x00, 0x08,                                                  // E1.31 extended
  };
  expected.insert(expected.end(), cid.begin(), cid.end());
  const std::vector<std::uint8_t> framing = {0x70, 0x54, 0x00, 0x00, 0x00, 0x02};  // 84 bytes
  expected.insert(expected.end(), framing.begin(), framing.end());
  const std::string name = "Veltrano ACN Test Sender";
  expected.insert(expected.end(), name.begin(), name.end());
  expected.resize(108, 0);
  const std::vector<std::uint8_t> rest = {
      0x00, 0x00, 0x00, 0x00,  // reserved
      0x70, 0x0A,              // universe discovery layer: 10 bytes
      0x00, 0x00, 0x00, 0x01,  // universe list
      0x00, 0x00,              // page 0 of 0
      0x12, 0x34,              // the universe
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(expected.size(), 122u);
  const TSACNDiscoveryBytes packet = sender.UniverseDiscoveryData();
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.end()), expected);
  EXPECT_EQ(sender.SequenceNumber(), 1);
}

}  // namespace
