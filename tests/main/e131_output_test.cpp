// SPDX-License-Identifier: MIT
// The frame clock and the E1.31 output, driven through the window's handlers with a manual clock.
#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

constexpr std::size_t CIDOffset = 22;
constexpr std::size_t SequenceOffset = 111;
constexpr std::size_t OptionsOffset = 112;
constexpr std::size_t UniverseOffset = 113;
constexpr std::size_t Slot1Offset = 126;

class E131OutputTest : public TMainFixture {
 protected:
  void OpenE131(int boardIndex = 0, int address = 1) {
    ShowWith(boardIndex, address);
    form.mnE131Click();
    form.btE131PortClick();
  }
  std::vector<long long> SendTimes() const {
    std::vector<long long> times;
    for (const auto& datagram : udp.Sent) times.push_back(datagram.At);
    return times;
  }
};

TEST_F(E131OutputTest, ChoosingE131OpensTheSocketButSendsNothing) {
  form.FormShow();
  form.mnE131Click();
  EXPECT_TRUE(udp.Active);
  EXPECT_EQ(udp.Host, "239.255.0.1");
  EXPECT_EQ(udp.Port, 5568);
  timer.Advance(1000);
  EXPECT_TRUE(udp.Sent.empty());
}

TEST_F(E131OutputTest, OpenPortSendsAtOnceThenOneFramePerInterval) {
  OpenE131(5, 300);  // Olbrin DMX36, high/low
  EXPECT_EQ(SendTimes(), (std::vector<long long>{0}));
  timer.Advance(49);
  EXPECT_EQ(udp.Sent.size(), 1u);
  timer.Advance(151);
  EXPECT_EQ(SendTimes(), (std::vector<long long>{0, 50, 100, 150, 200}));
  for (std::size_t i = 0; i < udp.Sent.size(); ++i) {
    const auto& bytes = udp.Sent.at(i).Bytes;
    ASSERT_EQ(bytes.size(), 638u);
    EXPECT_EQ(udp.Sent.at(i).Host, "239.255.0.1");
    EXPECT_EQ(udp.Sent.at(i).Port, 5568);
    EXPECT_EQ(bytes.at(SequenceOffset), i);
    EXPECT_EQ(bytes.at(Slot1Offset), 44);
    EXPECT_EQ(bytes.at(Slot1Offset + 1), 1);
  }
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Close Port");
  EXPECT_FALSE(controls.Enabled[TControl::edUniverse]);
}

TEST_F(E131OutputTest, NoTickRunsOnceTheWindowIsDestroyed) {
  OpenE131();
  form.FormDestroy();
  EXPECT_FALSE(timer.Enabled());
  timer.Advance(200);  // a tick now would read the sender that is gone
  EXPECT_EQ(udp.Sent.size(), 1u);
}

TEST_F(E131OutputTest, OpenPortResetsTheFrameBeforeEncoding) {
  ShowWith(0, 300);  // CH1 44, CH2 1: a reset must clear CH2
  ASSERT_EQ(form.DMXBuffer()[2], 1);
  form.mnE131Click();
  controls.UserTypeBoardText("no such board");
  form.btE131PortClick();
  // With no model selected the frame goes out as the reset left it.
  const auto& bytes = udp.Sent.at(0).Bytes;
  EXPECT_EQ(bytes.at(Slot1Offset), 1);
  EXPECT_EQ(bytes.at(Slot1Offset + 1), 0);
  EXPECT_EQ(bytes.at(125 + 7), 0);
}

TEST_F(E131OutputTest, AfterCloseAtMostOneMoreTickRunsAndItSendsNothing) {
  OpenE131();
  timer.Advance(20);
  form.btE131PortClick();
  EXPECT_FALSE(udp.Active);
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  EXPECT_TRUE(controls.Enabled[TControl::edUniverse]);
  const int ticks = timer.Ticks;
  timer.Advance(1000);
  EXPECT_LE(timer.Ticks - ticks, 1);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(SendTimes(), (std::vector<long long>{0, 20, 20, 20}));  // the three end the stream
}

TEST_F(E131OutputTest, ARestartWithinOneIntervalDropsTheOldPendingTick) {
  OpenE131();
  timer.Advance(30);
  form.btE131PortClick();  // close at 30; the old tick was due at 50
  timer.Advance(10);
  form.btE131PortClick();  // open again at 40
  timer.Advance(100);
  ASSERT_EQ(SendTimes(), (std::vector<long long>{0, 30, 30, 30, 40, 90, 140}));
  // The sequence goes on across the stop.
  EXPECT_EQ(udp.Sent.at(4).Bytes[SequenceOffset], 4);
}

TEST_F(E131OutputTest, ChangingTheAddressWhileRunningChangesTheNextFrameOnly) {
  OpenE131(0, 300);
  timer.Advance(20);
  controls.UserStep(TSpinField::edAddress, 1);
  timer.Advance(30);
  ASSERT_EQ(udp.Sent.size(), 2u);
  EXPECT_EQ(udp.Sent.at(1).At, 50);  // the clock kept its period
  EXPECT_EQ(udp.Sent.at(0).Bytes[Slot1Offset], 44);
  EXPECT_EQ(udp.Sent.at(1).Bytes[Slot1Offset], 45);
}

struct TUniverseCase {
  const char* Name;
  int Universe;
  const char* Host;
  std::uint8_t High;
  std::uint8_t Low;
};

const TUniverseCase UniverseCases[] = {
    {"First", 1, "239.255.0.1", 0x00, 0x01},
    {"LastOfFirstBlock", 255, "239.255.0.255", 0x00, 0xFF},
    {"FirstOfSecondBlock", 256, "239.255.1.0", 0x01, 0x00},
    {"Highest", 63999, "239.255.249.255", 0xF9, 0xFF},
};

class UniverseTest : public E131OutputTest, public ::testing::WithParamInterface<TUniverseCase> {};

TEST_P(UniverseTest, TheUniverseSetsTheGroupAndThePacket) {
  const TUniverseCase& c = GetParam();
  form.FormShow();
  form.mnE131Click();
  const int activations = udp.Activations;
  controls.UserStep(TSpinField::edUniverse, c.Universe - 1);
  EXPECT_EQ(udp.Host, c.Host);
  EXPECT_EQ(udp.Activations, activations + (c.Universe == 1 ? 0 : 1));  // a new socket each time
  EXPECT_TRUE(udp.Active);
  form.btE131PortClick();
  timer.Advance(50);
  ASSERT_EQ(udp.Sent.size(), 2u);
  for (const auto& datagram : udp.Sent) {
    EXPECT_EQ(datagram.Host, c.Host);
    EXPECT_EQ(datagram.Bytes.at(UniverseOffset), c.High);
    EXPECT_EQ(datagram.Bytes.at(UniverseOffset + 1), c.Low);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, UniverseTest, ::testing::ValuesIn(UniverseCases), TCaseName());

TEST_F(E131OutputTest, AFailedSendOnATickIsNotShownAndTheStreamResumes) {
  OpenE131();
  udp.RefuseSend = true;
  timer.Advance(200);
  EXPECT_EQ(timer.TickErrors, 4);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(form.E131OutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Close Port");
  udp.RefuseSend = false;
  timer.Advance(50);
  EXPECT_EQ(SendTimes(), (std::vector<long long>{0, 250}));
}

TEST_F(E131OutputTest, AFailedFirstSendReachesTheCallerAndTheStreamResumes) {
  ShowWith(0, 1);
  form.mnE131Click();
  udp.RefuseSend = true;
  EXPECT_THROW(form.btE131PortClick(), ESocketError);
  EXPECT_TRUE(form.E131OutputEnabled());
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Not sent: Network unreachable");
  udp.RefuseSend = false;
  timer.Advance(50);
  EXPECT_EQ(SendTimes(), (std::vector<long long>{50}));
  EXPECT_EQ(controls.Captions[TCaptioned::laNetworkState], "Sending to 239.255.0.1 (multicast)");
  form.btE131PortClick();
  EXPECT_FALSE(form.E131OutputEnabled());
}

TEST_F(E131OutputTest, AFailedSocketOpenLeavesTheOutputStopped) {
  form.FormShow();
  form.mnE131Click();
  form.btE131PortClick();
  form.btE131PortClick();  // closed: the socket is shut
  timer.Advance(100);
  udp.RefuseActivate = true;
  EXPECT_THROW(form.btE131PortClick(), ESocketError);
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(udp.Sent.size(), 4u);  // the first frame and the three that ended it
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
}

// A multicast stream offers its universe to monitors: a discovery packet with the first frame,
// then every 10 s (every 200th frame), to the discovery group through the stream's interface;
// stopping ends them. A stream to one node offers nothing.
TEST_F(E131OutputTest, UniverseDiscoveryGoesOutAtTheStartAndEvery10sOfAMulticastStream) {
  interfaces.Table = {{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"}};
  ShowWith(0, 1);
  form.mnE131Click();
  controls.SelectInterfaceRow(1);
  controls.UserStep(TSpinField::edUniverse, 6);  // universe 7
  form.btE131PortClick();
  timer.Advance(25000);
  ASSERT_EQ(udp.SentElsewhere.size(), 3u);
  for (std::size_t i = 0; i < udp.SentElsewhere.size(); ++i) {
    const auto& discovery = udp.SentElsewhere.at(i);
    EXPECT_EQ(discovery.At, static_cast<long long>(i) * 10000);
    EXPECT_EQ(discovery.Host, "239.255.250.214");
    EXPECT_EQ(discovery.Port, 5568);
    EXPECT_EQ(discovery.Interface, "eth0");
    const TSACNDiscoveryBytes expected = form.SACNSender()->UniverseDiscoveryData();
    EXPECT_EQ(discovery.Bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    ASSERT_EQ(discovery.Bytes.size(), 122u);
    EXPECT_EQ(discovery.Bytes.at(121), 7);
    EXPECT_TRUE(
        std::equal(SourceCID.begin(), SourceCID.end(), discovery.Bytes.begin() + CIDOffset));
  }
  form.btE131PortClick();
  timer.Advance(30000);
  EXPECT_EQ(udp.SentElsewhere.size(), 3u);

  // To a typed node: none.
  controls.UserTypeDestination("192.168.1.50");
  form.btE131PortClick();
  timer.Advance(25000);
  EXPECT_EQ(udp.SentElsewhere.size(), 3u);
  EXPECT_GT(udp.Sent.size(), 400u);
}

// Each new stream starts with its own discovery packet, however long the one before ran.
TEST_F(E131OutputTest, ANewStreamOffersItsUniverseAtOnce) {
  ShowWith(0, 1);
  form.mnE131Click();
  form.btE131PortClick();
  timer.Advance(1000);
  form.btE131PortClick();
  ASSERT_EQ(udp.SentElsewhere.size(), 1u);
  timer.Advance(500);
  form.btE131PortClick();
  ASSERT_EQ(udp.SentElsewhere.size(), 2u);
  EXPECT_EQ(udp.SentElsewhere.back().At, 1500);
  form.btE131PortClick();
}

// A discovery packet that the network refuses does not stop the data.
TEST_F(E131OutputTest, ARefusedDiscoveryPacketLeavesTheStreamAlone) {
  ShowWith(0, 1);
  form.mnE131Click();
  udp.RefuseElsewhere = true;
  EXPECT_NO_THROW(form.btE131PortClick());
  timer.Advance(100);
  EXPECT_EQ(udp.Sent.size(), 3u);
  EXPECT_EQ(timer.TickErrors, 0);
}

// Every road that stops a running stream: Close Port, another adapter (or E1.31 again), the
// window's close box and File > Exit.
struct TStopCase {
  const char* Name;
  void (*Stop)(TfmMain& form);
};

const TStopCase StopCases[] = {
    {"ClosePort", [](TfmMain& form) { form.btE131PortClick(); }},
    {"DMXOpenChosen", [](TfmMain& form) { form.mnDMXOpenClick(); }},
    {"DMXProChosen", [](TfmMain& form) { form.mnDMXProClick(); }},
    {"E131ChosenAgain", [](TfmMain& form) { form.mnE131Click(); }},
    {"WindowClosed", [](TfmMain& form) { form.FormClose(); }},
    {"Exit", [](TfmMain& form) { form.mnExitClick(); }},
};

class StopRoadTest : public E131OutputTest, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopRoadTest, EndsTheStreamWithThreeTerminatedPacketsBeforeTheSocketCloses) {
  ShowWith(5, 300);  // Olbrin DMX36: CH1 44, CH2 1
  form.mnE131Click();
  controls.UserStep(TSpinField::edUniverse, 255);  // universe 256
  form.btE131PortClick();
  timer.Advance(120);
  ASSERT_EQ(udp.Sent.size(), 3u);
  const int deactivations = udp.Deactivations;
  udp.OnSend = [this, deactivations] { EXPECT_EQ(udp.Deactivations, deactivations); };
  GetParam().Stop(form);
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_EQ(udp.Deactivations, deactivations + 1);  // the stream's socket, after the packets
  ASSERT_EQ(udp.Sent.size(), 6u);
  for (std::size_t i = 0; i < udp.Sent.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& bytes = udp.Sent.at(i).Bytes;
    EXPECT_EQ(bytes.at(OptionsOffset), i < 3 ? 0x00 : 0x40);
    EXPECT_EQ(bytes.at(SequenceOffset), i);
    EXPECT_EQ(udp.Sent.at(i).Host, "239.255.1.0");
    EXPECT_EQ(bytes.at(UniverseOffset), 0x01);
    EXPECT_EQ(bytes.at(UniverseOffset + 1), 0x00);
    EXPECT_EQ(bytes.at(Slot1Offset), 44);
    EXPECT_EQ(bytes.at(Slot1Offset + 1), 1);
    EXPECT_TRUE(std::equal(SourceCID.begin(), SourceCID.end(), bytes.begin() + CIDOffset));
  }
  EXPECT_EQ(udp.Sent.at(3).At, 120);  // at once, not on a tick
  EXPECT_EQ(udp.Sent.at(5).At, 120);
  timer.Advance(500);
  EXPECT_EQ(udp.Sent.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Roads, StopRoadTest, ::testing::ValuesIn(StopCases), TCaseName());

// The packets that end the stream repeat the last frame sent; a change made since then goes out
// with the next stream.
TEST_F(E131OutputTest, TheEndOfTheStreamRepeatsTheLastFrameSent) {
  OpenE131(0, 300);
  timer.Advance(20);
  controls.UserStep(TSpinField::edAddress, 1);
  form.btE131PortClick();
  ASSERT_EQ(udp.Sent.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(udp.Sent.at(i).Bytes[Slot1Offset], 44);
  EXPECT_EQ(form.SACNSender()->Levels()[1], 45);
  form.btE131PortClick();
  EXPECT_EQ(udp.Sent.back().Bytes[Slot1Offset], 45);
}

TEST_F(E131OutputTest, APacketThatEndsTheStreamAndCannotBeSentDoesNotStopTheStop) {
  OpenE131();
  int sends = 0;
  udp.OnSend = [&] {
    if (++sends == 1) udp.RefuseSend = true;  // the first of the three goes, the rest fail
  };
  EXPECT_NO_THROW(form.btE131PortClick());
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_FALSE(udp.Active);
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  ASSERT_EQ(udp.Sent.size(), 2u);
  EXPECT_EQ(udp.Sent.at(1).Bytes[OptionsOffset], 0x40);
  // The two lost packets counted in the sequence, as any failed send does.
  udp.RefuseSend = false;
  form.btE131PortClick();
  EXPECT_EQ(udp.Sent.back().Bytes[SequenceOffset], 4);
}

// States in which no output runs, reached as a user reaches them; a tick that was already due
// (the clock armed by the output just stopped) finds nothing to serve.
struct TIdleCase {
  const char* Name;
  void (*Enter)(TfmMain& form);
};

class IdleClockTest : public TMainFixture, public ::testing::WithParamInterface<TIdleCase> {};

TEST_P(IdleClockTest, ATickWithNoOutputToServeSendsNothingAndStopsTheClock) {
  d2xx.Attach({{"FT232R USB UART", "A1"}});
  form.FormShow();
  GetParam().Enter(form);
  ASSERT_FALSE(form.USBOutputEnabled());
  ASSERT_FALSE(form.E131OutputEnabled());
  udp.Sent.clear();
  d2xx.Calls.clear();
  timer.SetEnabled(true);
  timer.Advance(500);
  EXPECT_EQ(timer.Ticks, 1);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_TRUE(udp.Sent.empty());
  EXPECT_TRUE(d2xx.Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(States, IdleClockTest,
                         ::testing::Values(TIdleCase{"E131Chosen",
                                                     [](TfmMain& form) { form.mnE131Click(); }},
                                           TIdleCase{"E131Closed",
                                                     [](TfmMain& form) {
                                                       form.mnE131Click();
                                                       form.btE131PortClick();
                                                       form.btE131PortClick();
                                                     }},
                                           TIdleCase{"DMXOpenClosed",
                                                     [](TfmMain& form) {
                                                       form.btUSBPortClick();
                                                       form.btUSBPortClick();
                                                     }}),
                         TCaseName());

}  // namespace
