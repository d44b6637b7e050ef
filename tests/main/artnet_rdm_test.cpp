// SPDX-License-Identifier: MIT
// RDM over the running Art-Net output, through the window's logic with a recording socket: the
// tables asked for and heard, ArtRdm to the node that listed the device and its answer, and
// every datagram that must not be heard or must not make Kelvane send.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "main/artnet_rdm.h"
#include "tests/main/artnet_node_reply.h"
#include "tests/main/main_fixture.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using TDatagrams = std::vector<TRecordingArtNetSocket::TDatagram>;

constexpr TIPv4Address NearBroadcast = 0xC00002FF;  // 192.0.2.255
constexpr TIPv4Address Node = 0xC000020A;           // 192.0.2.10
constexpr TIPv4Address OtherNode = 0xC000020B;      // 192.0.2.11
constexpr TIPv4Address WiFiNode = 0xC6336409;       // 198.51.100.9
constexpr TIPv4Address WiFiBroadcast = 0xC63364FF;  // 198.51.100.255
constexpr TIPv4Address OffLink = 0xCB007105;        // 203.0.113.5, behind a router

// The output's Port-Address: Net 1, Sub-Net 2, Universe 3.
constexpr TPortAddress PortAddress = 0x0123;
constexpr std::uint64_t DeviceA = 0x7FFE00000001;
constexpr std::uint64_t DeviceB = 0x7FFE00000002;

const TBytes ID = {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00};

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes bytes;
  for (const TBytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A node's ArtTodData, block `block` of its port 1, written out from the format.
TBytes TodData(std::vector<std::uint64_t> uids, std::uint8_t block = 0,
               TPortAddress portAddress = PortAddress) {
  const auto net = static_cast<std::uint8_t>(portAddress >> 8);
  const auto address = static_cast<std::uint8_t>(portAddress & 0xFF);
  const auto count = static_cast<std::uint8_t>(uids.size());
  // OpCode, version, RdmVer, Port 1, spares, BindIndex 1, Net, TodFull, Address, UidTotal (of
  // this block alone), BlockCount, UidCount.
  TBytes datagram = Join({ID, {0x00, 0x81, 0x00, 0x0E, 0x01, 0x01,    0,    0,     0,     0,
                               0,    0,    0x01, net,  0x00, address, 0x00, count, block, count}});
  for (const std::uint64_t uid : uids) {
    for (int shift = 40; shift >= 0; shift -= 8) {
      datagram.push_back(static_cast<std::uint8_t>(uid >> shift));
    }
  }
  return datagram;
}

// GET DEVICE_INFO from 7FF0:12345678 to a device, transaction 5, from 0xCC through the checksum.
TBytes GetDeviceInfo(std::uint64_t device = DeviceA) {
  TBytes request = {0xCC, 0x01, 0x18};
  for (int shift = 40; shift >= 0; shift -= 8) {
    request.push_back(static_cast<std::uint8_t>(device >> shift));
  }
  request.insert(request.end(), {0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x05, 0x01, 0x00, 0x00, 0x00,
                                 0x20, 0x00, 0x60, 0x00});
  unsigned sum = 0;
  for (const std::uint8_t byte : request) sum += byte;
  request.push_back(static_cast<std::uint8_t>(sum >> 8));
  request.push_back(static_cast<std::uint8_t>(sum));
  return request;
}

// The device's ACK to it, with DEVICE_INFO's 19 bytes.
const TBytes DeviceInfoAnswer = {
    0xCC, 0x01, 0x2B, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x7F, 0xFE, 0x00, 0x00, 0x00, 0x01,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x60, 0x13, 0x01, 0x00, 0x01, 0x02, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0xAC};

// The node's ArtRdm carrying an answer, without its start code.
TBytes AnswerDatagram(const TBytes& answer = DeviceInfoAnswer,
                      TPortAddress portAddress = PortAddress, std::uint8_t command = 0x00) {
  return Join({ID,
               {0x00, 0x83, 0x00, 0x0E, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0,
                static_cast<std::uint8_t>(portAddress >> 8), command,
                static_cast<std::uint8_t>(portAddress & 0xFF)},
               TBytes(answer.begin() + 1, answer.end())});
}

// What Kelvane must send, written out from the format for Port-Address 1:2:3.
const TBytes ExpectedFlush =
    Join({ID, {0x00, 0x82, 0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x23}});
const TBytes ExpectedTodRequest =
    Join({ID,
          {0x00, 0x80, 0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x23},
          TBytes(31, 0)});
const TBytes ExpectedArtRdm =
    Join({ID,
          {0x00, 0x83, 0x00, 0x0E, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x23},
          // The request from its sub-start code.
          {0x01, 0x18, 0x7F, 0xFE, 0x00, 0x00, 0x00, 0x01, 0x7F, 0xF0, 0x12, 0x34, 0x56,
           0x78, 0x05, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x05, 0x6C}});

struct TSent {
  TIPv4Address Address;
  bool Broadcast;
  TBytes Bytes;
  bool operator==(const TSent&) const = default;
};

class ArtNetRdmTest : public TMainFixture {
 protected:
  ArtNetRdmTest() {
    interfaces.Table = {{"eth0", "192.0.2.1", "255.255.255.0", "192.0.2.255"},
                        {"wlan0", "198.51.100.2", "255.255.255.0", "198.51.100.255"},
                        {"tun0", "10.8.0.2", "255.255.255.255", ""}};
  }
  // Art-Net on Port-Address 1:2:3: the node on the cable and one on the Wi-Fi take it, another
  // node takes 1:2:4; then "Open Port" with the destination typed.
  void Run(const std::string& destination = "") {
    ShowWith(5, 300);
    form.mnArtNetClick();
    controls.UserStep(TSpinField::edUniverse, PortAddress - controls.Universe.Value);
    Receive(Node, NodeReply({3}, 1, 1, 2));
    Receive(WiFiNode, NodeReply({3}, 1, 1, 2));
    Receive(OtherNode, NodeReply({4}, 1, 1, 2));
    if (!destination.empty()) controls.UserTypeDestination(destination);
    form.btE131PortClick();
    port = form.RdmPort();
    ASSERT_NE(port, nullptr);
    artNet.Sent.clear();
  }
  void Receive(TIPv4Address source, const TBytes& datagram) {
    form.ArtNetSocketRead(source, datagram);
  }
  // The RDM datagrams that went out (ArtTodRequest, ArtTodControl, ArtRdm), in order.
  std::vector<TSent> RdmSent() const {
    std::vector<TSent> sent;
    for (const auto& datagram : artNet.Sent) {
      EXPECT_EQ(datagram.Port, 6454);
      if (datagram.Bytes.size() >= 10 && datagram.Bytes[9] >= 0x80) {
        sent.push_back({datagram.Address, datagram.Broadcast, datagram.Bytes});
      }
    }
    return sent;
  }
  TDatagrams ArtRdmSent() const { return artNet.WithOpCode(0x8300); }
  // Everything the port has heard, its tables' UIDs joined.
  std::vector<TRdmUid> CollectedUids() {
    std::vector<TRdmUid> uids;
    for (const TRdmHeard& heard : port->Collect()) {
      EXPECT_EQ(heard.Kind, TRdmHeard::TKind::Table);
      uids.insert(uids.end(), heard.Uids.begin(), heard.Uids.end());
    }
    return uids;
  }

  IRdmPort* port = nullptr;
};

TEST_F(ArtNetRdmTest, TheRunningArtNetOutputOffersItsPortAndNoOtherDoes) {
  ShowWith(5, 300);
  EXPECT_EQ(form.RdmPort(), nullptr) << "DMX Open";
  form.mnE131Click();
  form.btE131PortClick();
  EXPECT_EQ(form.RdmPort(), nullptr) << "E1.31";
  form.mnArtNetClick();
  EXPECT_EQ(form.RdmPort(), nullptr) << "Art-Net, stopped";
  EXPECT_EQ(form.RdmUnavailable(), "Open the Art-Net output first (\"Open Port\").");
  form.btE131PortClick();
  ASSERT_NE(form.RdmPort(), nullptr);
  EXPECT_TRUE(form.RdmPort()->ListsDevices());
  EXPECT_EQ(form.RdmUnavailable(), "");
  form.btE131PortClick();
  EXPECT_EQ(form.RdmPort(), nullptr) << "Art-Net, stopped again";
}

// A new discovery: the flush by unicast to each node that takes the Port-Address, then the
// request for the tables by directed broadcast to each polled network; without a new discovery
// only the request. No other node, no other address.
TEST_F(ArtNetRdmTest, TheTablesAreAskedOfTheNodesThatTakeThePortAddress) {
  Run();
  port->AskForTables(true);
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{Node, false, ExpectedFlush},
                                           {WiFiNode, false, ExpectedFlush},
                                           {NearBroadcast, true, ExpectedTodRequest},
                                           {WiFiBroadcast, true, ExpectedTodRequest}}));
  artNet.Sent.clear();
  port->AskForTables(false);
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{NearBroadcast, true, ExpectedTodRequest},
                                           {WiFiBroadcast, true, ExpectedTodRequest}}));
  // A node out of reach keeps no other from its flush; a network that refuses is let go.
  artNet.Sent.clear();
  artNet.Unreachable = {Node, NearBroadcast};
  port->AskForTables(true);
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{WiFiNode, false, ExpectedFlush},
                                           {WiFiBroadcast, true, ExpectedTodRequest}}));
}

// With a typed destination that one node is asked, by unicast, and nothing is broadcast; only its
// tables are heard, and requests go to it alone.
TEST_F(ArtNetRdmTest, ATypedDestinationIsTheOneNodeAskedAndHeard) {
  const TIPv4Address typed = 0xC0000214;  // 192.0.2.20
  Run("192.0.2.20");
  port->AskForTables(true);
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{typed, false, ExpectedFlush},
                                           {typed, false, ExpectedTodRequest}}));
  Receive(Node, TodData({DeviceA}));
  EXPECT_TRUE(port->Collect().empty()) << "a node that gets no frames";
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
  Receive(typed, TodData({DeviceB}));
  const std::vector<TRdmHeard> heard = port->Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Node, typed);
  // The typed node takes requests whether or not its table has come.
  EXPECT_TRUE(port->Send(GetDeviceInfo(DeviceA), false, typed));
  EXPECT_EQ(ArtRdmSent().size(), 1u);
  EXPECT_EQ(ArtRdmSent()[0].Address, typed);
}

// The round: a node's table heard once, a request to a device it listed by unicast to it, and
// its answer heard with the start code put back.
TEST_F(ArtNetRdmTest, ATableHeardThenARequestAndItsAnswer) {
  Run();
  Receive(Node, TodData({DeviceA, DeviceB}));
  std::vector<TRdmHeard> heard = port->Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Table);
  EXPECT_EQ(heard[0].Node, Node);
  EXPECT_EQ(heard[0].Uids,
            (std::vector<TRdmUid>{TRdmUid::FromValue(DeviceA), TRdmUid::FromValue(DeviceB)}));
  EXPECT_TRUE(port->Collect().empty()) << "collected once";

  ASSERT_TRUE(port->Send(GetDeviceInfo(), false, Node));
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{Node, false, ExpectedArtRdm}}));
  Receive(Node, AnswerDatagram());
  heard = port->Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
  EXPECT_EQ(heard[0].Node, Node);
  EXPECT_EQ(heard[0].Bytes, DeviceInfoAnswer);
  // The frames go on all the while, to both nodes.
  const std::size_t frames = artNet.WithOpCode(0x5000).size();
  timer.Advance(100);
  EXPECT_EQ(artNet.WithOpCode(0x5000).size(), frames + 4);
}

struct TForeignTable {
  const char* Name;
  TIPv4Address Source;
  TBytes Datagram;
};

// Tables that are not heard: none is collected, none lets a request go out.
TEST_F(ArtNetRdmTest, ForeignAndMalformedTablesAreNotHeard) {
  const TBytes good = TodData({DeviceA});
  TBytes shortHeader(good.begin(), good.begin() + 27);
  TBytes countLies = good;
  countLies[27] = 2;  // two UIDs, one held
  TBytes tooMany = TodData(std::vector<std::uint64_t>(201, DeviceA));
  TBytes refusal = good;
  refusal[22] = 0xFF;
  TBytes wrongId = good;
  wrongId[0] = 'a';
  const TForeignTable cases[] = {
      {"FromANetworkNotPolled", OffLink, good},
      {"AnotherUniverse", Node, TodData({DeviceA}, 0, 0x0124)},
      {"AnotherNet", Node, TodData({DeviceA}, 0, 0x0223)},
      {"FromTheNetworksBroadcastAddress", NearBroadcast, good},
      {"FromTheNetworksOwnAddress", 0xC0000200, good},
      {"FromTheLimitedBroadcastAddress", 0xFFFFFFFF, good},
      {"FromAMulticastGroup", 0xEFFF0001, good},
      {"FromZero", 0, good},
      {"ShorterThanItsHeader", Node, shortHeader},
      {"UidCountLies", Node, countLies},
      {"MoreThan200Uids", Node, tooMany},
      {"ARefusal", Node, refusal},
      {"NotArtNet", Node, wrongId},
      {"OnlyTheBroadcastUid", Node, TodData({0xFFFFFFFFFFFF})},
  };
  Run();
  for (const TForeignTable& c : cases) {
    SCOPED_TRACE(c.Name);
    Receive(c.Source, c.Datagram);
    EXPECT_TRUE(port->Collect().empty());
    EXPECT_FALSE(port->Send(GetDeviceInfo(), false, c.Source));
    EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
  }
  EXPECT_TRUE(ArtRdmSent().empty());
}

// ArtRdm goes by unicast to the node whose table listed the device, never elsewhere.
TEST_F(ArtNetRdmTest, ArtRdmGoesOnlyToTheNodeThatListedTheDevice) {
  Run();
  Receive(Node, TodData({DeviceA}));
  Receive(OtherNode, TodData({}));  // a node that lists no device
  EXPECT_EQ(port->Collect().size(), 2u);
  struct TRefused {
    const char* Name;
    TBytes Request;
    bool Branch;
    TIPv4Address To;
  };
  const TBytes request = GetDeviceInfo();
  const TRefused refused[] = {
      {"ANodeThatListedNoDevice", GetDeviceInfo(), false, OtherNode},
      {"ANodeThatTakesThePortAddressButSentNoTable", GetDeviceInfo(), false, WiFiNode},
      {"ADeviceTheNodeDidNotList", GetDeviceInfo(DeviceB), false, Node},
      {"TheNetworksBroadcastAddress", GetDeviceInfo(), false, NearBroadcast},
      {"AnAddressNoNodeGave", GetDeviceInfo(), false, OffLink},
      {"ABranch", GetDeviceInfo(), true, Node},
      {"NoStartCode", TBytes(request.begin() + 1, request.end()), false, Node},
      {"TooShortToNameADevice", TBytes{0xCC, 0x01, 0x18, 0x7F, 0xFE, 0x00, 0x00, 0x00}, false,
       Node},
  };
  for (const TRefused& c : refused) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(port->Send(c.Request, c.Branch, c.To));
  }
  EXPECT_TRUE(RdmSent().empty());
  EXPECT_TRUE(port->Send(GetDeviceInfo(), false, Node));
  EXPECT_EQ(ArtRdmSent().size(), 1u);
  // The system's refusal is a request not sent.
  artNet.Unreachable = {Node};
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
}

// Only the node the last request went to answers it, on the Port-Address, as ArProcess.
TEST_F(ArtNetRdmTest, AnswersAreHeardOnlyFromTheNodeAsked) {
  Run();
  Receive(Node, TodData({DeviceA}));
  Receive(WiFiNode, TodData({DeviceB}));
  port->Collect();
  Receive(Node, AnswerDatagram());
  EXPECT_TRUE(port->Collect().empty()) << "before any request";

  ASSERT_TRUE(port->Send(GetDeviceInfo(), false, Node));
  const TBytes good = AnswerDatagram();
  TBytes padded = good;
  padded.resize(good.size() + 20, 0);
  const TBytes truncated(good.begin(), good.end() - 5);
  struct TCase {
    const char* Name;
    TIPv4Address Source;
    TBytes Datagram;
    TBytes Heard;  // empty: nothing heard
  };
  const TCase cases[] = {
      {"FromAnotherNode", WiFiNode, good, {}},
      {"FromANetworkNotPolled", OffLink, good, {}},
      {"AnotherPortAddress", Node, AnswerDatagram(DeviceInfoAnswer, 0x0124), {}},
      {"NotArProcess", Node, AnswerDatagram(DeviceInfoAnswer, PortAddress, 0x01), {}},
      {"NoMessageLength", Node, TBytes(good.begin(), good.begin() + 25), {}},
      {"Padded", Node, padded, DeviceInfoAnswer},
      {"Truncated", Node, truncated, TBytes(DeviceInfoAnswer.begin(), DeviceInfoAnswer.end() - 5)},
      {"TheAnswer", Node, good, DeviceInfoAnswer},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Receive(c.Source, c.Datagram);
    const std::vector<TRdmHeard> heard = port->Collect();
    if (c.Heard.empty()) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
    EXPECT_EQ(heard[0].Bytes, c.Heard);
  }
  // The next request goes elsewhere: the first node is no longer heard.
  ASSERT_TRUE(port->Send(GetDeviceInfo(DeviceB), false, WiFiNode));
  Receive(Node, good);
  EXPECT_TRUE(port->Collect().empty());
}

std::vector<std::uint64_t> Uids(std::uint64_t first, std::size_t count) {
  std::vector<std::uint64_t> uids;
  for (std::size_t i = 0; i < count; ++i) uids.push_back(first + i);
  return uids;
}

// A node that lists thousands of UIDs, and many nodes, grow nothing past the limits: 1024 UIDs
// kept in all, and 64 things heard between two collections.
TEST_F(ArtNetRdmTest, ThousandsOfUidsAreKeptTo1024InAll) {
  Run();
  const std::uint64_t first = 0x7FFD00000000;
  for (std::uint8_t block = 0; block < 25; ++block) {
    Receive(Node, TodData(Uids(first + block * 200u, 200), block));
  }
  for (TIPv4Address node = Node + 20; node < Node + 40; ++node) {
    Receive(node, TodData(Uids(0x7FFC00000000 + std::uint64_t{node - Node} * 1000, 200)));
  }
  const std::vector<TRdmUid> heard = CollectedUids();
  ASSERT_EQ(heard.size(), TArtNetRdmPort::UidLimit);
  EXPECT_EQ(heard.back(), TRdmUid::FromValue(first + 1023));
  EXPECT_TRUE(port->Send(GetDeviceInfo(first + 1023), false, Node));
  EXPECT_FALSE(port->Send(GetDeviceInfo(first + 1024), false, Node)) << "not kept";
  EXPECT_FALSE(port->Send(GetDeviceInfo(0x7FFC00000000 + 20 * 1000), false, Node + 20));

  // The node's table anew: its first block replaces all it listed, and the others find room.
  Receive(Node, TodData({DeviceA}));
  Receive(OtherNode, TodData(Uids(0x7FFB00000000, 200)));
  EXPECT_EQ(CollectedUids().size(), 201u);
  EXPECT_FALSE(port->Send(GetDeviceInfo(first), false, Node));
  EXPECT_TRUE(port->Send(GetDeviceInfo(DeviceA), false, Node));

  // A flood of tables between two collections: the latest 64 are heard.
  for (unsigned i = 0; i < 5000; ++i) Receive(Node, TodData({first + i}));
  const std::vector<TRdmUid> latest = CollectedUids();
  ASSERT_EQ(latest.size(), TArtNetRdmPort::HeardLimit);
  EXPECT_EQ(latest.back(), TRdmUid::FromValue(first + 4999));
}

// A new discovery forgets the tables, as the nodes do: the ones that come after it count.
TEST_F(ArtNetRdmTest, ANewDiscoveryForgetsTheTables) {
  Run();
  Receive(Node, TodData({DeviceA}));
  port->AskForTables(true);
  EXPECT_TRUE(port->Collect().empty()) << "the table from before";
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
  Receive(Node, TodData({DeviceA}));
  EXPECT_EQ(port->Collect().size(), 1u);
  EXPECT_TRUE(port->Send(GetDeviceInfo(), false, Node));
}

// The RDM window's logic is told that the output ends while its port still takes a last
// request (an identify turned off, say); after the stop it takes none.
TEST_F(ArtNetRdmTest, ALastRequestGoesOutAsTheOutputEnds) {
  struct TListener final : IRdmListener {
    TfmMain* Form = nullptr;
    bool Sent = false;
    void RdmOutputEnding() override {
      Sent = Form->RdmPort() != nullptr && Form->RdmPort()->Send(GetDeviceInfo(), false, Node);
    }
    void RdmOutputChanged() override {}
  } listener;
  listener.Form = &form;
  Run();
  form.SetRdmListener(&listener);
  Receive(Node, TodData({DeviceA}));
  form.btE131PortClick();
  EXPECT_TRUE(listener.Sent);
  EXPECT_EQ(RdmSent(), (std::vector<TSent>{{Node, false, ExpectedArtRdm}}));
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
  form.SetRdmListener(nullptr);
}

// The port forgets what it heard when the output stops and when the adapter changes; a node of
// a network no longer polled is forgotten at the next poll.
TEST_F(ArtNetRdmTest, WhatWasHeardIsForgottenWhenTheOutputEndsOrTheNetworkGoes) {
  Run();
  Receive(Node, TodData({DeviceA}));
  ASSERT_TRUE(port->Send(GetDeviceInfo(), false, Node));
  Receive(Node, AnswerDatagram());
  form.btE131PortClick();
  EXPECT_EQ(form.RdmPort(), nullptr);
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node)) << "a port held past its output";
  form.btE131PortClick();
  ASSERT_EQ(form.RdmPort(), port);
  EXPECT_TRUE(port->Collect().empty());
  EXPECT_FALSE(port->Send(GetDeviceInfo(), false, Node));
  Receive(Node, AnswerDatagram());
  EXPECT_TRUE(port->Collect().empty()) << "no request out";

  Receive(Node, TodData({DeviceA}));
  port->Collect();
  form.mnE131Click();
  form.mnArtNetClick();
  form.btE131PortClick();
  EXPECT_FALSE(form.RdmPort()->Send(GetDeviceInfo(), false, Node));

  Receive(Node, TodData({DeviceA}));
  Receive(WiFiNode, TodData({DeviceB}));
  interfaces.Table.erase(interfaces.Table.begin() + 1);
  timer.Advance(2750);
  EXPECT_TRUE(port->Send(GetDeviceInfo(), false, Node));
  EXPECT_FALSE(port->Send(GetDeviceInfo(DeviceB), false, WiFiNode));
}

}  // namespace
