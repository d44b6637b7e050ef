// SPDX-License-Identifier: MIT
// The list of Art-Net nodes: who takes a Port-Address, who is dropped after missed polls, and
// how the list holds up against a flood of replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "main/artnet_nodes.h"

namespace {

constexpr TIPv4Address NodeA = 0xC000020A;  // 192.0.2.10
constexpr TIPv4Address NodeB = 0xC000020B;
constexpr TIPv4Address NodeC = 0xC000020C;
constexpr TPortAddress Universe1 = 1;
constexpr TPortAddress Universe2 = 2;

using TPorts = std::vector<TPortAddress>;
using TAddresses = std::vector<TIPv4Address>;

TEST(ArtNetNodesTest, TheNodesThatListThePortAddressTakeItEachOnceInTheOrderTheyAnswered) {
  TArtNetNodes nodes;
  nodes.PollSent();
  EXPECT_TRUE(nodes.Answer(NodeB, TPorts{Universe2, Universe1}, Universe1));
  EXPECT_TRUE(nodes.Answer(NodeA, TPorts{Universe2}, Universe1));
  // A second reply of the same node, with another of its ports.
  EXPECT_TRUE(nodes.Answer(NodeA, TPorts{Universe1}, Universe1));
  EXPECT_TRUE(nodes.Answer(NodeC, TPorts{Universe1, Universe1}, Universe1));
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeB, NodeA, NodeC}));
  EXPECT_EQ(nodes.Takers(Universe2), (TAddresses{NodeB, NodeA}));
  EXPECT_TRUE(nodes.Takers(3).empty());
  // The same answer again changes nothing, nor does one without output ports.
  EXPECT_FALSE(nodes.Answer(NodeB, TPorts{Universe2, Universe1}, Universe1));
  EXPECT_FALSE(nodes.Answer(NodeB, TPorts{}, Universe1));
  EXPECT_EQ(nodes.Size(), 5u);
}

// A node with eight ports answers every poll with two replies of four ports each (older nodes
// give both the same bind index, or none): each keeps its own ports on the list.
TEST(ArtNetNodesTest, ANodeThatAnswersInSeveralRepliesTakesEveryPortOfThem) {
  TArtNetNodes nodes;
  for (int poll = 0; poll < 10; ++poll) {
    nodes.PollSent();
    nodes.Answer(NodeA, TPorts{0, 1, 2, 3}, Universe1);
    nodes.Answer(NodeA, TPorts{4, 5, 6, 7}, Universe1);
    ASSERT_EQ(nodes.Takers(Universe1), (TAddresses{NodeA})) << "poll " << poll;
    ASSERT_EQ(nodes.Takers(5), (TAddresses{NodeA})) << "poll " << poll;
  }
}

// An entry that replies name stays through two silent polls and is dropped when the poll after
// the third silent one goes out; any reply that names it keeps it. A node set to another
// universe leaves the old one the same way.
TEST(ArtNetNodesTest, AnEntryIsDroppedAfterThreeMissedPollsInARow) {
  TArtNetNodes nodes;
  EXPECT_FALSE(nodes.PollSent());  // poll 1
  nodes.Answer(NodeA, TPorts{Universe1}, Universe1);
  nodes.Answer(NodeB, TPorts{Universe1}, Universe1);
  EXPECT_FALSE(nodes.PollSent());  // poll 2: A silent from here on, B set to universe 2
  nodes.Answer(NodeB, TPorts{Universe2}, Universe1);
  EXPECT_FALSE(nodes.PollSent());  // poll 3
  nodes.Answer(NodeB, TPorts{Universe2}, Universe1);
  EXPECT_FALSE(nodes.PollSent());  // poll 4: A has missed 2, 3 and 4 once this one goes by
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeA, NodeB}));
  EXPECT_TRUE(nodes.PollSent());  // poll 5
  EXPECT_TRUE(nodes.Takers(Universe1).empty());
  EXPECT_EQ(nodes.Takers(Universe2), (TAddresses{NodeB}));
  EXPECT_FALSE(nodes.PollSent());  // poll 6: B missed 4 and 5
  EXPECT_TRUE(nodes.PollSent());   // poll 7: and 6
  EXPECT_TRUE(nodes.Empty());
}

// A flood of made-up replies fills the list to its capacity and no further; a node of the
// wanted universe still gets in, in the place of an entry of another universe, and when all
// take the wanted one, of the entry named longest ago.
TEST(ArtNetNodesTest, TheListIsCappedAndTheWantedUniverseStillGetsIn) {
  TArtNetNodes nodes;
  for (TIPv4Address address = 0x0A000001; nodes.Size() < TArtNetNodes::Capacity; ++address) {
    nodes.Answer(address, TPorts{Universe2}, Universe1);
  }
  EXPECT_FALSE(nodes.Answer(NodeA, TPorts{Universe2}, Universe1));
  EXPECT_EQ(nodes.Size(), TArtNetNodes::Capacity);
  EXPECT_TRUE(nodes.Answer(NodeA, TPorts{Universe1}, Universe1));
  EXPECT_EQ(nodes.Size(), TArtNetNodes::Capacity);
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeA}));

  TArtNetNodes full;
  for (TIPv4Address address = 0x0A000001; full.Size() < TArtNetNodes::Capacity; ++address) {
    full.Answer(address, TPorts{Universe1}, Universe1);
  }
  full.PollSent();
  // All but the first answer the next poll; a real node then takes the first one's place.
  for (TIPv4Address address = 0x0A000002; address <= 0x0A000100; ++address) {
    full.Answer(address, TPorts{Universe1}, Universe1);
  }
  EXPECT_TRUE(full.Answer(NodeA, TPorts{Universe1}, Universe1));
  const TAddresses takers = full.Takers(Universe1);
  EXPECT_EQ(takers.size(), TArtNetNodes::Capacity);
  EXPECT_EQ(takers.front(), 0x0A000002u);
  EXPECT_EQ(takers.back(), NodeA);
}

// Full with entries of both universes, the wanted one's the oldest: the newcomer takes the place
// of the other universe's entry named longest ago, never of a wanted one, however old.
TEST(ArtNetNodesTest, WhenFullTheWantedUniverseNeverMakesRoomForItself) {
  TArtNetNodes nodes;
  TIPv4Address address = 0x0A000001;
  for (int i = 0; i < 128; ++i) nodes.Answer(address++, TPorts{Universe1}, Universe1);
  nodes.PollSent();
  const TIPv4Address oldestOther = address;
  for (int i = 0; i < 64; ++i) nodes.Answer(address++, TPorts{Universe2}, Universe1);
  nodes.PollSent();
  for (int i = 0; i < 64; ++i) nodes.Answer(address++, TPorts{Universe2}, Universe1);
  ASSERT_EQ(nodes.Size(), TArtNetNodes::Capacity);

  EXPECT_TRUE(nodes.Answer(NodeA, TPorts{Universe1}, Universe1));
  EXPECT_EQ(nodes.Size(), TArtNetNodes::Capacity);
  const TAddresses wanted = nodes.Takers(Universe1);
  EXPECT_EQ(wanted.size(), 129u);
  EXPECT_EQ(wanted.front(), 0x0A000001u);
  EXPECT_EQ(wanted.back(), NodeA);
  const TAddresses others = nodes.Takers(Universe2);
  EXPECT_EQ(others.size(), 127u);
  EXPECT_EQ(std::count(others.begin(), others.end(), 0u + oldestOther), 0)
      << "one of the other universe's oldest made room";
}

}  // namespace
