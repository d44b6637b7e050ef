// SPDX-License-Identifier: MIT
// The list of Art-Net nodes: who takes a Port-Address, who is dropped after missed polls, and
// how the list holds up against a flood of replies.
#include <gtest/gtest.h>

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
  EXPECT_TRUE(nodes.Answer(NodeB, 1, TPorts{Universe2, Universe1}, Universe1));
  EXPECT_TRUE(nodes.Answer(NodeA, 1, TPorts{Universe2}, Universe1));
  // An Art-Net 4 node with a reply per port: a second bind index of the same node.
  EXPECT_TRUE(nodes.Answer(NodeA, 2, TPorts{Universe1}, Universe1));
  EXPECT_TRUE(nodes.Answer(NodeC, 1, TPorts{Universe1, Universe1}, Universe1));
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeB, NodeA, NodeC}));
  EXPECT_EQ(nodes.Takers(Universe2), (TAddresses{NodeB, NodeA}));
  EXPECT_TRUE(nodes.Takers(3).empty());
  // The same answer again changes nothing.
  EXPECT_FALSE(nodes.Answer(NodeB, 1, TPorts{Universe2, Universe1}, Universe1));
}

TEST(ArtNetNodesTest, ANewAnswerReplacesWhatTheNodeSaidAndOneWithoutOutputsTakesItOff) {
  TArtNetNodes nodes;
  ASSERT_TRUE(nodes.Answer(NodeA, 1, TPorts{Universe1}, Universe1));
  EXPECT_TRUE(nodes.Answer(NodeA, 1, TPorts{Universe2}, Universe1));
  EXPECT_TRUE(nodes.Takers(Universe1).empty());
  EXPECT_TRUE(nodes.Answer(NodeA, 1, TPorts{}, Universe1));
  EXPECT_TRUE(nodes.Empty());
  // A node without outputs that was never on the list changes nothing.
  EXPECT_FALSE(nodes.Answer(NodeB, 1, TPorts{}, Universe1));
  EXPECT_TRUE(nodes.Empty());
}

// A node that answered one poll stays through two silent ones and is dropped when the poll
// after the third silent one goes out; any answer keeps it.
TEST(ArtNetNodesTest, ANodeIsDroppedAfterThreeMissedPollsInARow) {
  TArtNetNodes nodes;
  EXPECT_FALSE(nodes.PollSent());  // poll 1
  nodes.Answer(NodeA, 1, TPorts{Universe1}, Universe1);
  nodes.Answer(NodeB, 1, TPorts{Universe1}, Universe1);
  EXPECT_FALSE(nodes.PollSent());  // poll 2: A and B silent from here on
  EXPECT_FALSE(nodes.PollSent());  // poll 3
  nodes.Answer(NodeB, 1, TPorts{Universe1}, Universe1);
  EXPECT_FALSE(nodes.PollSent());  // poll 4: A has missed 2, 3 and 4 once this one goes by
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeA, NodeB}));
  EXPECT_TRUE(nodes.PollSent());  // poll 5
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeB}));
  EXPECT_FALSE(nodes.PollSent());  // poll 6: B missed 4 and 5
  EXPECT_TRUE(nodes.PollSent());   // poll 7: and 6
  EXPECT_TRUE(nodes.Empty());
}

// A flood of made-up replies fills the list to its capacity and no further; a node of the
// wanted universe still gets in, in the place of one that does not take it, never of one that
// does.
TEST(ArtNetNodesTest, TheListIsCappedAndTheWantedUniverseStillGetsIn) {
  TArtNetNodes nodes;
  for (TIPv4Address address = 0x0A000001; nodes.Size() < TArtNetNodes::Capacity; ++address) {
    nodes.Answer(address, 1, TPorts{Universe2}, Universe1);
  }
  EXPECT_FALSE(nodes.Answer(NodeA, 1, TPorts{Universe2}, Universe1));
  EXPECT_EQ(nodes.Size(), TArtNetNodes::Capacity);
  EXPECT_TRUE(nodes.Answer(NodeA, 1, TPorts{Universe1}, Universe1));
  EXPECT_EQ(nodes.Size(), TArtNetNodes::Capacity);
  EXPECT_EQ(nodes.Takers(Universe1), (TAddresses{NodeA}));

  TArtNetNodes full;
  for (TIPv4Address address = 0x0A000001; full.Size() < TArtNetNodes::Capacity; ++address) {
    full.Answer(address, 1, TPorts{Universe1}, Universe1);
  }
  EXPECT_FALSE(full.Answer(NodeA, 1, TPorts{Universe1}, Universe1));
  EXPECT_EQ(full.Takers(Universe1).size(), TArtNetNodes::Capacity);
  EXPECT_EQ(full.Takers(Universe1).front(), 0x0A000001u);
}

}  // namespace
