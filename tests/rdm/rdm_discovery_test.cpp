// SPDX-License-Identifier: MIT
// RDM discovery against the tests' own line of devices: the requests byte for byte, the
// binary search step by step, lines of many devices, and devices that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rdm/rdm_discovery.h"
#include "tests/support/rdm_responder.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};

TEST(RdmDiscoveryRequestTest, EveryByteOfEachStep) {
  const TBytes unMute = {0xCC, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x00, 0x01, 0x00,
                         0x00, 0x00, 0x10, 0x00, 0x03, 0x00, 0x09, 0x76};
  EXPECT_EQ(BuildRdmDiscoveryRequest({TRdmDiscoveryAction::UnMuteAll, {}, {}, {}}, Controller, 0),
            unMute);

  const TBytes wholeRange = {0xCC, 0x01, 0x24,                    // message length 36
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // to every device
                             0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // from the controller
                             0x01, 0x01, 0x00, 0x00, 0x00,        // transaction 1, port 1
                             0x10, 0x00, 0x01, 0x0C,              // DISC_UNIQUE_BRANCH, PDL 12
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // lower
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // upper
                             0x0F, 0x87};
  EXPECT_EQ(BuildRdmDiscoveryRequest(
                {TRdmDiscoveryAction::Branch, TRdmUid{0, 0}, TRdmUid{0xFFFF, 0xFFFFFFFF}, {}},
                Controller, 1),
            wholeRange);

  const TBytes branch = {0xCC, 0x01, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                         0xF0, 0x12, 0x34, 0x56, 0x78, 0x2A, 0x01, 0x00, 0x00, 0x00,
                         0x10, 0x00, 0x01, 0x0C, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x00,
                         0x4A, 0x41, 0x00, 0x00, 0x01, 0xFF, 0x0B, 0xCD};
  EXPECT_EQ(BuildRdmDiscoveryRequest(
                {TRdmDiscoveryAction::Branch, TRdmUid{0x4A41, 0x100}, TRdmUid{0x4A41, 0x1FF}, {}},
                Controller, 0x2A),
            branch);

  const TBytes mute = {0xCC, 0x01, 0x18, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
                       0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x02, 0x01, 0x00,
                       0x00, 0x00, 0x10, 0x00, 0x02, 0x00, 0x04, 0x0B};
  EXPECT_EQ(BuildRdmDiscoveryRequest(
                {TRdmDiscoveryAction::Mute, {}, {}, TRdmUid{0x4A41, 0x00000102}}, Controller, 2),
            mute);

  EXPECT_TRUE(
      BuildRdmDiscoveryRequest({TRdmDiscoveryAction::Finished, {}, {}, {}}, Controller, 3).empty());
}

TEST(RdmDiscoveryRequestTest, TheMuteAnswerOfTheDeviceAskedOnly) {
  const TBytes answer = {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                         0x41, 0x00, 0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00,
                         0x11, 0x00, 0x02, 0x02, 0x00, 0x00, 0x04, 0x0F};
  EXPECT_TRUE(IsRdmMuteAnswer(answer, TRdmUid{0x4A41, 0x00000102}, Controller));
  EXPECT_FALSE(IsRdmMuteAnswer(answer, TRdmUid{0x4A41, 0x00000103}, Controller));
  EXPECT_FALSE(IsRdmMuteAnswer(answer, TRdmUid{0x4A41, 0x00000102}, TRdmUid{0x7FF0, 1}));
  TBytes badChecksum = answer;
  badChecksum.back() ^= 0x01;
  EXPECT_FALSE(IsRdmMuteAnswer(badChecksum, TRdmUid{0x4A41, 0x00000102}, Controller));
  EXPECT_FALSE(IsRdmMuteAnswer(TBytes{}, TRdmUid{0x4A41, 0x00000102}, Controller));
  // A late answer to the mute before is not this one's.
  EXPECT_TRUE(IsRdmMuteAnswer(answer, TRdmUid{0x4A41, 0x00000102}, Controller, 2));
  EXPECT_FALSE(IsRdmMuteAnswer(answer, TRdmUid{0x4A41, 0x00000102}, Controller, 3));
}

TEST(RdmDiscoveryRequestTest, WhatABranchHeard) {
  EXPECT_EQ(RdmBranchAnswer(TBytes{}).Kind, TRdmBranchAnswerKind::Silence);
  EXPECT_EQ(RdmBranchAnswer(TBytes{0xFE, 0xFE, 0x00}).Kind, TRdmBranchAnswerKind::Collision);
  const TBytes one = {0xAA, 0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75,
                      0xFE, 0x57, 0xFA, 0x7D, 0xAA, 0x5D, 0xFF, 0x7D};
  const TRdmBranchAnswer answer = RdmBranchAnswer(one);
  EXPECT_EQ(answer.Kind, TRdmBranchAnswerKind::Uid);
  EXPECT_EQ(answer.Uid, (TRdmUid{0x7FF0, 0x12345678}));
}

TRdmResponder Device(std::uint64_t uid) {
  return TRdmResponder(static_cast<std::uint16_t>(uid >> 32), static_cast<std::uint32_t>(uid));
}

// Discovery run against the line to its end, each request built, sent and its answer read as
// a controller does; with every step written down.
struct TRun {
  std::vector<std::string> Steps;
  // How often each branch was asked, and what it answered the last time.
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> Asked;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> SilentBranches;
};

TRun Discover(TRdmDiscovery& discovery, TRdmLine& line) {
  TRun run;
  std::uint8_t transaction = 0;
  // Far above any limit of the discovery: a run that does not end fails here.
  for (int guard = 0; !discovery.Finished() && guard < 100000; ++guard) {
    const TRdmDiscoveryStep step = discovery.Step();
    const TBytes answer = line.Send(BuildRdmDiscoveryRequest(step, Controller, transaction++));
    switch (step.Action) {
      case TRdmDiscoveryAction::UnMuteAll:
        run.Steps.push_back("unmute all");
        discovery.UnMuteSent();
        break;
      case TRdmDiscoveryAction::Branch: {
        const TRdmBranchAnswer heard = RdmBranchAnswer(answer);
        const std::string what = heard.Kind == TRdmBranchAnswerKind::Silence     ? "silence"
                                 : heard.Kind == TRdmBranchAnswerKind::Collision ? "collision"
                                                                                 : heard.Uid.Text();
        run.Steps.push_back("branch " + step.Lower.Text() + "-" + step.Upper.Text() + ": " + what);
        ++run.Asked[{step.Lower.Value(), step.Upper.Value()}];
        if (heard.Kind == TRdmBranchAnswerKind::Silence)
          run.SilentBranches.push_back({step.Lower.Value(), step.Upper.Value()});
        discovery.BranchAnswered(heard);
        break;
      }
      case TRdmDiscoveryAction::Mute: {
        const bool answered = IsRdmMuteAnswer(answer, step.Device, Controller);
        run.Steps.push_back("mute " + step.Device.Text() + (answered ? ": answered" : ": lost"));
        discovery.MuteAnswered(answered);
        break;
      }
      case TRdmDiscoveryAction::Finished:
        break;
    }
  }
  EXPECT_TRUE(discovery.Finished());
  return run;
}

std::vector<TRdmUid> Uids(std::initializer_list<std::uint64_t> values) {
  std::vector<TRdmUid> uids;
  for (const std::uint64_t value : values) uids.push_back(TRdmUid::FromValue(value));
  return uids;
}

using TSteps = std::vector<std::string>;

TEST(RdmDiscoveryTest, NoDevice) {
  TRdmLine line;
  TRdmDiscovery discovery;
  EXPECT_EQ(Discover(discovery, line).Steps,
            (TSteps{"unmute all", "branch 0000:00000000-FFFF:FFFFFFFF: silence"}));
  EXPECT_TRUE(discovery.Found().empty());
  EXPECT_EQ(discovery.Requests(), 2u);
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  EXPECT_EQ(discovery.Text(), "0 found");
}

TEST(RdmDiscoveryTest, OneDeviceIsFoundMutedAndTheBranchAskedAgain) {
  TRdmLine line;
  line.Devices.push_back(Device(0x4A4100000102));
  TRdmDiscovery discovery;
  EXPECT_EQ(discovery.Text(), "0 found");
  EXPECT_EQ(
      Discover(discovery, line).Steps,
      (TSteps{"unmute all", "branch 0000:00000000-FFFF:FFFFFFFF: 4A41:00000102",
              "mute 4A41:00000102: answered", "branch 0000:00000000-FFFF:FFFFFFFF: silence"}));
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000102}));
  EXPECT_EQ(discovery.Requests(), 4u);
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  EXPECT_EQ(discovery.Text(), "1 found");
  EXPECT_TRUE(line.Devices[0].Muted);
}

TEST(RdmDiscoveryTest, TwoDevicesCollideAndTheBranchIsSplit) {
  TRdmLine line;
  line.Devices.push_back(Device(0xC0DE00000002));
  line.Devices.push_back(Device(0x4A4100000001));
  TRdmDiscovery discovery;
  EXPECT_EQ(Discover(discovery, line).Steps,
            (TSteps{"unmute all", "branch 0000:00000000-FFFF:FFFFFFFF: collision",
                    "branch 0000:00000000-7FFF:FFFFFFFF: 4A41:00000001",
                    "mute 4A41:00000001: answered", "branch 0000:00000000-7FFF:FFFFFFFF: silence",
                    "branch 8000:00000000-FFFF:FFFFFFFF: C0DE:00000002",
                    "mute C0DE:00000002: answered", "branch 8000:00000000-FFFF:FFFFFFFF: silence",
                    // Devices were found since the whole range was asked: once more.
                    "branch 0000:00000000-FFFF:FFFFFFFF: silence"}));
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000001, 0xC0DE00000002}));
  EXPECT_EQ(discovery.Requests(), 9u);
  EXPECT_EQ(discovery.Text(), "2 found");
}

// Two devices that differ in the last bit only: the search goes down all 48 levels.
TEST(RdmDiscoveryTest, NeighboursAreSplitDownToOneUid) {
  TRdmLine line;
  line.Devices.push_back(Device(0x4A4100000103));
  line.Devices.push_back(Device(0x4A4100000102));
  TRdmDiscovery discovery;
  const TRun run = Discover(discovery, line);
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000102, 0x4A4100000103}));
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  // Un-mute, then 47 collisions down to the pair's branch of two UIDs, which collides too; each
  // half of it answers, is muted and goes silent; every other half on the way down answers
  // silence; and the whole range once more.
  EXPECT_EQ(std::count(run.Steps.begin(), run.Steps.end(),
                       "branch 4A41:00000102-4A41:00000103: collision"),
            1);
  EXPECT_EQ(discovery.Requests(), 1u + 48 + 2 * 3 + 47 + 1);
}

TEST(RdmDiscoveryTest, EachPreambleLengthFromZeroToSeven) {
  for (unsigned preamble = 0; preamble <= 7; ++preamble) {
    TRdmLine line;
    line.Devices.push_back(Device(0x4A4100000102));
    line.Devices.back().Preamble = preamble;
    // A second device with another preamble collides with it first.
    line.Devices.push_back(Device(0x7FF000000001));
    line.Devices.back().Preamble = 7 - preamble;
    TRdmDiscovery discovery;
    Discover(discovery, line);
    EXPECT_EQ(discovery.Found(), Uids({0x4A4100000102, 0x7FF000000001})) << preamble;
    EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete) << preamble;
  }
}

// 32 devices of random UIDs (a fixed seed): all found, each muted once, no branch that answered
// silence asked again, and a branch asked again only after a device of it was muted (and the
// whole range once at the end).
TEST(RdmDiscoveryTest, ThirtyTwoRandomDevices) {
  std::mt19937_64 random(20260101);
  TRdmLine line;
  std::vector<TRdmUid> expected;
  while (line.Devices.size() < 32) {
    const std::uint64_t value = random() & 0xFFFFFFFFFFFF;
    if (TRdmUid::FromValue(value).IsBroadcast()) continue;
    line.Devices.push_back(Device(value));
    expected.push_back(TRdmUid::FromValue(value));
  }
  std::sort(expected.begin(), expected.end());

  TRdmDiscovery discovery;
  const TRun run = Discover(discovery, line);
  EXPECT_EQ(discovery.Found(), expected);
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  EXPECT_EQ(discovery.Text(), "32 found");

  for (const auto& silent : run.SilentBranches)
    EXPECT_EQ(std::count(run.SilentBranches.begin(), run.SilentBranches.end(), silent), 1);
  const auto mutes = std::count_if(run.Steps.begin(), run.Steps.end(),
                                   [](const std::string& s) { return s.starts_with("mute"); });
  EXPECT_EQ(mutes, 32);
  // Each branch: asked once, and once more after each device muted from it.
  int repeats = 0;
  for (const auto& [branch, times] : run.Asked) repeats += times - 1;
  EXPECT_EQ(repeats, 32 + 1);
  // A device costs its mute and the branch asked again; the rest is the search itself: every
  // collision splits a branch into two, each asked once; then the whole range once more.
  const auto collisions =
      std::count_if(run.Steps.begin(), run.Steps.end(),
                    [](const std::string& s) { return s.ends_with("collision"); });
  EXPECT_EQ(discovery.Requests(), 1u + 1 + 2 * collisions + 2 * 32 + 1);
  EXPECT_LT(discovery.Requests(), discovery.RequestLimit());
}

TEST(RdmDiscoveryTest, ADeviceThatNeverMutesIsSearchedAround) {
  TRdmLine plain;
  plain.Devices = {Device(0x4A4100000001), Device(0x4A4100000102), Device(0xC0DE00000002)};
  TRdmDiscovery plainDiscovery;
  Discover(plainDiscovery, plain);

  TRdmLine line = plain;
  line.Devices[1].Faults.NeverMutes = true;
  TRdmDiscovery discovery;
  const TRun run = Discover(discovery, line);
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000001, 0x4A4100000102, 0xC0DE00000002}));
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  // Muted, it still answers its branch, and the whole range at the end: each time the branch
  // is split around its UID (two halves in the place of one silence), it is never muted again.
  const std::string uid = "4A41:00000102";
  EXPECT_EQ(std::count_if(run.Steps.begin(), run.Steps.end(),
                          [&](const std::string& s) { return s.ends_with(": " + uid); }),
            3);
  EXPECT_EQ(std::count(run.Steps.begin(), run.Steps.end(), "mute " + uid + ": answered"), 1);
  EXPECT_LE(discovery.Requests(), plainDiscovery.Requests() + 4);
}

TEST(RdmDiscoveryTest, ADeviceThatAnswersEveryBranchStopsAtTheRequestLimit) {
  TRdmLine line;
  line.Devices = {Device(0x4A4100000001), Device(0xC0DE00000002), Device(0x7FF000000005)};
  line.Devices[2].Faults.AnswersEveryBranch = true;
  TRdmDiscovery discovery;
  Discover(discovery, line);
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::RequestLimit);
  EXPECT_EQ(discovery.Requests(), discovery.RequestLimit());
  EXPECT_EQ(discovery.RequestLimit(),
            TRdmDiscovery::BaseRequestLimit +
                TRdmDiscovery::RequestsPerDevice * discovery.Found().size());
  EXPECT_EQ(discovery.Text(), std::to_string(discovery.Found().size()) + " found; stopped after " +
                                  std::to_string(discovery.Requests()) +
                                  " requests: a device answers every branch");
}

// Noise that garbles every branch, fed straight in.
TEST(RdmDiscoveryTest, NoiseOnEveryBranchStopsAtTheRequestLimit) {
  TRdmDiscovery discovery;
  discovery.UnMuteSent();
  while (!discovery.Finished()) discovery.BranchAnswered({TRdmBranchAnswerKind::Collision, {}});
  EXPECT_EQ(discovery.Requests(), TRdmDiscovery::BaseRequestLimit);
  EXPECT_EQ(discovery.Text(), "0 found; stopped after 500 requests: a device answers every branch");
}

// A collision on a branch of one UID is asked three times in all, then that UID is let go.
TEST(RdmDiscoveryTest, ACollisionOnOneUidIsRetriedThenGivenUp) {
  TRdmDiscovery discovery;
  discovery.UnMuteSent();
  for (int level = 0; level < 48; ++level)
    discovery.BranchAnswered({TRdmBranchAnswerKind::Collision, {}});
  const TRdmUid zero = TRdmUid::FromValue(0);
  const TRdmUid one = TRdmUid::FromValue(1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Branch);
    EXPECT_EQ(discovery.Step().Lower, zero) << attempt;
    EXPECT_EQ(discovery.Step().Upper, zero) << attempt;
    discovery.BranchAnswered({TRdmBranchAnswerKind::Collision, {}});
  }
  EXPECT_EQ(discovery.Step().Lower, one);
  EXPECT_EQ(discovery.Step().Upper, one);
  EXPECT_EQ(discovery.Requests(), 1u + 48 + 3);
}

// A device whose every answer carries a bad checksum is garbage on every branch it is in: the
// search narrows to its UID, tries it three times and lets it go; once more in the pass over
// the whole range at the end, since the other device was found.
TEST(RdmDiscoveryTest, ADeviceWithABadChecksumIsGivenUp) {
  TRdmLine line;
  line.Devices = {Device(0x4A4100000001), Device(0x4A4100000102)};
  line.Devices[1].Faults.BadChecksum = true;
  TRdmDiscovery discovery;
  const TRun run = Discover(discovery, line);
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000001}));
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::Complete);
  EXPECT_EQ(std::count(run.Steps.begin(), run.Steps.end(),
                       "branch 4A41:00000102-4A41:00000102: collision"),
            2 * TRdmDiscovery::SingleUidTries);
  // Each pass: 48 levels of a collision and a silent half, the tries, the other device's find.
  EXPECT_LE(discovery.Requests(), 1u + 2 * (2 * 48 + 3) + 3);
}

TEST(RdmDiscoveryTest, AUidOutsideTheBranchIsGarbage) {
  TRdmDiscovery discovery;
  discovery.UnMuteSent();
  discovery.BranchAnswered({TRdmBranchAnswerKind::Collision, {}});
  ASSERT_EQ(discovery.Step().Upper, TRdmUid::FromValue(0x7FFFFFFFFFFF));
  discovery.BranchAnswered({TRdmBranchAnswerKind::Uid, TRdmUid{0xC0DE, 0x00000002}});
  // Split as a collision, not muted.
  EXPECT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Branch);
  EXPECT_EQ(discovery.Step().Upper, TRdmUid::FromValue(0x3FFFFFFFFFFF));
}

TEST(RdmDiscoveryTest, AMuteLostThriceIsNotAFind) {
  TRdmDiscovery discovery;
  discovery.UnMuteSent();
  const TRdmUid phantom = {0x4A41, 0x00000102};
  discovery.BranchAnswered({TRdmBranchAnswerKind::Uid, phantom});
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Mute) << attempt;
    EXPECT_EQ(discovery.Step().Device, phantom);
    discovery.MuteAnswered(false);
  }
  // The same branch again; the same UID again is searched around.
  ASSERT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Branch);
  EXPECT_EQ(discovery.Step().Upper, TRdmUid::FromValue(0xFFFFFFFFFFFF));
  discovery.BranchAnswered({TRdmBranchAnswerKind::Uid, phantom});
  EXPECT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Branch);
  EXPECT_EQ(discovery.Step().Upper, TRdmUid::FromValue(0x4A4100000101));
  discovery.BranchAnswered({TRdmBranchAnswerKind::Silence, {}});
  EXPECT_EQ(discovery.Step().Lower, TRdmUid::FromValue(0x4A4100000103));
  discovery.BranchAnswered({TRdmBranchAnswerKind::Silence, {}});
  EXPECT_TRUE(discovery.Finished());
  EXPECT_TRUE(discovery.Found().empty());
  EXPECT_EQ(discovery.Requests(), 1u + 1 + 3 + 3);
}

// Every second answer of each device is lost: a mute that goes unanswered is sent again.
TEST(RdmDiscoveryTest, LostMuteAnswersAreRetried) {
  TRdmLine line;
  line.Devices.push_back(Device(0x4A4100000102));
  line.Devices.back().Faults.LoseEveryNth = 2;
  TRdmDiscovery discovery;
  EXPECT_EQ(Discover(discovery, line).Steps,
            (TSteps{"unmute all", "branch 0000:00000000-FFFF:FFFFFFFF: 4A41:00000102",
                    "mute 4A41:00000102: lost", "mute 4A41:00000102: answered",
                    "branch 0000:00000000-FFFF:FFFFFFFF: silence"}));
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000102}));
}

// The upper device's answer to its own branch is lost, which reads as silence: the pass over
// the whole range at the end finds it.
TEST(RdmDiscoveryTest, ALostBranchAnswerIsFoundByOneMorePassOverTheWholeRange) {
  TRdmLine line;
  line.Devices = {Device(0x4A4100000001), Device(0xC0DE00000002)};
  line.Devices[1].Faults.LoseEveryNth = 2;
  TRdmDiscovery discovery;
  EXPECT_EQ(
      Discover(discovery, line).Steps,
      (TSteps{"unmute all", "branch 0000:00000000-FFFF:FFFFFFFF: collision",
              "branch 0000:00000000-7FFF:FFFFFFFF: 4A41:00000001", "mute 4A41:00000001: answered",
              "branch 0000:00000000-7FFF:FFFFFFFF: silence",
              "branch 8000:00000000-FFFF:FFFFFFFF: silence",
              "branch 0000:00000000-FFFF:FFFFFFFF: C0DE:00000002", "mute C0DE:00000002: lost",
              "mute C0DE:00000002: answered", "branch 0000:00000000-FFFF:FFFFFFFF: silence"}));
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000001, 0xC0DE00000002}));
}

TEST(RdmDiscoveryTest, ALineThatLosesAnswers) {
  TRdmLine line;
  line.Devices = {Device(0x4A4100000001), Device(0x4A4100000102), Device(0xC0DE00000002)};
  // Each loses every third, fourth and fifth answer of its own.
  for (unsigned i = 0; i < 3; ++i) line.Devices[i].Faults.LoseEveryNth = 3 + i;
  TRdmDiscovery discovery;
  const TRun run = Discover(discovery, line);
  EXPECT_EQ(discovery.Found(), Uids({0x4A4100000001, 0x4A4100000102, 0xC0DE00000002}));
  EXPECT_GE(std::count_if(run.Steps.begin(), run.Steps.end(),
                          [](const std::string& s) { return s.ends_with(": lost"); }),
            1);
}

// Outcomes reported for another step than the one asked change nothing.
TEST(RdmDiscoveryTest, AnOutcomeOfAnotherStepIsIgnored) {
  TRdmDiscovery discovery;
  discovery.BranchAnswered({TRdmBranchAnswerKind::Silence, {}});
  discovery.MuteAnswered(true);
  EXPECT_EQ(discovery.Step().Action, TRdmDiscoveryAction::UnMuteAll);
  EXPECT_EQ(discovery.Requests(), 0u);
  discovery.UnMuteSent();
  discovery.UnMuteSent();
  discovery.MuteAnswered(true);
  EXPECT_EQ(discovery.Step().Action, TRdmDiscoveryAction::Branch);
  EXPECT_EQ(discovery.Requests(), 1u);
}

// Something that answers every branch with a UID it never gave before and takes every mute
// would raise the request limit forever: discovery stops at a table's worth of devices.
TEST(RdmDiscoveryTest, AResponderThatMakesUpUidsStopsAtTheDeviceLimit) {
  TRdmDiscovery discovery;
  std::uint64_t next = 1;
  for (int guard = 0; !discovery.Finished() && guard < 100000; ++guard) {
    const TRdmDiscoveryStep step = discovery.Step();
    switch (step.Action) {
      case TRdmDiscoveryAction::UnMuteAll:
        discovery.UnMuteSent();
        break;
      case TRdmDiscoveryAction::Branch:
        discovery.BranchAnswered(
            {TRdmBranchAnswerKind::Uid, TRdmUid::FromValue(std::max(step.Lower.Value(), next++))});
        break;
      case TRdmDiscoveryAction::Mute:
        discovery.MuteAnswered(true);
        break;
      case TRdmDiscoveryAction::Finished:
        break;
    }
  }
  ASSERT_TRUE(discovery.Finished());
  EXPECT_EQ(discovery.End(), TRdmDiscoveryEnd::DeviceLimit);
  EXPECT_EQ(discovery.Found().size(), TRdmDiscovery::DeviceLimit);
  EXPECT_EQ(discovery.Text(), "1024 found; stopped at 1024 devices");
}

}  // namespace
