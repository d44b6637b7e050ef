// SPDX-License-Identifier: MIT
// RDM through the DMX Pro widget: the widget's messages byte for byte, the reading of its stream
// (cut anywhere, with noise, oversize lengths, missing end bytes, labels it does not expect), its
// two habits with label 12, and discovery, GET and SET through the port against the tests' own
// widget and devices behind the in-process fake driver, with frames going on meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rdm/rdm_discovery.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_d2xx.h"
#include "tests/support/rdm_port_loop.h"
#include "tests/support/rdm_responder.h"
#include "usb/d2xx_access.h"
#include "usb/pro_widget_rdm.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using TCalls = std::vector<std::string>;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
constexpr TRdmUid Fixture = {0x4A41, 0x00000102};
const std::string Serial = "EN055555";

// GET DMX_START_ADDRESS of 4A41:00000102 from 7FF0:12345678, transaction 0x41.
const TBytes GetStartAddress = {0xCC, 0x01, 0x18, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
                                0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x41, 0x01, 0x00,
                                0x00, 0x00, 0x20, 0x00, 0xF0, 0x00, 0x05, 0x48};
// Its answer: ACK, start address 1.
const TBytes StartAddressAnswer = {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                                   0x41, 0x00, 0x00, 0x01, 0x02, 0x41, 0x00, 0x00, 0x00, 0x00,
                                   0x21, 0x00, 0xF0, 0x02, 0x00, 0x01, 0x05, 0x4D};
// DISC_UNIQUE_BRANCH of the whole range, transaction 0x42.
const TBytes BranchWholeRange = {0xCC, 0x01, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                                 0xF0, 0x12, 0x34, 0x56, 0x78, 0x42, 0x01, 0x00, 0x00, 0x00,
                                 0x10, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xC8};
// 4A41:00000102's answer to it: seven 0xFE, 0xAA, the UID and its checksum each byte twice.
const TBytes FixtureBranchAnswer = {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xAA,
                                    0xEA, 0x5F, 0xEB, 0x55, 0xAA, 0x55, 0xAA, 0x55,
                                    0xAB, 0x55, 0xAA, 0x57, 0xAE, 0x57, 0xAA, 0xDD};
// The widget's messages: no answer, and its parameters (firmware 2.4, break 9, mark 1, 40/s).
const TBytes NoAnswerMessage = {0x7E, 0x0C, 0x00, 0x00, 0xE7};
const TBytes ParametersMessage = {0x7E, 0x03, 0x05, 0x00, 0x04, 0x02, 0x09, 0x01, 0x28, 0xE7};

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes joined;
  for (const TBytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A label 5 message with the status byte and the bytes heard.
TBytes Received(std::uint8_t status, const TBytes& heard) {
  const auto length = static_cast<std::uint8_t>(heard.size() + 1);
  return Join({{0x7E, 0x05, length, 0x00, status}, heard, {0xE7}});
}

TRdmResponder Device(std::uint64_t uid) {
  return TRdmResponder(static_cast<std::uint16_t>(uid >> 32), static_cast<std::uint32_t>(uid));
}

std::vector<TRdmUid> Sorted(std::vector<TRdmUid> uids) {
  std::sort(uids.begin(), uids.end());
  return uids;
}

// --- the widget's stream ---

struct TStreamCase {
  std::string Name;
  std::vector<TBytes> Reads;
  std::vector<TProWidgetMessage> Expected;
};

const std::vector<TStreamCase> StreamCases = {
    {"OneMessage", {NoAnswerMessage}, {{0x0C, {}}}},
    {"TwoInOneRead",
     {Join({ParametersMessage, NoAnswerMessage})},
     {{0x03, {0x04, 0x02, 0x09, 0x01, 0x28}}, {0x0C, {}}}},
    {"NoiseBeforeBetweenAndAfter",
     {{0x00, 0xE7, 0x13}, Join({NoAnswerMessage, {0xFF, 0xE7}, ParametersMessage, {0x42}})},
     {{0x0C, {}}, {0x03, {0x04, 0x02, 0x09, 0x01, 0x28}}}},
    {"AStartByteInTheNoise", {Join({{0x7E, 0x13, 0xE7, 0x44}, NoAnswerMessage})}, {{0x0C, {}}}},
    {"StartAndEndBytesInsideTheData",
     {{0x7E, 0x05, 0x04, 0x00, 0x00, 0x7E, 0xE7, 0x7E, 0xE7}},
     {{0x05, {0x00, 0x7E, 0xE7, 0x7E}}}},
    {"ALengthOver600IsNoMessage",
     {Join({{0x7E, 0x05, 0x59, 0x02, 0x00}, NoAnswerMessage})},
     {{0x0C, {}}}},
    {"AMissingEndByteAndTheMessageInsideIt",
     {Join({{0x7E, 0x05, 0x08, 0x00, 0x00, 0x01}, NoAnswerMessage, {0x02, 0x03}})},
     {{0x0C, {}}}},
    {"AWrongEndByte", {Join({{0x7E, 0x0C, 0x00, 0x00, 0xE6}, NoAnswerMessage})}, {{0x0C, {}}}},
};

class ProMessageReaderStreamTest : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(ProMessageReaderStreamTest, FindsTheMessagesHoweverTheReadsCutThem) {
  const TStreamCase& row = GetParam();
  const TClock::time_point now{};
  TProMessageReader whole;
  std::vector<TProWidgetMessage> found;
  for (const TBytes& read : row.Reads) {
    for (auto& message : whole.Take(read, now)) found.push_back(message);
  }
  EXPECT_EQ(found, row.Expected);

  const TBytes stream = [&] {
    TBytes joined;
    for (const TBytes& read : row.Reads) joined.insert(joined.end(), read.begin(), read.end());
    return joined;
  }();
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    TProMessageReader reader;
    found = reader.Take(std::span(stream).first(cut), now);
    for (auto& message : reader.Take(std::span(stream).subspan(cut), now)) {
      found.push_back(message);
    }
    EXPECT_EQ(found, row.Expected) << "cut after byte " << cut;
  }
  TProMessageReader byteByByte;
  found.clear();
  for (const std::uint8_t byte : stream) {
    for (auto& message : byteByByte.Take(std::span(&byte, 1), now)) found.push_back(message);
  }
  EXPECT_EQ(found, row.Expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, ProMessageReaderStreamTest, ::testing::ValuesIn(StreamCases),
                         TCaseName());

TEST(ProMessageReaderTest, TakesTheLongestDataAndKeepsNoMoreThanOneMessage) {
  TProMessageReader reader;
  const TBytes data(600, 0x55);
  const TBytes message = Join({{0x7E, 0x05, 0x58, 0x02}, data, {0xE7}});
  EXPECT_TRUE(reader.Take(std::span(message).first(604), TClock::time_point{}).empty());
  EXPECT_EQ(reader.Kept(), 604u);
  EXPECT_EQ(reader.Take(std::span(message).subspan(604), TClock::time_point{}),
            (std::vector<TProWidgetMessage>{{0x05, data}}));
  EXPECT_EQ(reader.Kept(), 0u);
}

// A start byte in noise with a plausible length would hold back what follows until that many
// bytes came: the widget sends a message in one go, so a message not whole in time was none.
TEST(ProMessageReaderTest, GivesUpAMessageNotWholeInTimeAndFindsWhatCameAfterIt) {
  TProMessageReader reader;
  const TClock::time_point start{};
  EXPECT_TRUE(reader.Take(TBytes{0x00, 0x7E, 0x05, 0x10, 0x00, 0x33}, start).empty());
  EXPECT_TRUE(reader.Take(NoAnswerMessage, start + 10ms).empty());
  EXPECT_TRUE(reader.Take({}, start + TProMessageReader::MessageTime - 1ms).empty());
  EXPECT_EQ(reader.Take({}, start + TProMessageReader::MessageTime),
            (std::vector<TProWidgetMessage>{{0x0C, {}}}));
  EXPECT_EQ(reader.Kept(), 0u);
}

// --- the port over the in-process fake driver ---

// The widget behind an open DMX Pro on the fake driver, and a time of the test's own that the
// driver, the widget and the port share.
class ProWidgetRdmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d2xx.Clock = [this] { return Now(); };
    d2xx.Attach({{"DMX USB PRO", Serial}});
    Widget();
    access.SetDriver(d2xx.Driver());
    ASSERT_TRUE(access.Open(Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
    ASSERT_TRUE(access.SetLineSettings(FT_STOP_BITS_15));
    d2xx.Calls.clear();
  }

  TClock::time_point Now() const { return fNow; }
  void Advance(TClock::duration time) { fNow += time; }
  TFakeProWidget& Widget() { return d2xx.Widget(Serial); }

  // A loop polling every millisecond of the test's time.
  TRdmPortLoop Loop() {
    TRdmPortLoop loop(port, Controller);
    loop.Now = [this] { return Now(); };
    loop.Wait = [this] { Advance(1ms); };
    return loop;
  }

  // Polls until the port's word, at most `polls` times, one millisecond apart.
  std::vector<TRdmHeard> PollForWord(int polls = 200) {
    for (int i = 0; i < polls; ++i) {
      std::vector<TRdmHeard> heard = port.Collect();
      if (!heard.empty()) return heard;
      Advance(1ms);
    }
    return {};
  }

  TClock::time_point fNow = TClock::time_point(1h);
  TFakeD2XX d2xx;
  TD2XXAccess access;
  TProWidgetRdmPort port{access, [this] { return Now(); }};
};

TEST_F(ProWidgetRdmTest, ARequestIsLabelSevenABranchLabelElevenAfterOneAskForTheParameters) {
  Widget().Line.Devices.push_back(Device(0x4A4100000102));
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  EXPECT_EQ(d2xx.Calls, (TCalls{
                            "FT_Write(h1, 4: 7E 03 02 00)",
                            "FT_Write(h1, 2: 00 00)",
                            "FT_Write(h1, 1: E7)",
                            "FT_Write(h1, 4: 7E 07 1A 00)",
                            "FT_Write(h1, 26: CC 01 18 4A 41 00 00 01 02 7F F0 12 34 56 78 41 01 "
                            "00 00 00 20 00 F0 00 05 48)",
                            "FT_Write(h1, 1: E7)",
                        }));
  d2xx.Calls.clear();
  std::vector<TRdmHeard> heard = port.Collect();
  EXPECT_EQ(d2xx.Calls, (TCalls{
                            "FT_GetQueueStatus(h1) -> 44",
                            "FT_Read(h1, 44: 7E 03 05 00 04 02 09 01 28 E7 7E 05 1D 00 00 CC 01 "
                            "1A 7F F0 12 34 56 78 4A 41 00 00 01 02 41 00*4 21 00 F0 02 00 01 05 "
                            "4D E7)",
                        }));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
  EXPECT_EQ(heard[0].Bytes, StartAddressAnswer);
  EXPECT_EQ(port.FirmwareVersion(), 0x0204);

  d2xx.Calls.clear();
  ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
  EXPECT_EQ(d2xx.Calls, (TCalls{
                            "FT_Write(h1, 4: 7E 0B 26 00)",
                            "FT_Write(h1, 38: CC 01 24 FF*6 7F F0 12 34 56 78 42 01 00 00 00 10 "
                            "00 01 0C 00*6 FF*6 0F C8)",
                            "FT_Write(h1, 1: E7)",
                        }));
  heard = port.Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
  EXPECT_EQ(heard[0].Bytes, FixtureBranchAnswer);
  // Nothing answers a branch of another range: the widget says so.
  Widget().Line.Devices[0].Muted = true;
  ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
  heard = PollForWord();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::NoAnswer);
}

// Bytes the widget sends after a request, each part readable a millisecond after the one
// before, and what the port makes of them.
struct TAnswerCase {
  std::string Name;
  std::vector<TBytes> Parts;
  std::vector<TRdmHeard::TKind> Heard;
  TBytes Bytes;  // of the answer heard
};

const std::vector<TAnswerCase> AnswerCases = {
    {"AnAnswer",
     {Received(0x00, StartAddressAnswer)},
     {TRdmHeard::TKind::Answer},
     StartAddressAnswer},
    {"CutIntoThreeReads",
     {{0x7E, 0x05, 0x1D},
      {0x00, 0x00, 0xCC, 0x01, 0x1A, 0x7F},
      Join({{0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x41, 0x00,
             0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x01, 0x05, 0x4D, 0xE7}})},
     {TRdmHeard::TKind::Answer},
     StartAddressAnswer},
    {"QueueOverflowStillAnswers",
     {Received(0x01, {0xFE, 0xFE, 0x13})},
     {TRdmHeard::TKind::Answer},
     {0xFE, 0xFE, 0x13}},
    {"OverrunStillAnswers",
     {Received(0x02, {0xCC, 0x01})},
     {TRdmHeard::TKind::Answer},
     {0xCC, 0x01}},
    {"ANoAnswer", {NoAnswerMessage}, {TRdmHeard::TKind::NoAnswer}, {}},
    {"OnlyTheFirstWordCounts",
     {Join({NoAnswerMessage, Received(0x00, StartAddressAnswer), NoAnswerMessage})},
     {TRdmHeard::TKind::NoAnswer},
     {}},
    {"LabelsNotExpectedAreDropped",
     {Join({{0x7E, 0x06, 0x02, 0x00, 0x00, 0xFF, 0xE7},                    // a frame's echo
            {0x7E, 0x03, 0x05, 0x00, 0x44, 0x01, 0x09, 0x01, 0x28, 0xE7},  // parameters not asked
            {0x7E, 0x42, 0x01, 0x00, 0x0C, 0xE7},                          // no such label
            {0x7E, 0x05, 0x00, 0x00, 0xE7},                                // no status byte
            {0x7E, 0x0C, 0x01, 0x00, 0x00, 0xE7}}),                        // 12 with data
      Received(0x00, StartAddressAnswer)},
     {TRdmHeard::TKind::Answer},
     StartAddressAnswer},
    {"NoiseAndAnOversizeLength",
     {{0x7E, 0x05, 0xFF, 0xFF, 0x00, 0x7E}, Join({{0x13, 0xE7}, NoAnswerMessage})},
     {TRdmHeard::TKind::NoAnswer},
     {}},
};

class ProWidgetRdmAnswerTest : public ProWidgetRdmTest,
                               public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(ProWidgetRdmAnswerTest, TakesTheFirstWordAfterTheRequestOnly) {
  const TAnswerCase& row = GetParam();
  // The widget says nothing by itself here: only the bytes of the case come.
  Widget().Firmware.NoAnswerMessage = false;
  // Words before any request answer nothing.
  Widget().Emit(Join({NoAnswerMessage, Received(0x00, StartAddressAnswer)}), Now());
  EXPECT_TRUE(port.Collect().empty());
  EXPECT_TRUE(port.Collect().empty());
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  for (std::size_t i = 0; i < row.Parts.size(); ++i) {
    Widget().Emit(row.Parts[i], Now() + std::chrono::milliseconds(i));
  }
  std::vector<TRdmHeard> heard;
  for (int poll = 0; poll < 10; ++poll) {
    for (TRdmHeard& word : port.Collect()) heard.push_back(std::move(word));
    Advance(1ms);
  }
  std::vector<TRdmHeard::TKind> kinds;
  for (const TRdmHeard& word : heard) kinds.push_back(word.Kind);
  EXPECT_EQ(kinds, row.Heard);
  if (!heard.empty()) {
    EXPECT_EQ(heard[0].Bytes, row.Bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Words, ProWidgetRdmAnswerTest, ::testing::ValuesIn(AnswerCases),
                         TCaseName());

// The firmware's habits with label 12: after nothing answered only (newer), after every answer to
// a branch too (older), that one in a later read than the answer, and never at all.
struct THabitCase {
  std::string Name;
  TFakeProWidget::TFirmware Firmware;
  TProWidgetRdmPort::TNoAnswerHabit Learnt;
};

const std::vector<THabitCase> HabitCases = {
    {"OnlyWhenNothingAnswered",
     {0x0204, true, false, 0us},
     TProWidgetRdmPort::TNoAnswerHabit::OnlyForNoAnswer},
    {"AfterBranchAnswersToo",
     {0x0204, true, true, 0us},
     TProWidgetRdmPort::TNoAnswerHabit::AlsoAfterBranchAnswers},
    {"AfterBranchAnswersInALaterRead",
     {0x0204, true, true, 3ms},
     TProWidgetRdmPort::TNoAnswerHabit::AlsoAfterBranchAnswers},
    {"Never", {0x0204, false, false, 0us}, TProWidgetRdmPort::TNoAnswerHabit::OnlyForNoAnswer},
};

class ProWidgetRdmHabitTest : public ProWidgetRdmTest,
                              public ::testing::WithParamInterface<THabitCase> {};

// The request right after an answered branch gets its own answer: a label 12 that followed the
// branch's answer is never taken for it, the first time (while the habit is learnt) or after.
TEST_P(ProWidgetRdmHabitTest, ALabelTwelveAfterABranchAnswerIsNeverTheNextRequestsWord) {
  Widget().Firmware = GetParam().Firmware;
  Widget().Line.Devices.push_back(Device(0x4A4100000102));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
    std::vector<TRdmHeard> heard = PollForWord();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
    EXPECT_EQ(heard[0].Bytes, FixtureBranchAnswer);
    ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
    heard = PollForWord();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
    EXPECT_EQ(heard[0].Bytes, StartAddressAnswer);
  }
  EXPECT_EQ(port.Habit(), GetParam().Learnt);
  EXPECT_EQ(Widget().Requests.size(), 6u);
}

// Discovery through the port finds what discovery straight on the line finds, with as many
// requests: the port adds nothing and loses nothing, whatever the firmware's habit.
TEST_P(ProWidgetRdmHabitTest, DiscoveryFindsEveryDeviceWithTheRequestsOfTheLineItself) {
  Widget().Firmware = GetParam().Firmware;
  TRdmLine line;
  for (const std::uint64_t uid : {0x4A4100000102ull, 0x4A4100000103ull, 0x7FF0000000A1ull,
                                  0xC0DE12345678ull, 0x0001000000FFull}) {
    line.Devices.push_back(Device(uid));
  }
  Widget().Line = line;
  TRdmPortLoop loop = Loop();
  // A firmware that never says label 12 leaves each unanswered request to the loop's timeout.
  loop.AnswerTimeout = 150ms;
  const TRdmDiscovery discovery = loop.Discover();

  TRdmDiscovery direct;
  std::uint8_t transaction = 0;
  while (!direct.Finished()) {
    const TRdmDiscoveryStep step = direct.Step();
    const TBytes answer = line.Send(BuildRdmDiscoveryRequest(step, Controller, transaction++));
    if (step.Action == TRdmDiscoveryAction::UnMuteAll) direct.UnMuteSent();
    if (step.Action == TRdmDiscoveryAction::Branch) direct.BranchAnswered(RdmBranchAnswer(answer));
    if (step.Action == TRdmDiscoveryAction::Mute) {
      direct.MuteAnswered(IsRdmMuteAnswer(answer, step.Device, Controller));
    }
  }
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  EXPECT_EQ(Sorted(discovery.Found()), Sorted(direct.Found()));
  EXPECT_EQ(discovery.Found().size(), 5u);
  EXPECT_EQ(discovery.Requests(), direct.Requests());
  EXPECT_EQ(Widget().Requests.size(), direct.Requests());
  for (const TRdmResponder& device : Widget().Line.Devices) EXPECT_TRUE(device.Muted);
}

INSTANTIATE_TEST_SUITE_P(Habits, ProWidgetRdmHabitTest, ::testing::ValuesIn(HabitCases),
                         TCaseName());

// Discovery, a SET and the GET that reads it back, while the output's frames go on between the
// requests: every frame reaches the widget whole.
TEST_F(ProWidgetRdmTest, DiscoverySetAndGetWhileFramesGoOn) {
  for (const std::uint64_t uid : {0x4A4100000102ull, 0x4A4100000202ull, 0x0102030405ull}) {
    Widget().Line.Devices.push_back(Device(uid));
  }
  std::array<std::uint8_t, 513> frame{};
  frame[1] = 0x2C;
  int frames = 0;
  int polls = 0;
  TRdmPortLoop loop = Loop();
  loop.EachPoll = [&] {
    if (polls++ % 3 == 0) {
      access.SendProFrame(frame);
      ++frames;
    }
  };
  const TRdmDiscovery discovery = loop.Discover();
  EXPECT_EQ(
      Sorted(discovery.Found()),
      (std::vector<TRdmUid>{{0x0001, 0x02030405}, {0x4A41, 0x00000102}, {0x4A41, 0x00000202}}));

  const TRdmOutcome set = loop.Run(
      {Fixture, TRdmCommandClass::Set, RdmPidDmxStartAddress, RdmStartAddressData(300), 0});
  EXPECT_EQ(set.Kind, TRdmOutcomeKind::Data) << set.Text;
  const TRdmOutcome get = loop.Run({Fixture, TRdmCommandClass::Get, RdmPidDmxStartAddress, {}, 0});
  ASSERT_EQ(get.Kind, TRdmOutcomeKind::Data) << get.Text;
  EXPECT_EQ(ParseRdmStartAddress(get.Data), 300);
  const TRdmOutcome refused = loop.Run(
      {Fixture, TRdmCommandClass::Set, RdmPidDmxStartAddress, RdmStartAddressData(510), 0});
  EXPECT_EQ(refused.Kind, TRdmOutcomeKind::Nack);
  EXPECT_EQ(refused.NackReason, RdmNackDataOutOfRange);

  EXPECT_GT(frames, 10);
  EXPECT_EQ(Widget().Received[6], static_cast<unsigned>(frames));
  EXPECT_EQ(Widget().Garbled, 0u);
  EXPECT_EQ(Widget().LastFrame, TBytes(frame.begin(), frame.end()));
}

// A widget unplugged while a request is out: the port says at once that nothing will answer,
// and takes no request until the device is open again.
TEST_F(ProWidgetRdmTest, AWidgetUnpluggedMidRequestIsReportedNotWaitedFor) {
  Widget().Line.Devices.push_back(Device(0x4A4100000102));
  Widget().WireTiming = true;
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  d2xx.Unplug(Serial);
  const std::vector<TRdmHeard> heard = port.Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::NoAnswer);
  EXPECT_TRUE(port.Collect().empty());
  EXPECT_FALSE(port.Send(GetStartAddress, false, 0));

  // Plugged back in, the next frame opens it again, and the port starts afresh.
  d2xx.Plug({"DMX USB PRO", Serial});
  std::array<std::uint8_t, 513> frame{};
  access.SendProFrame(frame);
  ASSERT_TRUE(access.ProOpen());
  Widget().WireTiming = false;
  d2xx.Calls.clear();
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  EXPECT_EQ(d2xx.Calls[0], "FT_Write(h2, 4: 7E 03 02 00)");
  const std::vector<TRdmHeard> again = PollForWord();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].Bytes, StartAddressAnswer);
}

TEST_F(ProWidgetRdmTest, AClosedWidgetEndsTheRequestAtOnce) {
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  access.CloseUSBOutput();
  const std::vector<TRdmHeard> heard = port.Collect();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::NoAnswer);
  EXPECT_FALSE(port.Send(GetStartAddress, false, 0));
  EXPECT_TRUE(port.Collect().empty());
}

// A widget that floods its stream: each Collect reads a bounded amount, and one request gets
// one word, whatever else comes.
TEST_F(ProWidgetRdmTest, AFloodIsReadInBoundedStepsAndGivesOneWordPerRequest) {
  Widget().Firmware.NoAnswerMessage = false;
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  TBytes flood;
  while (flood.size() < 50000) {
    const TBytes part =
        Join({Received(0x00, StartAddressAnswer), NoAnswerMessage, {0x7E, 0x05, 0x58, 0x02, 0x7E}});
    flood.insert(flood.end(), part.begin(), part.end());
  }
  Widget().Emit(flood, Now());
  std::size_t words = 0;
  for (int poll = 0; poll < 20; ++poll) {
    d2xx.Calls.clear();
    words += port.Collect().size();
    for (const std::string& call : d2xx.Calls) {
      if (call.starts_with("FT_Read(h1, ")) {
        EXPECT_LE(std::stoul(call.substr(11)), TProWidgetRdmPort::MostRead) << call;
      }
    }
    Advance(1ms);
  }
  EXPECT_EQ(words, 1u);
  EXPECT_EQ(Widget().Readable(Now()), 0u);
}

struct TFirmwareCase {
  std::string Name;
  std::uint16_t Version;
  std::string Words;
};

const std::vector<TFirmwareCase> FirmwareCases = {
    {"Rdm", 0x0204, ""},
    {"DmxOnly", 0x0130,
     "This DMX Pro widget's firmware (version 1.48) has no RDM: RDM needs the widget's RDM "
     "firmware (version 2.x)."},
    {"Sniffer", 0x0401,
     "This DMX Pro widget's firmware (version 4.1) has no RDM: RDM needs the widget's RDM "
     "firmware (version 2.x)."},
};

class ProWidgetRdmFirmwareTest : public ProWidgetRdmTest,
                                 public ::testing::WithParamInterface<TFirmwareCase> {};

TEST_P(ProWidgetRdmFirmwareTest, SaysWhenTheFirmwareHasNoRdm) {
  Widget().Firmware.Version = GetParam().Version;
  EXPECT_EQ(port.Unavailable(), "");
  port.Collect();  // asks
  port.Collect();  // reads the answer
  EXPECT_EQ(port.FirmwareVersion(), GetParam().Version);
  EXPECT_EQ(port.Unavailable(), GetParam().Words);
  EXPECT_EQ(Widget().Received[3], 1u);
  // Another open forgets it until the widget is asked again.
  access.CloseUSBOutput();
  ASSERT_TRUE(access.Open(Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
  EXPECT_EQ(port.Unavailable(), "");
  port.Collect();
  port.Collect();
  EXPECT_EQ(Widget().Received[3], 2u);
  EXPECT_EQ(port.Unavailable(), GetParam().Words);
}

INSTANTIATE_TEST_SUITE_P(Versions, ProWidgetRdmFirmwareTest, ::testing::ValuesIn(FirmwareCases),
                         TCaseName());

// A request sent before the widget's word on the last one waits in the port for that word; the
// word, which answers a request given up, is dropped.
TEST_F(ProWidgetRdmTest, ARequestSentBeforeTheLastWordWaitsForItAndTheWordIsDropped) {
  Widget().Line.Devices.push_back(Device(0x4A4100000102));
  Widget().WireTiming = true;
  ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  EXPECT_EQ(Widget().Requests.size(), 1u);
  const std::vector<TRdmHeard> heard = PollForWord();
  EXPECT_EQ(Widget().Requests.size(), 2u);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TRdmHeard::TKind::Answer);
  EXPECT_EQ(heard[0].Bytes, StartAddressAnswer);
}

// The logic sends on while a request waits in the port: the newer request takes its place, and
// the one given up is never written after it.
TEST_F(ProWidgetRdmTest, ANewerRequestTakesThePlaceOfOneThatWaits) {
  Widget().Firmware.NoAnswerMessage = false;
  ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
  ASSERT_TRUE(port.Send(StartAddressAnswer, false, 0));  // held: the branch has no word yet
  Advance(TProWidgetRdmPort::ReplyTime);
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  for (int poll = 0; poll < 3; ++poll) {
    port.Collect();
    Advance(TProWidgetRdmPort::ReplyTime);
  }
  EXPECT_EQ(Widget().Requests, (std::vector<TBytes>{BranchWholeRange, GetStartAddress}));
}

// With firmware that never says label 12, a request given up on holds the next one back for
// ReplyTime from its own sending, no longer.
TEST_F(ProWidgetRdmTest, WithoutLabelTwelveTheNextRequestWaitsReplyTimeAtMost) {
  Widget().Firmware.NoAnswerMessage = false;
  Widget().Line.Devices.push_back(Device(0x4A4100000102));
  Widget().Line.Devices[0].Device = 0x999;  // nothing answers the request
  const TClock::time_point sent = Now();
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  Advance(20ms);
  EXPECT_TRUE(port.Collect().empty());
  Widget().Line.Devices[0].Device = 0x102;
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  while (Widget().Requests.size() < 2 && Now() - sent < 1s) {
    Advance(1ms);
    port.Collect();
  }
  EXPECT_EQ(Now() - sent, TProWidgetRdmPort::ReplyTime);
  const std::vector<TRdmHeard> heard = PollForWord();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Bytes, StartAddressAnswer);
}

// The output about to close: the RDM window's last request, still held, goes out before it.
TEST_F(ProWidgetRdmTest, AHeldRequestGoesOutWhenTheOutputCloses) {
  Widget().WireTiming = true;
  ASSERT_TRUE(port.Send(BranchWholeRange, true, 0));
  ASSERT_TRUE(port.Send(GetStartAddress, false, 0));
  EXPECT_EQ(Widget().Requests.size(), 1u);
  port.OutputClosing();
  access.CloseUSBOutput();
  ASSERT_EQ(Widget().Requests.size(), 2u);
  EXPECT_EQ(Widget().Requests[1], GetStartAddress);
}

}  // namespace
