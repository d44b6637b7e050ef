// SPDX-License-Identifier: MIT
// The Art-Net output of the real window on real sockets, heard by an Art-Net node of the tests'
// own at the far end of a virtual cable, in a network namespace of its own. Runs only inside a
// private network namespace (scripts/netns-run); the cable's addresses are documentation ones.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt_artnet_socket.h"
#include "platform/source_cid.h"
#include "rdm/rdm_packets.h"
#include "rdm/rdm_transaction.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/artnet_expected.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/far_namespace.h"
#include "tests/support/far_node.h"
#include "tests/support/packet_capture.h"
#include "tests/support/rdm_port_loop.h"
#include "tests/support/test_network.h"

namespace {

// Art-Net datagrams that leave through the near end of the cable, by OpCode and destination.
class TArtNetCapture {
 public:
  explicit TArtNetCapture(const std::string& interfaceName)
      : fCapture(interfaceName.c_str()), Ready(fCapture.Ready) {}

  // The datagrams with the OpCode that went to the address (its last byte: 255 or 10).
  int Count(std::uint16_t opCode, std::uint8_t destinationLastByte) {
    for (const auto& datagram : fCapture.Take()) {
      if (datagram.DestinationPort == 6454 && datagram.Payload.size() >= 10) {
        fSeen.emplace_back(
            static_cast<std::uint16_t>(datagram.Payload[8] | datagram.Payload[9] << 8),
            datagram.Destination[3]);
      }
    }
    return static_cast<int>(
        std::count(fSeen.begin(), fSeen.end(), std::make_pair(opCode, destinationLastByte)));
  }

 private:
  TOutgoingCapture fCapture;

 public:
  const bool Ready;

 private:
  std::vector<std::pair<std::uint16_t, std::uint8_t>> fSeen;
};

class ArtNetTransportTest : public TWindowFixture {
 protected:
  void SetUp() override {
    if (!InsidePrivateNetworkNamespace()) {
      GTEST_SKIP() << "sends broadcasts: runs only inside scripts/netns-run";
    }
    far = std::make_unique<TFarNamespace>();
    if (!far->Ready) GTEST_SKIP() << "no second namespace with a cable: " << far->Why;
    TWindowFixture::SetUp();
  }
  void TearDown() override {
    if (window) TWindowFixture::TearDown();
    node.reset();
    far.reset();
  }
  void StartNode(const QStringList& arguments = {}) {
    node = std::make_unique<TFarNode>(*far, KELVANE_ARTNET_NODE, arguments);
    ASSERT_TRUE(node->Ready) << "the far node did not start";
  }
  // As a user does it: Alt+A, Down three times, Enter.
  void ChooseArtNetByKeyboard() {
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::AltModifier);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("mnAdapter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), Menu("mnArtNet"));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Form().AdapterType() == atArtNet; }, 2000));
  }
  // The first frames the node heard, each checked byte for byte, in sequence from the first.
  void ExpectFrames(std::size_t count, std::uint16_t portAddress, std::uint8_t ch1,
                    std::uint8_t ch2) {
    ASSERT_TRUE(node->WaitFor("DMX", count));
    const auto frames = node->Of("DMX");
    const std::uint8_t first = frames[0].Bytes.size() > 12 ? frames[0].Bytes[12] : 0;
    EXPECT_NE(first, 0);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].Source, TFarNamespace::NearAddress);
      EXPECT_EQ(frames[i].SourcePort, 6454);
      EXPECT_EQ(frames[i].Bytes,
                ExpectedArtDmx(static_cast<std::uint8_t>((first - 1 + i) % 255 + 1), portAddress,
                               ch1, ch2));
    }
  }

  std::unique_ptr<TFarNamespace> far;
  std::unique_ptr<TFarNode> node;
};

// The road of one Art-Net frame: the window polls the cable's network, the node answers, and
// every frame goes to it by unicast, never broadcast.
TEST_F(ArtNetTransportTest, TheNodeThatAnsweredThePollGetsEveryFrameByUnicast) {
  StartNode({"--port-address", "1"});
  TArtNetCapture cable(far->NearInterface);
  ASSERT_TRUE(cable.Ready);
  ChooseBoard(QStringLiteral("Olbrin DMX36"));
  Find<QSpinBox>("edAddress")->setValue(300);
  ChooseArtNetByKeyboard();
  EXPECT_TRUE(Menu("mnArtNet")->isChecked());
  EXPECT_FALSE(Menu("mnE131")->isChecked());
  EXPECT_EQ(Find<QGroupBox>("gbE131")->title(), "Art-Net Bridge");
  EXPECT_EQ(Find<QLabel>("laPortAddress")->text(), "Net:Sub:Uni\n0:0:1");
  EXPECT_EQ(Find<QSpinBox>("edUniverse")->minimum(), 0);
  EXPECT_EQ(Find<QSpinBox>("edUniverse")->maximum(), 32767);

  // The poll at once, broadcast to the cable's network from the Art-Net port, and the node's
  // answer shows in the destination's hint.
  ASSERT_TRUE(node->WaitFor("POLL", 1));
  EXPECT_EQ(node->Of("POLL")[0].Bytes, ExpectedArtPoll);
  EXPECT_EQ(node->Of("POLL")[0].SourcePort, 6454);
  auto* destination = Find<QLineEdit>("edDestination");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return destination->placeholderText() == "1 node takes 0:0:1"; }, 3000))
      << destination->placeholderText().toStdString();
  EXPECT_TRUE(node->Of("DMX").empty()) << "nothing before Open Port";

  Click("btE131Port");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 192.0.2.10");
  ExpectFrames(5, 1, 44, 1);

  // A new address reaches the next frames.
  Find<QSpinBox>("edAddress")->stepBy(1);
  const std::size_t before = node->Of("DMX").size();
  ASSERT_TRUE(node->WaitFor("DMX", before + 2));
  EXPECT_EQ(node->Of("DMX").back().Bytes.at(18), 45);

  // Close Port: Art-Net has no last packet; nothing follows.
  Click("btE131Port");
  QTest::qWait(120);
  const std::size_t sent = node->Of("DMX").size();
  QTest::qWait(300);
  EXPECT_EQ(node->Of("DMX").size(), sent);
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "");
  // The polls went to the network's broadcast address, every frame to the node's own.
  EXPECT_GE(cable.Count(0x2000, 255), 1);
  EXPECT_EQ(cable.Count(0x5000, 255), 0);
  EXPECT_EQ(cable.Count(0x5000, 10), static_cast<int>(sent));
}

// A node that never answers polls takes the frames at its typed address.
TEST_F(ArtNetTransportTest, ATypedAddressGetsTheFramesWithoutAnyReply) {
  StartNode({"--silent", "--port-address", "7"});
  Menu("mnArtNet")->trigger();
  Find<QSpinBox>("edUniverse")->setValue(0x123);
  auto* destination = Find<QLineEdit>("edDestination");
  destination->setFocus();
  QTest::keyClicks(destination, QStringLiteral("192.0.2.10"));
  Click("btE131Port");
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 192.0.2.10");
  ExpectFrames(3, 0x123, 1, 0);
  EXPECT_TRUE(node->Of("REPLY").empty());
  Click("btE131Port");
}

// With no node the output runs and says so; a node that answers gets frames from the next poll,
// and a node that falls silent is dropped after three polls and gets no more.
TEST_F(ArtNetTransportTest, NothingGoesOutUntilANodeAnswersAndNothingOnceItIsDropped) {
  StartNode({"--silent"});
  Menu("mnArtNet")->trigger();
  Click("btE131Port");
  auto* state = Find<QLabel>("laNetworkState");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  EXPECT_EQ(state->text(), "No node takes 0:0:1: nothing is sent");
  EXPECT_EQ(Find<QLineEdit>("edDestination")->placeholderText(), "No node has answered yet");
  ASSERT_TRUE(node->WaitFor("POLL", 1));
  QTest::qWait(300);
  EXPECT_TRUE(node->Of("DMX").empty());

  node->Say("answer");
  const std::size_t polls = node->Of("POLL").size();
  ASSERT_TRUE(node->WaitFor("POLL", polls + 1, 4000)) << "polls come every 2.5 to 3 s";
  ASSERT_TRUE(node->WaitFor("DMX", 3, 1000)) << "frames start with the answer to that poll";
  EXPECT_EQ(state->text(), "Sending to 192.0.2.10");

  node->Say("silent");
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->text().startsWith("No node"); }, 13000))
      << "dropped after three unanswered polls";
  QTest::qWait(100);
  const std::size_t frames = node->Of("DMX").size();
  QTest::qWait(300);
  EXPECT_EQ(node->Of("DMX").size(), frames);
  // Between the last answer and the drop: three polls unanswered, and the drop at the fourth.
  const auto allPolls = node->Of("POLL");
  EXPECT_GE(allPolls.size(), polls + 4);
  Click("btE131Port");
}

// Choosing another adapter while Art-Net runs stops the frames and frees the Art-Net port;
// coming back polls again and the node gets frames again.
TEST_F(ArtNetTransportTest, TheAdapterSwitchedWhileRunning) {
  StartNode({"--port-address", "1"});
  TE131Receiver group(QStringLiteral("239.255.0.1"));
  ASSERT_TRUE(group.Ready);
  Menu("mnArtNet")->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Find<QLineEdit>("edDestination")->placeholderText().startsWith("1 node"); },
      3000));
  Click("btE131Port");
  ASSERT_TRUE(node->WaitFor("DMX", 2));

  Menu("mnE131")->trigger();
  EXPECT_FALSE(window->Form().ArtNetOutputEnabled());
  EXPECT_FALSE(window->ArtNetSocket().IsOpen());
  EXPECT_EQ(Find<QGroupBox>("gbE131")->title(), "E1.31 Bridge");
  EXPECT_EQ(Find<QLabel>("laPortAddress")->text(), "");
  QTest::qWait(100);
  const std::size_t frames = node->Of("DMX").size();
  Click("btE131Port");
  EXPECT_TRUE(QTest::qWaitFor([&] { return group.Datagrams.size() >= 2; }, 3000));
  EXPECT_EQ(node->Of("DMX").size(), frames);
  // The port is free for another program, even one that does not share it.
  const int other = HoldUdpPort(6454);
  EXPECT_GE(other, 0) << std::strerror(errno);
  close(other);

  Menu("mnArtNet")->trigger();
  EXPECT_FALSE(window->Form().E131OutputEnabled());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Find<QLineEdit>("edDestination")->placeholderText().startsWith("1 node"); },
      3000));
  Click("btE131Port");
  EXPECT_TRUE(node->WaitFor("DMX", frames + 2));
  Click("btE131Port");
}

// The addresses of eight nodes that answered and went away (switched off, or forged replies from
// addresses no host has): datagrams to them wait seconds for an ARP answer that never comes.
QStringList GoneNodes() {
  QStringList arguments;
  for (int last = 20; last < 28; ++last)
    arguments << "--also-answer-as" << QString("192.0.2.%1").arg(last);
  return arguments;
}

// Eight nodes gone cost the live one nothing: it gets every frame, in sequence.
TEST_F(ArtNetTransportTest, TheLiveNodeGetsEveryFrameWhileEightNodesAreGone) {
  StartNode(QStringList{"--port-address", "1"} + GoneNodes());
  Menu("mnArtNet")->trigger();
  auto* destination = Find<QLineEdit>("edDestination");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return destination->placeholderText() == "9 nodes take 0:0:1"; }, 4000))
      << destination->placeholderText().toStdString();
  Click("btE131Port");
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 9 nodes");
  // Five seconds of frames: the gone nodes' datagrams fill a shared send queue within one.
  ASSERT_TRUE(node->WaitFor("DMX", 100, 15000));
  const auto frames = node->Of("DMX");
  const std::uint8_t first = frames[0].Bytes.at(12);
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(frames[i].Bytes.at(12), (first - 1 + i) % 255 + 1) << "frame " << i << " is missing";
  }
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 9 nodes");
  Click("btE131Port");
}

// The same on the socket alone, filled for real: rounds of a datagram to each node gone and one
// to the live node, far more than a shared send queue holds while the gone ones wait.
TEST_F(ArtNetTransportTest, DatagramsWaitingForNodesGoneLeaveRoomForTheLiveNode) {
  StartNode({"--silent"});
  TQtArtNetSocket socket([](TIPv4Address, std::span<const std::uint8_t>) {});
  socket.Open(6454);
  const std::vector<std::uint8_t> frame = ExpectedArtDmx(1, 1, 1, 0);
  constexpr int Rounds = 300;
  for (int round = 0; round < Rounds; ++round) {
    for (TIPv4Address gone = 0xC0000214; gone < 0xC000021C; ++gone) {
      try {
        socket.SendTo(gone, 6454, frame);
      } catch (const ESocketError&) {
      }
    }
    ASSERT_NO_THROW(socket.SendTo(0xC000020A, 6454, frame)) << "round " << round;
  }
  EXPECT_TRUE(node->WaitFor("DMX", Rounds));
  EXPECT_EQ(socket.PeerCount(), 9u);
  socket.Close();
}

// Art-Net never broadcasts DMX: a typed broadcast address is refused by the system, also after
// the polls that broadcast, and nothing reaches the cable's broadcast address.
TEST_F(ArtNetTransportTest, ATypedBroadcastAddressGetsNoFrameEvenAfterThePolls) {
  StartNode({"--silent"});
  TArtNetCapture cable(far->NearInterface);
  ASSERT_TRUE(cable.Ready);
  TMessageBoxCloser closer;
  Menu("mnArtNet")->trigger();
  ASSERT_TRUE(node->WaitFor("POLL", 1));
  auto* destination = Find<QLineEdit>("edDestination");
  destination->setFocus();
  QTest::keyClicks(destination, QStringLiteral("192.0.2.255"));
  Click("btE131Port");
  const std::string refusal = std::string("192.0.2.255: ") + std::strerror(EACCES);
  EXPECT_EQ(closer.Count, 1);
  EXPECT_EQ(closer.Text.toStdString(), refusal);
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text().toStdString(), "Not sent: " + refusal);
  // The next poll broadcasts; the frames after it are refused all the same.
  ASSERT_TRUE(node->WaitFor("POLL", 2, 4000));
  QTest::qWait(200);
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text().toStdString(), "Not sent: " + refusal);
  EXPECT_TRUE(node->Of("DMX").empty());
  EXPECT_EQ(cable.Count(0x5000, 255), 0);
  EXPECT_GE(cable.Count(0x2000, 255), 2);
  Click("btE131Port");
}

// A second address on the card is a network of its own, polled and heard; an interface chosen by
// keyboard is polled at once.
TEST_F(ArtNetTransportTest, ANodeOnTheCardsSecondAddressIsPolledAndGetsTheFrames) {
  ASSERT_TRUE(far->Run(
      {"ip", "addr", "add", "2.0.0.1/8", "broadcast", "2.255.255.255", "dev", far->NearInterface}))
      << far->Why;
  ASSERT_TRUE(far->RunFar({"ip", "addr", "del", "192.0.2.10/24", "dev", "far0"})) << far->Why;
  ASSERT_TRUE(
      far->RunFar({"ip", "addr", "add", "2.0.0.10/8", "broadcast", "2.255.255.255", "dev", "far0"}))
      << far->Why;
  StartNode({"--port-address", "1"});
  Menu("mnArtNet")->trigger();
  auto* destination = Find<QLineEdit>("edDestination");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return destination->placeholderText() == "1 node takes 0:0:1"; }, 3000))
      << destination->placeholderText().toStdString();
  auto* interfaceList = Find<QComboBox>("edInterface");
  EXPECT_EQ(interfaceList->findText(QStringLiteral("kv0  192.0.2.1")), interfaceList->count() - 1)
      << "the card once, with its first address";

  // Just after a poll, so that the next on the poll clock is 2.75 s away.
  const std::size_t polls = node->Of("POLL").size();
  ASSERT_TRUE(node->WaitFor("POLL", polls + 1, 4000));
  interfaceList->setFocus();
  while (interfaceList->currentIndex() < interfaceList->count() - 1) {
    QTest::keyClick(interfaceList, Qt::Key_Down);
  }
  EXPECT_TRUE(node->WaitFor("POLL", polls + 2, 1500)) << "a poll at once";

  Click("btE131Port");
  EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 2.0.0.10");
  ASSERT_TRUE(node->WaitFor("DMX", 3));
  for (const TNodeDatagram& frame : node->Of("DMX")) {
    EXPECT_EQ(frame.Source, "2.0.0.1");
    EXPECT_EQ(frame.SourcePort, 6454);
  }
  Click("btE131Port");
}

// Another program holds the Art-Net port without sharing it: choosing Art-Net says nothing,
// "Open Port" shows the system's message and stays stopped.
TEST_F(ArtNetTransportTest, APortThatCannotBeOpenedIsShownAtOpenPort) {
  const int holder = HoldUdpPort(6454);
  ASSERT_GE(holder, 0);
  TMessageBoxCloser closer;
  Menu("mnArtNet")->trigger();
  QTest::qWait(100);
  EXPECT_EQ(closer.Count, 0);
  Click("btE131Port");
  EXPECT_EQ(closer.Count, 1);
  EXPECT_EQ(closer.Text.toStdString(),
            std::string("Art-Net port 6454: ") + std::strerror(EADDRINUSE));
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Open Port");
  EXPECT_FALSE(window->Form().ArtNetOutputEnabled());
  close(holder);
  Click("btE131Port");
  EXPECT_TRUE(window->Form().ArtNetOutputEnabled());
  EXPECT_EQ(closer.Count, 1);
  Click("btE131Port");
}

// The window's RDM port while Art-Net runs to the node, which the test drives as the RDM
// window's logic will.
class ArtNetRdmTransportTest : public ArtNetTransportTest {
 protected:
  // Art-Net chosen, the node's answer to the poll heard, and "Open Port".
  IRdmPort* OpenPort() {
    Menu("mnArtNet")->trigger();
    auto* destination = Find<QLineEdit>("edDestination");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return destination->placeholderText() == "1 node takes 0:0:1"; }, 4000))
        << destination->placeholderText().toStdString();
    Click("btE131Port");
    return window->Form().RdmPort();
  }
  // The UIDs of the tables the port hears within the time, from the one node, each once.
  std::vector<TRdmUid> TablesHeard(IRdmPort& port, std::size_t until, int milliseconds = 3000) {
    std::vector<TRdmUid> uids;
    // Past the time, what was heard by then.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          for (const TRdmHeard& heard : port.Collect()) {
            EXPECT_EQ(heard.Kind, TRdmHeard::TKind::Table);
            EXPECT_EQ(heard.Node, 0xC000020Au);
            for (const TRdmUid uid : heard.Uids) {
              if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(uid);
            }
          }
          return uids.size() >= until;
        },
        milliseconds));
    return uids;
  }
  TRdmOutcome Run(IRdmPort& port, TRdmUid device, TRdmCommandClass commandClass, std::uint16_t pid,
                  std::vector<std::uint8_t> data = {}) {
    TRdmPortLoop loop(port, Controller);
    loop.Node = 0xC000020A;
    loop.TransactionCounter = counter;
    loop.Wait = [] { QTest::qWait(1); };
    const TRdmOutcome outcome = loop.Run({device, commandClass, pid, std::move(data)});
    counter = loop.TransactionCounter;
    EXPECT_NE(outcome.Kind, TRdmOutcomeKind::NotSent);
    EXPECT_EQ(loop.Exchanges.size(), 1u) << "the node answers every request";
    if (!loop.Exchanges.empty()) requests.push_back(loop.Exchanges.back().Request);
    return outcome;
  }

  // Kelvane's UID, from the window's source id.
  const TRdmUid Controller = *RdmControllerUid(SourceCID("0123456789abcdef0123456789abcdef"));
  std::uint8_t counter = 0;
  std::vector<std::vector<std::uint8_t>> requests;
};

// The round: a new discovery asked of the node (the flush to it, the request for the tables
// broadcast), the table heard from its broadcast, then GET DEVICE_INFO, SET DMX_START_ADDRESS and
// the GET that reads it back, and two SETs refused, each ArtRdm by unicast to the node and its
// answer back. The frames
// keep coming in sequence all the while.
TEST_F(ArtNetRdmTransportTest, DiscoveryAndAStartAddressSetThroughTheNode) {
  StartNode({"--port-address", "1", "--rdm-device", "7FFE:00000001,16,1,Dimmer A", "--rdm-device",
             "7FFE:000000A2,8,200,Spot B", "--rdm-fault", "nack=0082:0004"});
  TArtNetCapture cable(far->NearInterface);
  ASSERT_TRUE(cable.Ready);
  IRdmPort* port = OpenPort();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(node->WaitFor("DMX", 2));

  port->AskForTables(true);
  ASSERT_TRUE(node->WaitFor("TODCONTROL", 1));
  ASSERT_TRUE(node->WaitFor("TODREQUEST", 1));
  for (const char* kind : {"TODCONTROL", "TODREQUEST"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(node->Of(kind)[0].Source, TFarNamespace::NearAddress);
    EXPECT_EQ(node->Of(kind)[0].SourcePort, 6454);
  }
  EXPECT_EQ(node->Of("TODCONTROL")[0].Bytes, ExpectedArtTodFlush(1));
  EXPECT_EQ(node->Of("TODREQUEST")[0].Bytes, ExpectedArtTodRequest(1));
  const TRdmUid a{0x7FFE, 0x00000001};
  const TRdmUid b{0x7FFE, 0x000000A2};
  EXPECT_EQ(TablesHeard(*port, 2), (std::vector<TRdmUid>{a, b}));
  ASSERT_TRUE(node->WaitForSent("TODDATA", 2));
  for (const TNodeDatagram& table : node->SentOf("TODDATA")) {
    EXPECT_EQ(table.Source, TFarNamespace::BroadcastAddress) << "as nodes do";
  }

  const std::vector<std::uint8_t> infoA = {0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00,
                                           0x00, 0x00, 0x01, 0x00, 0x10, 0x01, 0x01,
                                           0x00, 0x01, 0x00, 0x00, 0x00};
  TRdmOutcome outcome = Run(*port, a, TRdmCommandClass::Get, RdmPidDeviceInfo);
  EXPECT_EQ(outcome.Kind, TRdmOutcomeKind::Data) << outcome.Text;
  EXPECT_EQ(outcome.Data, infoA);
  outcome = Run(*port, b, TRdmCommandClass::Get, RdmPidDeviceInfo);
  ASSERT_EQ(outcome.Data.size(), 19u) << outcome.Text;
  EXPECT_EQ(outcome.Data[10], 0x00);
  EXPECT_EQ(outcome.Data[11], 0x08) << "B's footprint";
  EXPECT_EQ(outcome.Data[14], 0x00);
  EXPECT_EQ(outcome.Data[15], 0xC8) << "B's start address, 200";
  outcome = Run(*port, a, TRdmCommandClass::Set, RdmPidDmxStartAddress, {0x00, 0x64});
  EXPECT_EQ(outcome.Kind, TRdmOutcomeKind::Data) << outcome.Text;
  EXPECT_TRUE(outcome.Data.empty());
  outcome = Run(*port, a, TRdmCommandClass::Get, RdmPidDmxStartAddress);
  EXPECT_EQ(outcome.Data, (std::vector<std::uint8_t>{0x00, 0x64}));
  // Refusals come back the same way: a start that would take B past slot 512, and its label
  // (the node's write-protect fault).
  outcome = Run(*port, b, TRdmCommandClass::Set, RdmPidDmxStartAddress, {0x01, 0xFE});
  EXPECT_EQ(outcome.Kind, TRdmOutcomeKind::Nack) << outcome.Text;
  EXPECT_EQ(outcome.NackReason, RdmNackDataOutOfRange);
  outcome = Run(*port, b, TRdmCommandClass::Set, RdmPidDeviceLabel, {'x'});
  EXPECT_EQ(outcome.NackReason, RdmNackWriteProtect) << outcome.Text;

  // Every request as the node heard it, from the Art-Net port, and every answer it sent back.
  ASSERT_TRUE(node->WaitFor("RDM", requests.size()));
  const auto heard = node->Of("RDM");
  const auto answers = node->SentOf("RDM");
  ASSERT_EQ(heard.size(), requests.size());
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].Source, TFarNamespace::NearAddress);
    EXPECT_EQ(heard[i].SourcePort, 6454);
    EXPECT_EQ(heard[i].Bytes, ExpectedArtRdm(1, requests[i]));
    EXPECT_EQ(answers[i].Source, TFarNamespace::NearAddress);
  }
  const std::vector<std::uint8_t> expectedSet = {0x01, 0x1A, 0x7F, 0xFE, 0x00,
                                                 0x00, 0x00, 0x01};  // sub-start, length 26, A
  EXPECT_TRUE(std::equal(expectedSet.begin(), expectedSet.end(), heard[2].Bytes.begin() + 24));
  EXPECT_EQ(heard[2].Bytes.at(43), 0x30) << "SET";
  EXPECT_EQ(heard[2].Bytes.at(46), 0x02) << "PDL";

  Click("btE131Port");
  EXPECT_EQ(window->Form().RdmPort(), nullptr);
  // Nothing of RDM ever broadcast but the request for the tables; the frames in sequence.
  EXPECT_EQ(cable.Count(0x8000, 255), 1);
  EXPECT_EQ(cable.Count(0x8000, 10), 0);
  EXPECT_EQ(cable.Count(0x8200, 10), 1);
  EXPECT_EQ(cable.Count(0x8200, 255), 0);
  EXPECT_EQ(cable.Count(0x8300, 10), static_cast<int>(requests.size()));
  EXPECT_EQ(cable.Count(0x8300, 255), 0);
  const auto frames = node->Of("DMX");
  for (std::size_t i = 1; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].Bytes.at(12), frames[i - 1].Bytes.at(12) % 255 + 1)
        << "frame " << i << " is missing";
  }
}

// A node that lists thousands of UIDs, 200 to a datagram: the port keeps 1024 in all, and the
// frames go on.
TEST_F(ArtNetRdmTransportTest, ANodeListingThousandsOfUidsIsKeptTo1024) {
  StartNode({"--port-address", "1", "--rdm-devices", "2", "--tod-uids", "3000"});
  IRdmPort* port = OpenPort();
  ASSERT_NE(port, nullptr);
  port->AskForTables(false);
  ASSERT_TRUE(node->WaitForSent("TODDATA", 16)) << "3002 UIDs in 16 datagrams";
  // All 16 are on their way: none heard after the 1024th UID adds one.
  const std::vector<TRdmUid> uids = TablesHeard(*port, 1025, 500);
  EXPECT_EQ(uids.size(), 1024u);
  EXPECT_EQ(uids.front(), (TRdmUid{0x7FFE, 1}));
  const std::size_t frames = node->Of("DMX").size();
  EXPECT_TRUE(node->WaitFor("DMX", frames + 3));
  Click("btE131Port");
}

// The RDM window over the running output, as a user works it: Discover lists the node's devices
// with what each says of itself and the node it sits behind, and Set gives the selected one a
// start address that its row shows read back from the device.
TEST_F(ArtNetRdmTransportTest, TheRdmWindowFindsTheNodesDevicesAndSetsAStartAddress) {
  StartNode({"--port-address", "1", "--rdm-device", "7FFE:00000001,16,1,Dimmer A", "--rdm-device",
             "7FFE:000000A2,8,200,Spot B"});
  ASSERT_NE(OpenPort(), nullptr);
  Menu("mnRdmDevices")->trigger();
  TRdmWindow& rdm = window->RdmWindow();
  ASSERT_TRUE(rdm.isVisible());
  auto* table = rdm.findChild<QTableWidget*>(QStringLiteral("lvDevices"));
  auto* state = rdm.findChild<QLabel*>(QStringLiteral("laState"));
  QTest::mouseClick(rdm.findChild<QPushButton*>(QStringLiteral("btDiscover")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->text().startsWith("2 devices found"); }, 15000))
      << state->text().toStdString();
  const auto cell = [&](int row, int column) { return table->item(row, column)->text(); };
  ASSERT_EQ(table->rowCount(), 2);
  const QStringList a = {"7FFE:00000001", "Tests Ltd", "Test Dimmer 16", "Dimmer A", "16", "1",
                         "1 of 1",        "192.0.2.10"};
  const QStringList b = {"7FFE:000000A2", "Tests Ltd", "Test Dimmer 16", "Spot B", "8",
                         "200",           "1 of 1",    "192.0.2.10"};
  for (int column = 0; column < 8; ++column) {
    EXPECT_EQ(cell(0, column), a[column]) << "column " << column;
    EXPECT_EQ(cell(1, column), b[column]) << "column " << column;
  }

  table->selectRow(0);
  rdm.findChild<QSpinBox*>(QStringLiteral("edStartAddress"))->setValue(100);
  QTest::mouseClick(rdm.findChild<QPushButton*>(QStringLiteral("btSet")), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return cell(0, 5) == "100"; }, 5000))
      << state->text().toStdString();
  // Every request went to the node by unicast, and the frames never stopped.
  for (const TNodeDatagram& request : node->Of("RDM")) {
    EXPECT_EQ(request.Source, TFarNamespace::NearAddress);
  }
  EXPECT_GE(node->Of("RDM").size(), 10u) << "four GETs of each device, the SET and its GET";
  const auto frames = node->Of("DMX");
  for (std::size_t i = 1; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].Bytes.at(12), frames[i - 1].Bytes.at(12) % 255 + 1)
        << "frame " << i << " is missing";
  }
  rdm.close();
  Click("btE131Port");
}

}  // namespace
