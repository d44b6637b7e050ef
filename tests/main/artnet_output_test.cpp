// SPDX-License-Identifier: MIT
// The Art-Net output, driven through the window's handlers with a manual clock and a recording
// socket: the polls, the nodes that answer them, ArtDmx by unicast, and untrusted replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/network_destination.h"
#include "tests/main/artnet_node_reply.h"
#include "tests/main/main_fixture.h"
#include "tests/support/case_name.h"

namespace {

constexpr TIPv4Address Near = 0xC0000201;           // 192.0.2.1, this computer on the cable
constexpr TIPv4Address NearBroadcast = 0xC00002FF;  // 192.0.2.255
constexpr TIPv4Address Node = 0xC000020A;           // 192.0.2.10
constexpr TIPv4Address OtherNode = 0xC000020B;      // 192.0.2.11
constexpr TIPv4Address WiFi = 0xC6336402;           // 198.51.100.2
constexpr TIPv4Address WiFiBroadcast = 0xC63364FF;

const std::vector<std::uint8_t> Poll = {'A', 'r',  't',  '-', 'N', 'e',  't',
                                        0,   0x00, 0x20, 0,   14,  0x02, 0};

class ArtNetOutputTest : public TMainFixture {
 protected:
  ArtNetOutputTest() {
    interfaces.Table = {{"eth0", "192.0.2.1", "255.255.255.0", "192.0.2.255"},
                        {"wlan0", "198.51.100.2", "255.255.255.0", "198.51.100.255"},
                        {"tun0", "10.8.0.2", "255.255.255.255", ""}};
  }
  void ChooseArtNet(int boardIndex = 5, int address = 300) {
    ShowWith(boardIndex, address);
    form.mnArtNetClick();
  }
  void Receive(TIPv4Address source, const std::vector<std::uint8_t>& datagram) {
    form.ArtNetSocketRead(source, datagram);
  }
  std::vector<TRecordingArtNetSocket::TDatagram> Dmx() const { return artNet.WithOpCode(0x5000); }
  std::vector<TRecordingArtNetSocket::TDatagram> Polls() const { return artNet.WithOpCode(0x2000); }
  std::vector<TIPv4Address> DmxAddresses() const {
    std::vector<TIPv4Address> addresses;
    for (const auto& datagram : Dmx()) addresses.push_back(datagram.Address);
    return addresses;
  }
};

TEST_F(ArtNetOutputTest, ChoosingArtNetPollsAtOnceAndEvery2750MsToEachNetworkRunningOrNot) {
  ChooseArtNet();
  EXPECT_TRUE(controls.Checked[TMenuItem::mnArtNet]);
  EXPECT_FALSE(controls.Checked[TMenuItem::mnE131]);
  EXPECT_EQ(controls.Captions[TCaptioned::gbE131], "Art-Net Bridge");
  EXPECT_TRUE(controls.Enabled[TControl::gbE131]);
  EXPECT_FALSE(controls.Enabled[TControl::gbUSB]);
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  EXPECT_TRUE(artNet.Opened);
  EXPECT_EQ(artNet.BoundPort, 6454);
  EXPECT_FALSE(udp.Active) << "the E1.31 socket is not Art-Net's";

  // At once, to the broadcast address of each interface that has one.
  ASSERT_EQ(Polls().size(), 2u);
  for (const auto& poll : Polls()) {
    EXPECT_TRUE(poll.Broadcast);
    EXPECT_EQ(poll.Port, 6454);
    EXPECT_EQ(poll.Bytes, Poll);
    EXPECT_EQ(poll.At, 0);
  }
  EXPECT_EQ(Polls()[0].Address, NearBroadcast);
  EXPECT_EQ(Polls()[1].Address, WiFiBroadcast);

  timer.Advance(2749);
  EXPECT_EQ(Polls().size(), 2u);
  timer.Advance(1);
  EXPECT_EQ(Polls().size(), 4u);
  form.btE131PortClick();
  timer.Advance(2750);
  EXPECT_EQ(Polls().size(), 6u);
  form.btE131PortClick();
  timer.Advance(2750);
  EXPECT_EQ(Polls().size(), 8u);
  EXPECT_TRUE(Dmx().empty()) << "no node answered";

  // A chosen interface polls its own network only; an interface gone polls nothing.
  controls.SelectInterfaceRow(2);
  timer.Advance(2750);
  ASSERT_EQ(Polls().size(), 9u);
  EXPECT_EQ(Polls().back().Address, WiFiBroadcast);
  interfaces.Table.erase(interfaces.Table.begin() + 1);
  timer.Advance(2750);
  EXPECT_EQ(Polls().size(), 9u);
}

// With no node and no destination, the output runs and says that nothing goes out; a node that
// answers gets the next frame, and every byte of it is the board's frame.
TEST_F(ArtNetOutputTest, WithNoNodeNothingIsSentUntilANodeAnswersThenItGetsEveryFrame) {
  ChooseArtNet(5, 300);  // Olbrin DMX36: CH1 44, CH2 1
  EXPECT_EQ(controls.DestinationPlaceholder, "No node has answered yet");
  EXPECT_EQ(controls.Captions[TCaptioned::laPortAddress], "Net:Sub:Uni\n0:0:1");
  form.btE131PortClick();
  EXPECT_TRUE(form.ArtNetOutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Close Port");
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "No node takes 0:0:1: nothing is sent");
  EXPECT_FALSE(controls.Enabled[TControl::edUniverse]);
  timer.Advance(500);
  EXPECT_TRUE(Dmx().empty());

  Receive(Node, NodeReply({2}));  // a node of another universe
  EXPECT_EQ(controls.DestinationPlaceholder, "No node takes 0:0:1");
  timer.Advance(500);
  EXPECT_TRUE(Dmx().empty());

  timer.Advance(20);  // 1020 ms
  Receive(Node, NodeReply({2, 1}));
  EXPECT_EQ(controls.DestinationPlaceholder, "1 node takes 0:0:1");
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Sending to 192.0.2.10");
  timer.Advance(50);
  const auto dmx = Dmx();
  ASSERT_EQ(dmx.size(), 1u);
  EXPECT_EQ(dmx[0].Address, Node);
  EXPECT_EQ(dmx[0].Port, 6454);
  EXPECT_FALSE(dmx[0].Broadcast);
  EXPECT_EQ(dmx[0].At, 1050);
  std::vector<std::uint8_t> expected(530, 0);
  const std::uint8_t header[] = {'A', 'r', 't', '-', 'N', 'e', 't',  0,    0x00, 0x50,
                                 0,   14,  1,   0,   1,   0,   0x02, 0x00, 44,   1};
  std::copy(std::begin(header), std::end(header), expected.begin());
  EXPECT_EQ(dmx[0].Bytes, expected);

  Receive(OtherNode, NodeReply({1}));
  timer.Advance(50);
  EXPECT_EQ(DmxAddresses(), (std::vector<TIPv4Address>{Node, Node, OtherNode}));
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Sending to 2 nodes");
  EXPECT_EQ(controls.DestinationPlaceholder, "2 nodes take 0:0:1");
}

TEST_F(ArtNetOutputTest, TheSequenceRunsFrom1To255AndOnTo1) {
  ChooseArtNet();
  Receive(Node, NodeReply({1}));
  form.btE131PortClick();
  for (int tick = 1; tick < 300; ++tick) {
    timer.Advance(50);
    if (tick % 50 == 0) Receive(Node, NodeReply({1}));  // the node answers the polls
  }
  const auto dmx = Dmx();
  ASSERT_EQ(dmx.size(), 300u);
  for (std::size_t i = 0; i < dmx.size(); ++i) {
    ASSERT_EQ(dmx[i].Bytes.size(), 530u);
    EXPECT_EQ(dmx[i].Bytes.at(12), i % 255 + 1) << "frame " << i;
  }
}

TEST_F(ArtNetOutputTest, ANodeThatStopsAnsweringIsDroppedAfterThreeMissedPolls) {
  ChooseArtNet();
  Receive(Node, NodeReply({1}));
  form.btE131PortClick();
  // Polls at 2750, 5500 and 8250 go unanswered; the one at 11000 drops the node.
  timer.Advance(10950);
  const std::size_t sent = Dmx().size();
  EXPECT_EQ(Dmx().back().At, 10950);
  timer.Advance(50);
  EXPECT_EQ(Dmx().size(), sent + 1) << "the frame of the tick before the poll";
  timer.Advance(500);
  EXPECT_EQ(Dmx().size(), sent + 1);
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "No node takes 0:0:1: nothing is sent");
  EXPECT_EQ(controls.DestinationPlaceholder, "No node has answered yet");
  EXPECT_TRUE(form.ArtNetOutputEnabled());
  // It answers again: frames resume.
  Receive(Node, NodeReply({1}));
  timer.Advance(50);
  EXPECT_EQ(Dmx().size(), sent + 2);
}

// A node that never answers polls takes the frames at its typed address, and nothing goes to the
// nodes that did answer.
TEST_F(ArtNetOutputTest, ATypedDestinationTakesEveryFrameWhetherOrNotItAnswers) {
  ChooseArtNet();
  Receive(Node, NodeReply({1}));
  controls.UserTypeDestination(" 203.0.113.7 ");
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]);
  form.btE131PortClick();
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Sending to 203.0.113.7");
  timer.Advance(100);
  EXPECT_EQ(DmxAddresses(), (std::vector<TIPv4Address>(3, 0xCB007107)));
  // The polls go on.
  timer.Advance(2750);
  EXPECT_EQ(Polls().size(), 4u);
}

TEST_F(ArtNetOutputTest, ARefusedDestinationOrSocketChangesNothing) {
  ChooseArtNet();
  controls.UserTypeDestination("192.0.2.255x");
  try {
    form.btE131PortClick();
    FAIL() << "refused";
  } catch (const EDestinationError& error) {
    EXPECT_NE(std::string(error.what()).find("or nothing for the nodes that take the universe"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(form.ArtNetOutputEnabled());

  // Another program holds the port without sharing it: choosing Art-Net says nothing, "Open
  // Port" shows why, and the polls start once the port is free.
  form.mnDMXOpenClick();
  EXPECT_FALSE(artNet.Opened);
  artNet.RefuseOpen = true;
  controls.UserTypeDestination("");
  form.mnArtNetClick();
  EXPECT_FALSE(artNet.Opened);
  try {
    form.btE131PortClick();
    FAIL() << "refused";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), "Art-Net port 6454: Address already in use");
  }
  EXPECT_FALSE(form.ArtNetOutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  const std::size_t polls = Polls().size();
  artNet.RefuseOpen = false;
  timer.Advance(2750);
  EXPECT_TRUE(artNet.Opened);
  EXPECT_EQ(Polls().size(), polls + 2);
}

// Each node gets its frame when another is out of reach; the first refusal of the first frame
// reaches "Open Port", later ones are not shown, and the stream goes on.
TEST_F(ArtNetOutputTest, ANodeOutOfReachKeepsNoOtherFromItsFrames) {
  ChooseArtNet();
  Receive(Node, NodeReply({1}));
  Receive(OtherNode, NodeReply({1}));
  artNet.Unreachable = {Node};
  EXPECT_THROW(form.btE131PortClick(), ESocketError);
  EXPECT_TRUE(form.ArtNetOutputEnabled());
  timer.Advance(100);
  EXPECT_EQ(DmxAddresses(), (std::vector<TIPv4Address>(3, OtherNode)));
  EXPECT_EQ(timer.TickErrors, 2);
  artNet.Unreachable.clear();
  timer.Advance(50);
  EXPECT_EQ(DmxAddresses().size(), 5u);
}

// Replies and polls from the network are untrusted: none of these adds a node, and none makes
// Kelvane send anywhere but to a poller.
TEST_F(ArtNetOutputTest, MalformedOrForeignRepliesAddNoNode) {
  struct TCase {
    const char* Name;
    TIPv4Address Source;
    std::vector<std::uint8_t> Datagram;
  };
  std::vector<TCase> cases;
  const std::vector<std::uint8_t> good = NodeReply({1});
  cases.push_back({"Empty", Node, {}});
  cases.push_back({"ShorterThanAnArtNet3Reply", Node, {good.begin(), good.begin() + 206}});
  std::vector<std::uint8_t> wrongId = good;
  wrongId[6] = 'x';
  cases.push_back({"WrongId", Node, wrongId});
  std::vector<std::uint8_t> dmx = good;
  dmx[9] = 0x50;
  cases.push_back({"NotAReply", Node, dmx});
  std::vector<std::uint8_t> inputsOnly = good;
  inputsOnly[174] = 0x40;
  cases.push_back({"InputPortsOnly", Node, inputsOnly});
  std::vector<std::uint8_t> noPorts = good;
  noPorts[173] = 0;
  cases.push_back({"NoPorts", Node, noPorts});
  std::vector<std::uint8_t> midi = good;
  midi[174] = 0x81;  // outputs MIDI from Art-Net
  cases.push_back({"OnlyAMidiOutput", Node, midi});
  cases.push_back({"FromTheNetworksBroadcastAddress", NearBroadcast, good});
  cases.push_back({"FromTheNetworksOwnAddress", Near & 0xFFFFFF00, good});
  cases.push_back({"FromTheLimitedBroadcastAddress", 0xFFFFFFFF, good});
  cases.push_back({"FromAMulticastGroup", 0xEFFF0001, good});
  cases.push_back({"FromZero", 0, good});

  ChooseArtNet();
  form.btE131PortClick();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Receive(c.Source, c.Datagram);
    EXPECT_TRUE(form.ArtNetNodes().Empty());
  }
  timer.Advance(100);
  EXPECT_TRUE(Dmx().empty());
  EXPECT_EQ(artNet.Sent.size(), Polls().size());
}

// Every Art-Net device answers polls, its own too: Kelvane, a controller, with its address on the
// poller's network. A flood of polls gets a bounded number of replies.
TEST_F(ArtNetOutputTest, PollsAreAnsweredByTheController) {
  ChooseArtNet();
  controls.UserStep(TSpinField::edUniverse, 0x123 - 1);  // 1:2:3
  Receive(Near, Poll);                                   // Kelvane's own poll, come back
  Receive(WiFi + 5, Poll);                               // a console on the Wi-Fi
  std::vector<std::uint8_t> old = Poll;
  old[11] = 13;
  Receive(Node, old);  // protocol version 13 is not answered
  const auto replies = artNet.WithOpCode(0x2100);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].Address, Near);
  EXPECT_EQ(replies[1].Address, WiFi + 5);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.Port, 6454);
    EXPECT_FALSE(reply.Broadcast);
    ASSERT_EQ(reply.Bytes.size(), 239u);
    EXPECT_EQ(reply.Bytes.at(18), 1);   // Net
    EXPECT_EQ(reply.Bytes.at(19), 2);   // Sub-Net
    EXPECT_EQ(reply.Bytes.at(186), 3);  // the input port's Universe
    EXPECT_EQ(reply.Bytes.at(200), 1);  // a controller
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.Bytes.at(26))), "Kelvane");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.Bytes.at(44))).rfind("Kelvane ", 0),
              0u);
  }
  EXPECT_EQ(
      (std::vector<std::uint8_t>(replies[0].Bytes.begin() + 10, replies[0].Bytes.begin() + 14)),
      (std::vector<std::uint8_t>{192, 0, 2, 1}));
  EXPECT_EQ(
      (std::vector<std::uint8_t>(replies[1].Bytes.begin() + 10, replies[1].Bytes.begin() + 14)),
      (std::vector<std::uint8_t>{198, 51, 100, 2}));
  // Kelvane's own reply names no output port: it never becomes a node of its own.
  Receive(Near, replies[0].Bytes);
  EXPECT_TRUE(form.ArtNetNodes().Empty());

  // A flood of polls from one poller gets two answers between two polls of Kelvane's, from many
  // pollers 32 in all.
  for (int i = 0; i < 100; ++i) Receive(Node, Poll);
  EXPECT_EQ(artNet.WithOpCode(0x2100).size(), 4u);
  for (TIPv4Address poller = Near + 100; poller < Near + 140; ++poller) Receive(poller, Poll);
  EXPECT_EQ(artNet.WithOpCode(0x2100).size(), 32u);
  timer.Advance(2750);
  Receive(Node, Poll);
  EXPECT_EQ(artNet.WithOpCode(0x2100).size(), 33u) << "the next poll interval answers again";
}

// Only peers on a network that Kelvane polls are heard: a reply or a poll from elsewhere, a
// forged source among them, makes Kelvane send nothing there.
TEST_F(ArtNetOutputTest, PeersOffThePolledNetworksAreNotHeard) {
  ChooseArtNet();
  form.btE131PortClick();
  const TIPv4Address offLink = 0xCB007105;  // 203.0.113.5, behind a router
  Receive(offLink, NodeReply({1}));
  Receive(offLink, Poll);
  // With the cable's interface chosen, the Wi-Fi's network is not polled either.
  controls.SelectInterfaceRow(1);
  timer.Advance(2750);
  Receive(WiFi + 7, NodeReply({1}));
  Receive(WiFi + 7, Poll);
  timer.Advance(200);
  EXPECT_TRUE(form.ArtNetNodes().Empty());
  EXPECT_TRUE(Dmx().empty());
  EXPECT_TRUE(artNet.WithOpCode(0x2100).empty());
  Receive(Node, NodeReply({1}));
  timer.Advance(50);
  EXPECT_EQ(DmxAddresses(), (std::vector<TIPv4Address>{Node}));
}

// Another interface chosen under Art-Net: its networks are polled at once, and the nodes of the
// networks no longer chosen get no more frames (until "Default" or their interface is chosen
// again and they answer).
TEST_F(ArtNetOutputTest, ChangingTheInterfacePollsAtOnceAndForgetsTheOtherNetworksNodes) {
  ChooseArtNet();
  Receive(Node, NodeReply({1}));
  Receive(WiFi + 7, NodeReply({1}));
  form.btE131PortClick();
  timer.Advance(1000);
  EXPECT_EQ(DmxAddresses().size(), 2u * 21);
  // Idle, the user picks the cable.
  form.btE131PortClick();
  const std::size_t polls = Polls().size();
  controls.SelectInterfaceRow(1);
  form.edInterfaceChange();
  ASSERT_EQ(Polls().size(), polls + 1);
  EXPECT_EQ(Polls().back().Address, NearBroadcast);
  EXPECT_EQ(Polls().back().At, timer.Now());
  EXPECT_EQ(form.ArtNetNodes().Takers(1), (std::vector<TIPv4Address>{Node}));
  EXPECT_EQ(controls.DestinationPlaceholder, "1 node takes 0:0:1");
  artNet.Sent.clear();
  form.btE131PortClick();
  timer.Advance(1000);
  EXPECT_EQ(DmxAddresses(), std::vector<TIPv4Address>(21, Node));
  // The poll clock starts afresh from the change.
  EXPECT_EQ(Polls().size(), 0u);
  timer.Advance(1750);
  ASSERT_EQ(Polls().size(), 1u);
  EXPECT_EQ(Polls().back().Address, NearBroadcast);
}

// Each address of an interface is a network of its own: a card with a second address in
// 2.x.x.x is listed once, and both its networks are polled and heard.
TEST_F(ArtNetOutputTest, EveryAddressOfAnInterfaceIsPolledAndHeard) {
  interfaces.Table = {{"eth0", "192.0.2.1", "255.255.255.0", "192.0.2.255"},
                      {"eth0", "2.0.0.1", "255.0.0.0", "2.255.255.255"},
                      {"wlan0", "198.51.100.2", "255.255.255.0", "198.51.100.255"}};
  ChooseArtNet();
  EXPECT_EQ(controls.InterfaceRows,
            (std::vector<std::string>{"Default", "eth0  192.0.2.1", "wlan0  198.51.100.2"}));
  controls.SelectInterfaceRow(1);
  form.edInterfaceChange();
  ASSERT_GE(Polls().size(), 2u);
  const auto polls = Polls();
  EXPECT_EQ(polls[polls.size() - 2].Address, NearBroadcast);
  EXPECT_EQ(polls[polls.size() - 1].Address, 0x02FFFFFFu);
  const TIPv4Address artNetNode = 0x0200000A;  // 2.0.0.10
  Receive(artNetNode, NodeReply({1}));
  Receive(artNetNode, Poll);
  const auto replies = artNet.WithOpCode(0x2100);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(
      (std::vector<std::uint8_t>(replies[0].Bytes.begin() + 10, replies[0].Bytes.begin() + 14)),
      (std::vector<std::uint8_t>{2, 0, 0, 1}))
      << "Kelvane's own address on that network";
  form.btE131PortClick();
  EXPECT_EQ(DmxAddresses(), (std::vector<TIPv4Address>{artNetNode}));
}

// While the frames do not go out, the line under "Open Port" says why, and says where they go
// again once they do.
TEST_F(ArtNetOutputTest, TheStateLineSaysWhyNothingGoesOut) {
  ChooseArtNet();
  controls.UserTypeDestination("203.0.113.7");
  artNet.Unreachable = {0xCB007107};
  EXPECT_THROW(form.btE131PortClick(), ESocketError);
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState],
            "Not sent: 203.0.113.7: Network is unreachable");
  timer.Advance(100);
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState],
            "Not sent: 203.0.113.7: Network is unreachable");
  artNet.Unreachable.clear();
  timer.Advance(50);
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Sending to 203.0.113.7");
  form.btE131PortClick();
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "");
}

// A number that fits the new protocol's range stays; one that does not becomes the nearest that
// does.
TEST_F(ArtNetOutputTest, TheUniverseStaysWhereItFitsWhenTheProtocolChanges) {
  struct TCase {
    const char* Name;
    void (TfmMain::*From)();
    int Value;
    void (TfmMain::*To)();
    int Expected;
  };
  const TCase cases[] = {
      {"E131FitsArtNet", &TfmMain::mnE131Click, 300, &TfmMain::mnArtNetClick, 300},
      {"E131AboveArtNet", &TfmMain::mnE131Click, 40000, &TfmMain::mnArtNetClick, 32767},
      {"ArtNetZeroToE131", &TfmMain::mnArtNetClick, 0, &TfmMain::mnE131Click, 1},
      {"ArtNetHighestToE131", &TfmMain::mnArtNetClick, 32767, &TfmMain::mnE131Click, 32767},
      {"ThroughAUSBAdapter", &TfmMain::mnArtNetClick, 0, &TfmMain::mnDMXOpenClick, 0},
  };
  form.FormShow();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    (form.*c.From)();
    controls.UserStep(TSpinField::edUniverse, c.Value - controls.Universe.Value);
    ASSERT_EQ(controls.Universe.Value, c.Value);
    (form.*c.To)();
    EXPECT_EQ(controls.Universe.Value, c.Expected);
  }
  form.mnArtNetClick();
  EXPECT_EQ(controls.Universe.Minimum, 0);
  EXPECT_EQ(controls.Universe.Maximum, 32767);
  form.mnE131Click();
  EXPECT_EQ(controls.Universe.Minimum, 1);
  EXPECT_EQ(controls.Universe.Maximum, 63999);
  EXPECT_EQ(udp.Host, "239.255.0.1");
  EXPECT_EQ(controls.Captions[TCaptioned::gbE131], "E1.31 Bridge");
  EXPECT_EQ(controls.Captions[TCaptioned::laPortAddress], "");
}

// Whatever the road, a running Art-Net output stops at once, sends no last packet, and once
// Art-Net is left its socket is closed and the polls end.
TEST_F(ArtNetOutputTest, EveryRoadOutStopsTheFramesAndLeavingArtNetEndsThePolls) {
  struct TRoad {
    const char* Name;
    void (TfmMain::*Stop)();
    bool LeavesArtNet;
  };
  const TRoad roads[] = {{"ClosePort", &TfmMain::btE131PortClick, false},
                         {"ArtNetAgain", &TfmMain::mnArtNetClick, false},
                         {"E131", &TfmMain::mnE131Click, true},
                         {"DMXOpen", &TfmMain::mnDMXOpenClick, true},
                         {"WindowClosed", &TfmMain::FormClose, false}};
  form.FormShow();
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    form.mnArtNetClick();
    Receive(Node, NodeReply({1}));
    form.btE131PortClick();
    timer.Advance(100);
    ASSERT_EQ(Dmx().size(), 3u);
    const std::size_t sent = artNet.Sent.size();
    (form.*road.Stop)();
    EXPECT_FALSE(form.ArtNetOutputEnabled());
    EXPECT_EQ(artNet.Sent.size(), sent + (road.Stop == &TfmMain::mnArtNetClick ? 2 : 0))
        << "nothing but the polls of a new choice";
    timer.Advance(100);
    EXPECT_EQ(Dmx().size(), 3u);
    EXPECT_EQ(artNet.Opened, !road.LeavesArtNet);
    EXPECT_EQ(pollTimer.Enabled(), !road.LeavesArtNet);
    if (road.LeavesArtNet) {
      timer.Advance(10000);
      EXPECT_EQ(artNet.Sent.size(), sent);
      // A datagram that still arrives is not Art-Net's business any more.
      Receive(Node, Poll);
      EXPECT_EQ(artNet.Sent.size(), sent);
    }
    artNet.Sent.clear();
  }
}

TEST_F(ArtNetOutputTest, AHigherPortAddressGoesIntoSubUniAndNet) {
  ChooseArtNet(0, 1);
  controls.UserStep(TSpinField::edUniverse, 0x7FFF - 1);
  EXPECT_EQ(controls.Captions[TCaptioned::laPortAddress], "Net:Sub:Uni\n127:15:15");
  Receive(Node, NodeReply({15}, 1, 127, 15));
  form.btE131PortClick();
  const auto dmx = Dmx();
  ASSERT_EQ(dmx.size(), 1u);
  EXPECT_EQ(dmx[0].Bytes.at(14), 0xFF);
  EXPECT_EQ(dmx[0].Bytes.at(15), 0x7F);
}

}  // namespace
