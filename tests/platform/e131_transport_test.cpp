// SPDX-License-Identifier: MIT
// The E1.31 output of the real window on a real UDP socket, received by a real socket. Runs only
// inside a private network namespace with nothing but loopback (scripts/netns-run).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/e131_expected.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/packet_capture.h"
#include "tests/support/test_network.h"

namespace {

constexpr const char* MulticastRoute = "224.0.0.0/4 dev lo";

class E131TransportTest : public TWindowFixture {
 protected:
  void SetUp() override {
    if (!InsidePrivateNetworkNamespace()) {
      GTEST_SKIP() << "sends multicast: runs only inside scripts/netns-run";
    }
    TWindowFixture::SetUp();
  }

  // The client's socket: IPv4 wildcard, a port of the system's choosing, no address reuse, no
  // broadcast.
  void ExpectWildcardSocketWithoutReuse() {
    const int descriptor = window->UdpClient().Descriptor();
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(local.sin_family, AF_INET);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(local.sin_port, 0);
    int reuse = -1;
    length = sizeof reuse;
    ASSERT_EQ(getsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, &length), 0);
    EXPECT_EQ(reuse, 0);
    int broadcast = -1;
    length = sizeof broadcast;
    ASSERT_EQ(getsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &broadcast, &length), 0);
    EXPECT_EQ(broadcast, 0);
  }
  bool WaitForCount(const TE131Receiver& receiver, std::size_t count) {
    return QTest::qWaitFor([&] { return receiver.Datagrams.size() >= count; }, 5000);
  }
  // Waits for the stream's end: three packets with the Stream_Terminated option.
  bool WaitForTheEnd(const TE131Receiver& receiver) {
    return QTest::qWaitFor([&] { return TerminatedCount(receiver) >= 3; }, 5000);
  }
  static std::size_t TerminatedCount(const TE131Receiver& receiver) {
    return static_cast<std::size_t>(std::count_if(
        receiver.Datagrams.begin(), receiver.Datagrams.end(), [](const TReceivedDatagram& d) {
          return d.Bytes.size() > 112 && d.Bytes.at(112) == 0x40;
        }));
  }
};

TEST_F(E131TransportTest, TheRoadOfOneFrame) {
  TE131Receiver receiver(QStringLiteral("239.255.0.1"));
  TE131Receiver discovery(QStringLiteral("239.255.250.214"));
  ASSERT_TRUE(receiver.Ready && discovery.Ready);
  ChooseBoard(QStringLiteral("Olbrin DMX36"));
  Find<QSpinBox>("edAddress")->setValue(300);

  Menu("mnE131")->trigger();
  EXPECT_TRUE(window->UdpClient().Active());
  ExpectWildcardSocketWithoutReuse();
  QTest::qWait(150);
  EXPECT_TRUE(receiver.Datagrams.empty()) << "choosing E1.31 alone sends nothing";

  Click("btE131Port");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  EXPECT_FALSE(Find<QSpinBox>("edUniverse")->isEnabled());
  EXPECT_FALSE(Find<QGroupBox>("gbUSB")->isEnabled());
  ASSERT_TRUE(WaitForCount(receiver, 3));
  const TCID cid = TestWindowCID;
  EXPECT_NE(cid, TCID{});
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(receiver.Datagrams.at(i).Bytes,
              ExpectedPacket(static_cast<std::uint8_t>(i), 1, 44, 1, cid))
        << "datagram " << i;
    EXPECT_EQ(receiver.Datagrams.at(i).SenderPort, window->UdpClient().LocalPort());
  }
  // Monitors learn of the source from its universe discovery packet, sent with the first frame
  // from the stream's socket.
  ASSERT_TRUE(WaitForCount(discovery, 1));
  EXPECT_EQ(discovery.Datagrams.at(0).Bytes, ExpectedDiscovery(1, cid));
  EXPECT_EQ(discovery.Datagrams.at(0).SenderPort, window->UdpClient().LocalPort());

  // A new address reaches the next datagrams without restarting anything.
  Find<QSpinBox>("edAddress")->stepBy(1);
  const std::size_t before = receiver.Datagrams.size();
  ASSERT_TRUE(WaitForCount(receiver, before + 2));
  EXPECT_EQ(receiver.Datagrams.back().Bytes[126], 45);

  // Close Port ends the stream with three packets that say so, and then nothing follows.
  Click("btE131Port");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Open Port");
  EXPECT_TRUE(Find<QSpinBox>("edUniverse")->isEnabled());
  EXPECT_FALSE(window->UdpClient().Active());
  ASSERT_TRUE(WaitForTheEnd(receiver));
  const std::size_t sent = receiver.Datagrams.size();
  for (std::size_t i = sent - 3; i < sent; ++i) {
    EXPECT_EQ(receiver.Datagrams.at(i).Bytes,
              ExpectedPacket(static_cast<std::uint8_t>(i), 1, 45, 1, cid, 0x40))
        << "datagram " << i;
  }
  QTest::qWait(200);
  EXPECT_EQ(receiver.Datagrams.size(), sent) << "nothing after the end of the stream";

  // Open again: the first datagram goes out at once and the sequence goes on.
  Click("btE131Port");
  ASSERT_TRUE(WaitForCount(receiver, sent + 1));
  EXPECT_EQ(receiver.Datagrams.at(sent).Bytes,
            ExpectedPacket(static_cast<std::uint8_t>(sent), 1, 45, 1, cid));
  Menu("mnDMXOpen")->trigger();
  EXPECT_FALSE(window->Form().E131OutputEnabled());
}

TEST_F(E131TransportTest, EachUniverseGoesToItsOwnGroup) {
  struct TGroupCase {
    int Universe;
    const char* Group;
  };
  const TGroupCase cases[] = {
      {1, "239.255.0.1"}, {255, "239.255.0.255"}, {256, "239.255.1.0"}, {63999, "239.255.249.255"}};
  Menu("mnE131")->trigger();
  int sequence = 0;
  for (const TGroupCase& c : cases) {
    TE131Receiver receiver(QString::fromLatin1(c.Group));
    ASSERT_TRUE(receiver.Ready) << c.Group;
    Find<QSpinBox>("edUniverse")->setValue(c.Universe);
    Click("btE131Port");
    ASSERT_TRUE(WaitForCount(receiver, 2)) << c.Group;
    Click("btE131Port");
    ASSERT_TRUE(WaitForTheEnd(receiver)) << c.Group;
    const TCID cid = TestWindowCID;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(receiver.Datagrams.at(i).Bytes,
                ExpectedPacket(static_cast<std::uint8_t>(sequence + static_cast<int>(i)),
                               static_cast<std::uint16_t>(c.Universe), 1, 0, cid))
          << c.Group << " datagram " << i;
    }
    // Whatever else went out between the two clicks also counts in the sequence.
    sequence += static_cast<int>(receiver.Datagrams.size());
  }
}

// Every road that stops the stream ends it with three packets that say so, to the stream's
// destination, going on with its sequence, and then the socket is closed.
TEST_F(E131TransportTest, EveryStopEndsTheStreamWithThreeTerminatedPackets) {
  struct TRoad {
    const char* Name;
    std::function<void()> Stop;
  };
  const TRoad roads[] = {
      {"Close Port", [this] { Click("btE131Port"); }},
      {"another adapter", [this] { Menu("mnDMXPro")->trigger(); }},
      {"File > Exit", [this] { Menu("mnExit")->trigger(); }},
      {"the close box", [this] { window->close(); }},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    TE131Receiver receiver(QStringLiteral("239.255.1.44"));
    ASSERT_TRUE(receiver.Ready);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Menu("mnE131")->trigger();
    Find<QSpinBox>("edUniverse")->setValue(300);
    Click("btE131Port");
    ASSERT_TRUE(WaitForCount(receiver, 2));
    road.Stop();
    EXPECT_FALSE(window->Form().E131OutputEnabled());
    EXPECT_FALSE(window->UdpClient().Active());
    ASSERT_TRUE(WaitForTheEnd(receiver));
    QTest::qWait(150);
    const auto& datagrams = receiver.Datagrams;
    ASSERT_GE(datagrams.size(), 5u);
    EXPECT_EQ(TerminatedCount(receiver), 3u) << "exactly three";
    const TCID cid = TestWindowCID;
    const std::uint8_t first = datagrams[0].Bytes[111];
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      const bool end = i + 3 >= datagrams.size();
      EXPECT_EQ(datagrams[i].Bytes, ExpectedPacket(static_cast<std::uint8_t>(first + i), 300, 1, 0,
                                                   cid, end ? 0x40 : 0x00))
          << "datagram " << i;
      EXPECT_EQ(datagrams[i].SenderPort, datagrams[0].SenderPort);
    }
  }
}

// A node that takes E1.31 only at its own address: the stream and its end go there, and not to
// the universe's group.
TEST_F(E131TransportTest, ATypedUnicastAddressReceivesTheStreamAndTheGroupNothing) {
  TE131Receiver node(QStringLiteral("127.0.0.1"));
  TE131Receiver group(QStringLiteral("239.255.0.1"));
  TE131Receiver discovery(QStringLiteral("239.255.250.214"));
  ASSERT_TRUE(node.Ready && group.Ready && discovery.Ready);
  Menu("mnE131")->trigger();
  auto* destination = Find<QLineEdit>("edDestination");
  destination->setFocus();
  QTest::keyClicks(destination, QStringLiteral(" 127.0.0.1 "));
  EXPECT_FALSE(Find<QComboBox>("edInterface")->isEnabled());
  Click("btE131Port");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  EXPECT_FALSE(destination->isEnabled());
  ASSERT_TRUE(WaitForCount(node, 3));
  Click("btE131Port");
  ASSERT_TRUE(WaitForTheEnd(node));
  const TCID cid = TestWindowCID;
  for (std::size_t i = 0; i < node.Datagrams.size(); ++i) {
    const bool end = i + 3 >= node.Datagrams.size();
    EXPECT_EQ(node.Datagrams.at(i).Bytes,
              ExpectedPacket(static_cast<std::uint8_t>(i), 1, 1, 0, cid, end ? 0x40 : 0x00))
        << "datagram " << i;
  }
  QTest::qWait(150);
  EXPECT_TRUE(group.Datagrams.empty());
  EXPECT_TRUE(discovery.Datagrams.empty()) << "a stream to one node offers nothing";
}

// A text that names no single receiver is refused at "Open Port" in the error box, and nothing
// goes anywhere.
TEST_F(E131TransportTest, ARefusedDestinationIsShownAndNothingIsSent) {
  TE131Receiver group(QStringLiteral("239.255.0.1"));
  TE131Receiver loopback(QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(group.Ready && loopback.Ready);
  Menu("mnE131")->trigger();
  for (const char* text : {"239.255.0.1", "127.0.0.256", "localhost"}) {
    SCOPED_TRACE(text);
    auto* destination = Find<QLineEdit>("edDestination");
    destination->selectAll();
    QTest::keyClicks(destination, QString::fromLatin1(text));
    TMessageBoxCloser closer;
    Click("btE131Port");  // returns once the error box has been closed
    EXPECT_EQ(closer.Count, 1);
    EXPECT_TRUE(closer.Text.startsWith(QStringLiteral("Destination \"%1\" ").arg(text)))
        << closer.Text.toStdString();
    EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Open Port");
    EXPECT_TRUE(destination->isEnabled());
    EXPECT_FALSE(window->Form().E131OutputEnabled());
  }
  QTest::qWait(150);
  EXPECT_TRUE(group.Datagrams.empty());
  EXPECT_TRUE(loopback.Datagrams.empty());
}

TEST_F(E131TransportTest, AFailedFirstSendIsShownAndTheStreamResumesWhenTheRouteReturns) {
  TE131Receiver receiver(QStringLiteral("239.255.0.1"));
  ASSERT_TRUE(receiver.Ready);
  ASSERT_EQ(std::system((std::string("ip route del ") + MulticastRoute).c_str()), 0);
  Menu("mnE131")->trigger();

  TMessageBoxCloser closer;
  Click("btE131Port");  // returns once the error box has been closed
  EXPECT_EQ(closer.Text.toStdString(), std::strerror(ENETUNREACH));
  EXPECT_TRUE(window->Form().E131OutputEnabled());
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  QTest::qWait(150);
  EXPECT_TRUE(receiver.Datagrams.empty());
  EXPECT_EQ(closer.Count, 1) << "failing ticks are not shown";

  ASSERT_EQ(std::system((std::string("ip route add ") + MulticastRoute).c_str()), 0);
  ASSERT_TRUE(WaitForCount(receiver, 2)) << "the stream resumes without any user action";
  EXPECT_EQ(receiver.Datagrams.at(0).Bytes.size(), 638u);
}

// A second interface in the namespace, the one end of a veth pair that stays in it.
TEST_F(E131TransportTest, DatagramsLeaveThroughTheChosenInterfaceOnly) {
  if (std::system("ip link add kv0 type veth peer name kv1 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot make a veth pair in this namespace";
  }
  const TVethPair pair;
  ASSERT_EQ(std::system("ip addr add 10.213.0.1/24 dev kv0 && ip link set kv0 up && "
                        "ip link set kv1 up"),
            0);
  struct TChoice {
    const char* Row;  // the start of the row's text
    const char* CarriedBy;
    const char* NotBy;
  };
  const TChoice choices[] = {
      {"Default", "lo", "kv0"},  // the routing table sends the groups to loopback
      {"kv0  10.213.0.1", "kv0", "lo"},
      {"lo  127.0.0.1", "lo", "kv0"},
  };
  auto* list = Find<QComboBox>("edInterface");
  Menu("mnE131")->trigger();
  for (const TChoice& choice : choices) {
    SCOPED_TRACE(choice.Row);
    const int row = list->findText(QString::fromLatin1(choice.Row), Qt::MatchStartsWith);
    ASSERT_GE(row, 0);
    list->setCurrentIndex(row);
    TCapture carrier(choice.CarriedBy);
    TCapture other(choice.NotBy);
    ASSERT_TRUE(carrier.Ready && other.Ready);
    Click("btE131Port");
    // While the output runs the list takes no input.
    EXPECT_FALSE(list->isEnabled());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return carrier.Count() >= 3; }, 5000));
    Click("btE131Port");
    EXPECT_EQ(other.Count(), 0);
  }
}

// The chosen interface goes away before "Open Port": the first send fails with the system's
// message, the ticks fail silently, and the stream resumes once the interface is back.
TEST_F(E131TransportTest, AChosenInterfaceThatWentAwayFailsLikeAnySendAndTheStreamResumes) {
  const char* make = MakeVethPairCommand;
  if (std::system((std::string(make) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot make a veth pair in this namespace";
  }
  const TVethPair pair;
  auto* list = Find<QComboBox>("edInterface");
  Menu("mnE131")->trigger();
  const int row = list->findText(QStringLiteral("kv0  "), Qt::MatchStartsWith);
  ASSERT_GE(row, 0);
  list->setCurrentIndex(row);
  ASSERT_EQ(std::system("ip link del kv0"), 0);

  TMessageBoxCloser closer;
  Click("btE131Port");
  EXPECT_EQ(closer.Text.toStdString(), std::strerror(ENODEV));
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
  QTest::qWait(150);
  EXPECT_EQ(closer.Count, 1) << "failing ticks are not shown";

  ASSERT_EQ(std::system(make), 0);
  TCapture carrier("kv0");
  ASSERT_TRUE(carrier.Ready);
  EXPECT_TRUE(QTest::qWaitFor([&] { return carrier.Count() >= 2; }, 5000)) << "the stream resumes";
  Click("btE131Port");
}

// The only port the system may choose is taken: the socket cannot be bound, and the box shows
// the system's own message for it.
TEST_F(E131TransportTest, AFailedActivationShowsTheSystemsMessage) {
  const char* range = "/proc/sys/net/ipv4/ip_local_port_range";
  std::string saved;
  {
    std::ifstream file(range);
    std::getline(file, saved);
  }
  {
    std::ofstream file(range);
    file << "45000 45000\n";
  }
  std::string now;
  {
    std::ifstream file(range);
    std::getline(file, now);
  }
  if (now.find("45000") == std::string::npos) {
    GTEST_SKIP() << "cannot narrow the namespace's port range";
  }
  const int blocker = HoldUdpPort(45000);
  ASSERT_GE(blocker, 0);

  TMessageBoxCloser closer;
  Menu("mnE131")->trigger();
  QTest::qWait(100);
  close(blocker);
  {
    std::ofstream file(range);
    file << saved << "\n";
  }
  EXPECT_EQ(closer.Text.toStdString(), std::strerror(EADDRINUSE));
  EXPECT_FALSE(window->UdpClient().Active());
}

}  // namespace
