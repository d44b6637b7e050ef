// SPDX-License-Identifier: MIT
// The network outputs of the Windows program, checked from outside wine: inside a private network
// namespace (scripts/netns-run), Linux sockets, packet captures and the tests' Art-Net node (at
// the far end of a virtual cable) see what the program's Winsock branch sends while
// e131_sender_test.exe drives the real window under wine.
//
// Wine makes a program's sockets in its wine server, so the server of the test's prefix must run
// in this namespace: each case ends any server of the prefix, starts one from here and checks
// its namespace before the program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/artnet_expected.h"
#include "tests/support/e131_expected.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/far_namespace.h"
#include "tests/support/far_node.h"
#include "tests/support/packet_capture.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Link(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The namespace of the wine server that serves the prefix (it works in a folder named after the
// prefix's device and inode); empty when none runs.
std::string WineServerNamespace(const std::string& prefix) {
  struct stat folder {};
  if (stat(prefix.c_str(), &folder) != 0) return {};
  char name[64];
  std::snprintf(name, sizeof name, "/server-%llx-%llx",
                static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino));
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const std::string process = "/proc/" + pid.toStdString();
    const std::string cwd = Link(process + "/cwd");
    if (cwd.size() >= std::strlen(name) && cwd.ends_with(name)) return Link(process + "/ns/net");
  }
  return {};
}

int RunProcess(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, arguments);
  // The receivers gather the datagrams from the event loop meanwhile.
  if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class E131UnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsidePrivateNetworkNamespace()) {
      GTEST_SKIP() << "sends multicast: runs only inside scripts/netns-run";
    }
    fPrefix = Environment("WINEPREFIX");
    ASSERT_FALSE(fPrefix.empty() || Environment("KELVANE_WINE_SENDER").empty());
    RunProcess(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 60000);
    ASSERT_EQ(RunProcess(QStringLiteral("wineboot"), {QStringLiteral("-i")}, 300000), 0);
    ASSERT_EQ(WineServerNamespace(fPrefix), Link("/proc/self/ns/net"))
        << "the wine server of " << fPrefix << " does not run in this namespace";
  }
  void TearDown() override {
    if (!fPrefix.empty()) RunProcess(QStringLiteral("wineserver"), {QStringLiteral("-k")}, 60000);
  }

  // Runs one case of the sender under wine.
  void RunSender(const char* test, const char* suite = "WineE131Sender") {
    const QString sender = QString::fromStdString(Environment("KELVANE_WINE_SENDER"));
    ASSERT_EQ(RunProcess(QStringLiteral("wine"),
                         {sender, QStringLiteral("--gtest_filter=%1.%2").arg(suite, test)}, 300000),
              0)
        << test;
  }

  std::string fPrefix;
};

// The stream, its end (three packets with the Stream_Terminated option) and the source id that
// the window was given.
TEST_F(E131UnderWine, TheRoadOfOneFrame) {
  TE131Receiver receiver(QStringLiteral("239.255.0.1"));
  ASSERT_TRUE(receiver.Ready);
  RunSender("OlbrinDMX36At300");
  ASSERT_GE(receiver.Datagrams.size(), 8u);
  const TCID cid = TestWindowCID;
  for (std::size_t i = 0; i < receiver.Datagrams.size(); ++i) {
    const bool end = i + 3 >= receiver.Datagrams.size();
    EXPECT_EQ(receiver.Datagrams.at(i).Bytes,
              ExpectedPacket(static_cast<std::uint8_t>(i), 1, 44, 1, cid, end ? 0x40 : 0x00))
        << "datagram " << i;
    EXPECT_EQ(receiver.Datagrams.at(i).SenderPort, receiver.Datagrams.at(0).SenderPort);
  }
}

// A unicast destination typed into the window: the stream goes to that address alone.
TEST_F(E131UnderWine, ATypedUnicastAddressReceivesTheStream) {
  TE131Receiver node(QStringLiteral("127.0.0.1"));
  TE131Receiver group(QStringLiteral("239.255.0.1"));
  ASSERT_TRUE(node.Ready && group.Ready);
  RunSender("ToTheUnicastAddress127_0_0_1");
  ASSERT_GE(node.Datagrams.size(), 8u);
  EXPECT_EQ(node.Datagrams.back().Bytes[112], 0x40);
  EXPECT_TRUE(group.Datagrams.empty());
}

TEST_F(E131UnderWine, DatagramsLeaveThroughTheChosenInterfaceOnly) {
  if (std::system((std::string(MakeVethPairCommand) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot make a veth pair in this namespace";
  }
  const TVethPair pair;
  struct TChoice {
    const char* Sender;
    const char* CarriedBy;
    const char* NotBy;
  };
  for (const TChoice& choice : {TChoice{"ThroughTheDefaultRoute", "lo", "kv0"},
                                TChoice{"ThroughTheInterfaceOf10_213_0_1", "kv0", "lo"}}) {
    SCOPED_TRACE(choice.Sender);
    TCapture carrier(choice.CarriedBy);
    TCapture other(choice.NotBy);
    ASSERT_TRUE(carrier.Ready && other.Ready);
    RunSender(choice.Sender);
    EXPECT_GE(carrier.Count(), 5);
    EXPECT_EQ(other.Count(), 0);
  }
}

// The Art-Net stream of the Windows program heard by the tests' node at the far end of a
// virtual cable: the poll broadcast, and every frame by unicast, byte for byte.
TEST_F(E131UnderWine, ArtNetReachesTheNodeThatAnswersAndATypedAddress) {
  const TFarNamespace far;
  if (!far.Ready) GTEST_SKIP() << "no second namespace with a cable: " << far.Why;
  struct TCase {
    const char* Sender;
    const char* PortAddress;
    std::uint16_t Expected;
    std::uint8_t CH1;
    std::uint8_t CH2;
    bool Answers;
  };
  for (const TCase& c : {TCase{"OlbrinDMX36At300ToTheNodeThatAnswers", "1", 1, 44, 1, true},
                         TCase{"ToTheTypedAddress192_0_2_10", "7", 0x123, 1, 0, false}}) {
    SCOPED_TRACE(c.Sender);
    QStringList arguments{QStringLiteral("--port-address"), QString::fromLatin1(c.PortAddress)};
    if (!c.Answers) arguments << QStringLiteral("--silent");
    TFarNode node(far, Environment("KELVANE_ARTNET_NODE"), arguments);
    ASSERT_TRUE(node.Ready);
    RunSender(c.Sender, "WineArtNetSender");
    ASSERT_TRUE(node.WaitFor("POLL", 1));
    EXPECT_EQ(node.Of("POLL")[0].Bytes, ExpectedArtPoll);
    EXPECT_EQ(node.Of("REPLY").size(), 0u) << "Kelvane's replies go to the pollers, not the node";
    const auto frames = node.Of("DMX");
    ASSERT_GE(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].Source, TFarNamespace::NearAddress);
      EXPECT_EQ(frames[i].SourcePort, 6454);
      EXPECT_EQ(frames[i].Bytes,
                ExpectedArtDmx(static_cast<std::uint8_t>(i % 255 + 1), c.Expected, c.CH1, c.CH2))
          << "frame " << i;
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
