// SPDX-License-Identifier: MIT
// One GET or SET to one of the tests' devices: the request's bytes, the answer matched and
// everything else ignored, retries, NACK reasons, ACK_TIMER with QUEUED_MESSAGE, ACK_OVERFLOW.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rdm/rdm_transaction.h"
#include "tests/support/case_name.h"
#include "tests/support/rdm_responder.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Drives TRdmTransaction, the state machine for one GET or SET, against TRdmResponder, a simulated
// device whose Faults switch on lost, wrong, delayed, refused or split answers. The caller loops
// on State(). In Send, Send(counter) builds the next request and advances the caller's
// transaction-number counter; the bytes that come back go to Answer, and TimedOut is called when
// no matching answer came. In Wait, WaitMs() gives the pause and WaitOver ends it. Done leaves
// Outcome() holding a kind, text, data and NACK reason. RunToTheEnd plays that caller
// synchronously, so most tests only set faults and then check the requests, the waits and the
// outcome.
constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
constexpr TRdmUid Fixture = {0x4A41, 0x00000102};

// Both helpers address Fixture's root, sub-device 0. The field order is destination, class, PID,
// data, sub-device.
TRdmCommand Get(std::uint16_t pid) {
  return {Fixture, TRdmCommandClass::Get, pid, {}, 0};
}
TRdmCommand Set(std::uint16_t pid, TBytes data) {
  return {Fixture, TRdmCommandClass::Set, pid, std::move(data), 0};
}

// What went on between the transaction and the device.
struct TExchange {
  // Every request in send order; byte 15 of each is its transaction number, which the tests index
  // directly.
  std::vector<TBytes> Requests;
  std::vector<unsigned> Waits;     // each ACK_TIMER pause, in ms
  std::vector<unsigned> Timeouts;  // each answer's timeout, in ms
};

// The transaction run to its end against the device, as a transport would: each request sent,
// its answer (if any) handed over, the timeout reported when none was taken.
TExchange RunToTheEnd(TRdmTransaction& transaction, TRdmResponder& device, std::uint8_t& counter) {
  TExchange exchange;
  // The guard ends the loop after 1000 steps, so a transaction that never reaches Done returns
  // rather than spinning forever.
  for (int guard = 0; transaction.State() != TRdmTransactionState::Done && guard < 1000; ++guard) {
    switch (transaction.State()) {
      case TRdmTransactionState::Send: {
        const TBytes request = transaction.Send(counter);
        exchange.Requests.push_back(request);
        // WaitMs read right after Send is this answer's timeout, 500 ms in every test here.
        exchange.Timeouts.push_back(transaction.WaitMs());
        const TBytes answer = device.Answer(request);
        // An empty answer stands for silence or a lost answer and is not handed over.
        if (!answer.empty()) transaction.Answer(answer);
        // If the answer was absent or did not match, the transaction still waits, and TimedOut
        // moves it on to a retry or to Done. An answer that ended it, or that led to Wait, has
        // already changed the state, so TimedOut is skipped.
        if (transaction.State() == TRdmTransactionState::AwaitAnswer) transaction.TimedOut();
        break;
      }
      case TRdmTransactionState::Wait:
        exchange.Waits.push_back(transaction.WaitMs());
        transaction.WaitOver();
        break;
      // Reaching AwaitAnswer or Done at the top of the loop means a send left the transaction
      // waiting.
      case TRdmTransactionState::AwaitAnswer:
      case TRdmTransactionState::Done:
        ADD_FAILURE() << "the transaction waits for an answer outside a send";
        return exchange;
    }
  }
  return exchange;
}

// Its UID equals Fixture. Its defaults, as the tests show, are start address 1 and footprint 16.
TRdmResponder TheFixture() {
  return TRdmResponder(0x4A41, 0x00000102);
}

TEST(RdmTransactionTest, GetDeviceInfo) {
  TRdmResponder device = TheFixture();
  std::uint8_t counter = 0x41;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  EXPECT_EQ(transaction.State(), TRdmTransactionState::Send);
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  ASSERT_EQ(exchange.Requests.size(), 1u);
  // With counter 0x41, byte 15 is 0x41. The checksum is the one for transaction 0x05, 0x047C,
  // minus 0x05 plus 0x41, which gives 0x04B8.
  EXPECT_EQ(exchange.Requests[0],
            (TBytes{0xCC, 0x01, 0x18, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12, 0x34,
                    0x56, 0x78, 0x41, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x04, 0xB8}));
  EXPECT_EQ(exchange.Timeouts, (std::vector<unsigned>{500}));
  // One send, so the counter advances exactly once.
  EXPECT_EQ(counter, 0x42);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
  EXPECT_EQ(transaction.Outcome().Text, "done");
  // Protocol 1.0, model 0x0102, a fixture, software 1, footprint 16, personality 1 of 1, start
  // 1, no sub-devices, no sensors.
  EXPECT_EQ(transaction.Outcome().Data,
            (TBytes{0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x01,
                    0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST(RdmTransactionTest, TheTransactionNumberCountsOnAcrossTransactionsAndWraps) {
  TRdmResponder device = TheFixture();
  // LoseEveryNth = 2 drops the device's second answer overall. The first transaction uses 0xFE and
  // is answered. The second sends 0xFF, which is lost, then retries with 0x00 after the byte
  // wraps, leaving the counter at 0x01.
  device.Faults.LoseEveryNth = 2;
  std::uint8_t counter = 0xFE;
  TRdmTransaction first(Controller, Get(RdmPidDeviceInfo));
  RunToTheEnd(first, device, counter);
  // The second's first answer is lost: its retry takes the next number.
  TRdmTransaction second(Controller, Get(RdmPidDmxStartAddress));
  const TExchange exchange = RunToTheEnd(second, device, counter);
  ASSERT_EQ(exchange.Requests.size(), 2u);
  EXPECT_EQ(exchange.Requests[0][15], 0xFF);
  EXPECT_EQ(exchange.Requests[1][15], 0x00);
  EXPECT_EQ(counter, 0x01);
  EXPECT_EQ(second.Outcome().Kind, TRdmOutcomeKind::Data);
  EXPECT_EQ(second.Outcome().Data, (TBytes{0x00, 0x01}));
}

TEST(RdmTransactionTest, SetStartAddress) {
  TRdmResponder device = TheFixture();
  std::uint8_t counter = 0;
  // 0x01F1 is 497, and a footprint of 16 from 497 ends at 512, so the device accepts it.
  TRdmTransaction transaction(Controller, Set(RdmPidDmxStartAddress, {0x01, 0xF1}));
  RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
  EXPECT_TRUE(transaction.Outcome().Data.empty());
  EXPECT_EQ(device.StartAddress, 497);
}

struct TNackCase {
  const char* Name;
  TRdmCommand Command;
  std::function<void(TRdmResponder&)> Setup;
  std::uint16_t Reason;
  const char* Text;
};

// Each row ends in Nack after a single request. Setup can make the device refuse one PID with a
// chosen reason through Faults.NackPid and Faults.NackReason.
const TNackCase NackCases[] = {
    // Footprint 16 from 500 would end at 515.
    {"StartWhoseFootprintPasses512", Set(RdmPidDmxStartAddress, {0x01, 0xF4}),
     [](TRdmResponder&) {}, 0x0006, "the value is out of the device's range"},
    {"StartZero", Set(RdmPidDmxStartAddress, {0x00, 0x00}), [](TRdmResponder&) {}, 0x0006,
     "the value is out of the device's range"},
    {"UnknownPid", Get(0x8000), [](TRdmResponder&) {}, 0x0000, "the device does not support this"},
    {"SetOfAReadOnlyPid", Set(RdmPidDeviceInfo, {}), [](TRdmResponder&) {}, 0x0005,
     "the device does not allow this to be read or set"},
    {"WrongDataLength", Set(RdmPidIdentifyDevice, {0x01, 0x00}), [](TRdmResponder&) {}, 0x0001,
     "the device could not read the request"},
    {"SubDeviceThatIsNot",
     {Fixture, TRdmCommandClass::Get, RdmPidDeviceInfo, {}, 3},
     [](TRdmResponder&) {},
     0x0009,
     "the device has no such sub-device"},
    {"WriteProtectedLabel", Set(RdmPidDeviceLabel, {'A'}),
     [](TRdmResponder& device) {
       device.Faults.NackPid = RdmPidDeviceLabel;
       device.Faults.NackReason = 0x0004;
     },
     0x0004, "the device's setting is write-protected"},
    {"AReasonUnknownToKelvane", Get(RdmPidIdentifyDevice),
     [](TRdmResponder& device) {
       device.Faults.NackPid = RdmPidIdentifyDevice;
       device.Faults.NackReason = 0x8001;
     },
     0x8001, "the device refused (reason 0x8001)"},
};

class RdmNackTest : public ::testing::TestWithParam<TNackCase> {};

TEST_P(RdmNackTest, EndsWithTheReasonInWords) {
  TRdmResponder device = TheFixture();
  GetParam().Setup(device);
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, GetParam().Command);
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Requests.size(), 1u);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Nack);
  EXPECT_EQ(transaction.Outcome().NackReason, GetParam().Reason);
  EXPECT_EQ(transaction.Outcome().Text, GetParam().Text);
  // The start address staying at 1 shows that no refused SET took effect.
  EXPECT_EQ(device.StartAddress, 1);
}

INSTANTIATE_TEST_SUITE_P(RdmReasons, RdmNackTest, ::testing::ValuesIn(NackCases), TCaseName());

struct TSilentCase {
  const char* Name;
  std::function<void(TRdmResponder&)> Setup;
  TRdmOutcomeKind Kind;
  const char* Text;
};

// The device's answers are never this request's: each of three sends (each with its own
// number) waits out its timeout, then the transaction ends.
const TSilentCase SilentCases[] = {
    {"NoDevice", [](TRdmResponder& device) { device.Device = 0x999; }, TRdmOutcomeKind::NoAnswer,
     "the device did not answer"},
    {"EveryAnswerLost", [](TRdmResponder& device) { device.Faults.LoseEveryNth = 1; },
     TRdmOutcomeKind::NoAnswer, "the device did not answer"},
    {"WrongTransactionNumber", [](TRdmResponder& device) { device.Faults.WrongTransaction = true; },
     TRdmOutcomeKind::NoAnswer, "the device did not answer"},
    {"AnswersAsAnotherUid", [](TRdmResponder& device) { device.Faults.OtherUid = true; },
     TRdmOutcomeKind::NoAnswer, "the device did not answer"},
    {"BadChecksum", [](TRdmResponder& device) { device.Faults.BadChecksum = true; },
     TRdmOutcomeKind::Malformed, "the device's answer could not be read"},
};

class RdmUnansweredTest : public ::testing::TestWithParam<TSilentCase> {};

// The counter starts at 7, so the three sends carry 7, 8 and 9, each waiting 500 ms. Only
// BadChecksum ends as Malformed, because bytes did arrive but could not be read; the other rows
// end as NoAnswer.
TEST_P(RdmUnansweredTest, ThreeSendsThenTheOutcome) {
  TRdmResponder device = TheFixture();
  GetParam().Setup(device);
  std::uint8_t counter = 7;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  ASSERT_EQ(exchange.Requests.size(), 3u);
  EXPECT_EQ(exchange.Requests[0][15], 7);
  EXPECT_EQ(exchange.Requests[1][15], 8);
  EXPECT_EQ(exchange.Requests[2][15], 9);
  EXPECT_EQ(exchange.Timeouts, (std::vector<unsigned>{500, 500, 500}));
  EXPECT_EQ(transaction.Outcome().Kind, GetParam().Kind);
  EXPECT_EQ(transaction.Outcome().Text, GetParam().Text);
  EXPECT_EQ(transaction.Sends(), 3);
}

INSTANTIATE_TEST_SUITE_P(RdmAnswers, RdmUnansweredTest, ::testing::ValuesIn(SilentCases),
                         TCaseName());

struct TMismatchCase {
  const char* Name;
  // The answer of a device to a request like the transaction's first (transaction 0x10, GET
  // DEVICE_INFO from the controller to the fixture) but for the one thing changed.
  std::function<TBytes()> Answer;
};

// Returns the fixture's answer to the given request. otherUid makes the fixture answer from
// another UID. value() relies on the request being one that is built.
TBytes AnswerTo(TRdmRequest request, bool otherUid = false) {
  TRdmResponder device = TheFixture();
  device.Faults.OtherUid = otherUid;
  return device.Answer(BuildRdmRequest(request).value());
}

// Transaction 0x10, port 1, root sub-device: this equals the transaction's first request when the
// counter starts at 0x10.
TRdmRequest FirstRequest() {
  return {Fixture, Controller, 0x10, 1, 0, TRdmCommandClass::Get, RdmPidDeviceInfo, {}};
}

// Each row changes one field of the request, so the fixture's answer differs from the expected one
// in just that field: its source, destination, transaction number, command class, PID or
// sub-device.
const TMismatchCase MismatchCases[] = {
    {"FromAnotherDevice", [] { return AnswerTo(FirstRequest(), true); }},
    {"ToAnotherController",
     [] {
       TRdmRequest request = FirstRequest();
       request.Source = {0x7FF0, 0x00000001};
       return AnswerTo(request);
     }},
    {"AnotherTransaction",
     [] {
       TRdmRequest request = FirstRequest();
       request.TransactionNumber = 0x0F;
       return AnswerTo(request);
     }},
    {"ASetResponse",
     [] {
       TRdmRequest request = FirstRequest();
       request.CommandClass = TRdmCommandClass::Set;
       return AnswerTo(request);
     }},
    {"AnotherPid",
     [] {
       TRdmRequest request = FirstRequest();
       request.Pid = RdmPidDmxStartAddress;
       return AnswerTo(request);
     }},
    {"AnotherSubDevice",
     [] {
       TRdmRequest request = FirstRequest();
       request.SubDevice = 1;
       return AnswerTo(request);
     }},
};

class RdmMismatchTest : public ::testing::TestWithParam<TMismatchCase> {};

TEST_P(RdmMismatchTest, IsIgnoredAndTheRightAnswerStillTaken) {
  std::uint8_t counter = 0x10;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  const TBytes request = transaction.Send(counter);
  ASSERT_EQ(request, BuildRdmRequest(FirstRequest()).value());
  const TBytes other = GetParam().Answer();
  ASSERT_FALSE(other.empty());
  // A mismatched answer returns false and leaves the transaction waiting, so the matching answer
  // that follows is still taken.
  EXPECT_FALSE(transaction.Answer(other));
  EXPECT_EQ(transaction.State(), TRdmTransactionState::AwaitAnswer);
  TRdmResponder device = TheFixture();
  EXPECT_TRUE(transaction.Answer(device.Answer(request)));
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
}

INSTANTIATE_TEST_SUITE_P(RdmAnswers, RdmMismatchTest, ::testing::ValuesIn(MismatchCases),
                         TCaseName());

TEST(RdmAckTimerTest, WaitsTheDevicesTimeThenFetchesTheQueuedAnswer) {
  TRdmResponder device = TheFixture();
  // AckTimerTenths = 5 means a wait of 5 × 100 = 500 ms. The follow-up request has length 0x19 (24
  // + 1), number 0x42, QUEUED_MESSAGE 0x0020 at bytes 21 and 22, and status 0x04 at byte 24.
  device.Faults.AckTimerTenths = 5;
  std::uint8_t counter = 0x41;
  TRdmTransaction transaction(Controller, Set(RdmPidDmxStartAddress, {0x00, 0x64}));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Waits, (std::vector<unsigned>{500}));
  ASSERT_EQ(exchange.Requests.size(), 2u);
  // GET QUEUED_MESSAGE, status type 0x04 (errors only), with the next number.
  EXPECT_EQ(exchange.Requests[1], (TBytes{0xCC, 0x01, 0x19, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
                                          0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x42, 0x01, 0x00,
                                          0x00, 0x00, 0x20, 0x00, 0x20, 0x01, 0x04, 0x04, 0x7F}));
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
  // The SET value 0x0064, which is 100, took effect by way of the queued answer.
  EXPECT_EQ(device.StartAddress, 100);
}

TEST(RdmAckTimerTest, AnAbsurdWaitIsCappedAtTwoSeconds) {
  TRdmResponder device = TheFixture();
  // 0xFFFF tenths is 6553.5 s, and the recorded wait is capped at 2000 ms.
  device.Faults.AckTimerTenths = 0xFFFF;
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidManufacturerLabel));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Waits, (std::vector<unsigned>{2000}));
  // The data is the device's default manufacturer label.
  EXPECT_EQ(transaction.Outcome().Data, (TBytes{'T', 'e', 's', 't', 's', ' ', 'L', 't', 'd'}));
}

// The queue is empty (status messages, nothing queued): the same wait again. Then it is empty
// again but says an answer is now queued (message count 1): asked again at once.
TEST(RdmAckTimerTest, NotReadyYetIsAskedAgainAfterTheSameWait) {
  // The requests go: the GET, answered with ACK_TIMER and a 300 ms wait; QUEUED_MESSAGE, answered
  // empty, with another 300 ms wait; QUEUED_MESSAGE, answered empty but with message count 1, so
  // the next request goes at once; and a final QUEUED_MESSAGE that returns the label. That makes
  // four requests and two waits.
  TRdmResponder device = TheFixture();
  device.Faults.AckTimerTenths = 3;
  device.Faults.NotReadyRounds = 2;
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceLabel));
  // Set after construction and still answered, since nothing is sent before the first Send.
  device.DeviceLabel = "Truss 2";
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Waits, (std::vector<unsigned>{300, 300}));
  EXPECT_EQ(exchange.Requests.size(), 4u);
  EXPECT_EQ(transaction.Outcome().Data, (TBytes{'T', 'r', 'u', 's', 's', ' ', '2'}));
}

TEST(RdmAckTimerTest, ADeviceThatNeverDeliversIsGivenUp) {
  TRdmResponder device = TheFixture();
  device.Faults.AckTimerTenths = 1;
  // 1000 not-ready rounds never run out, so only the transaction's own limit ends the exchange.
  device.Faults.NotReadyRounds = 1000;
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  // The ACK_TIMER and three empty queues are four rounds; the fifth ends it.
  EXPECT_EQ(exchange.Requests.size(), 5u);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::NoAnswer);
  EXPECT_EQ(transaction.Outcome().Text, "the device did not deliver its delayed answer");
}

// The queued answer goes out and is lost: the retry asks for the last message again (status
// type 0x01), which the device has already taken off its queue.
TEST(RdmAckTimerTest, ALostQueuedAnswerIsAskedForAgain) {
  TRdmResponder device = TheFixture();
  device.Faults.AckTimerTenths = 2;
  // The first answer, ACK_TIMER to 0x41, is kept. The queued answer to 0x42 is lost. The retry,
  // 0x43, asks with status 0x01 instead of 0x04, which is the first data byte at offset 24. That
  // moves the checksum from 0x047F by +1 −3, to 0x047D.
  device.Faults.LoseEveryNth = 2;
  std::uint8_t counter = 0x41;
  TRdmTransaction transaction(Controller, Get(RdmPidDmxStartAddress));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  ASSERT_EQ(exchange.Requests.size(), 3u);
  EXPECT_EQ(exchange.Requests[1][24], 0x04);
  EXPECT_EQ(exchange.Requests[2], (TBytes{0xCC, 0x01, 0x19, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
                                          0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x43, 0x01, 0x00,
                                          0x00, 0x00, 0x20, 0x00, 0x20, 0x01, 0x01, 0x04, 0x7D}));
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
  EXPECT_EQ(transaction.Outcome().Data, (TBytes{0x00, 0x01}));
}

// Answers written out: an ACK_TIMER for GET DEVICE_INFO (transaction 0x10, wait 0.1 s), then
// what the device says to GET QUEUED_MESSAGE (transaction 0x11).
const TBytes AckTimerOneTenth = {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                                 0x41, 0x00, 0x00, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00,
                                 0x21, 0x00, 0x60, 0x02, 0x00, 0x01, 0x04, 0x8D};

TEST(RdmAckTimerTest, TheQueueItselfRefusedOrDelayed) {
  std::uint8_t counter = 0x10;
  TRdmTransaction refused(Controller, Get(RdmPidDeviceInfo));
  refused.Send(counter);
  // Counter 0x10 matches the written answers. Byte 16, the response type, is 0x01, and the data
  // 0x0001 is one tenth, so the wait is 100 ms.
  EXPECT_TRUE(refused.Answer(AckTimerOneTenth));
  EXPECT_EQ(refused.State(), TRdmTransactionState::Wait);
  EXPECT_EQ(refused.WaitMs(), 100u);
  refused.WaitOver();
  refused.Send(counter);
  // NACK, unknown PID: the device does not keep queued messages.
  EXPECT_TRUE(refused.Answer(TBytes{0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                                    0x41, 0x00, 0x00, 0x01, 0x02, 0x11, 0x02, 0x00, 0x00, 0x00,
                                    0x21, 0x00, 0x20, 0x02, 0x00, 0x00, 0x04, 0x4E}));
  // A NACK to QUEUED_MESSAGE ends the whole transaction with reason 0x0000, taken from data bytes
  // 24 and 25.
  EXPECT_EQ(refused.Outcome().Kind, TRdmOutcomeKind::Nack);
  EXPECT_EQ(refused.Outcome().Text, "the device does not support this");

  // Reset so that the second transaction's numbers, 0x10 to 0x12, match the written answers.
  counter = 0x10;
  TRdmTransaction delayed(Controller, Get(RdmPidDeviceInfo));
  delayed.Send(counter);
  delayed.Answer(AckTimerOneTenth);
  delayed.WaitOver();
  delayed.Send(counter);
  // ACK_TIMER again, 0.3 s, for QUEUED_MESSAGE itself.
  EXPECT_TRUE(delayed.Answer(TBytes{0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                                    0x41, 0x00, 0x00, 0x01, 0x02, 0x11, 0x01, 0x00, 0x00, 0x00,
                                    0x21, 0x00, 0x20, 0x02, 0x00, 0x03, 0x04, 0x50}));
  EXPECT_EQ(delayed.State(), TRdmTransactionState::Wait);
  // 0x0003 tenths gives 300 ms: an ACK_TIMER for the queue request itself is followed by another
  // wait and another QUEUED_MESSAGE.
  EXPECT_EQ(delayed.WaitMs(), 300u);
  delayed.WaitOver();
  delayed.Send(counter);
  // The DEVICE_INFO answer at last, transaction 0x12.
  EXPECT_TRUE(delayed.Answer(TBytes{
      0xCC, 0x01, 0x2B, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
      0x12, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x60, 0x13, 0x01, 0x00, 0x01, 0x02, 0x01, 0x01,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0xC9}));
  // This answer's PID is DEVICE_INFO (0x0060), though the request was QUEUED_MESSAGE, and it is
  // taken as the outcome.
  EXPECT_EQ(delayed.Outcome().Kind, TRdmOutcomeKind::Data);
  EXPECT_EQ(delayed.Outcome().Data.size(), 19u);
}

TEST(RdmMalformedTest, AnAckTimerOrNackWithoutItsTwoBytes) {
  std::uint8_t counter = 0x10;
  TRdmTransaction timer(Controller, Get(RdmPidDeviceInfo));
  timer.Send(counter);
  // Length 0x19 with PDL 1 leaves the ACK_TIMER one byte short of its two. Answer still returns
  // true, since the frame matched, and the outcome becomes Malformed.
  EXPECT_TRUE(timer.Answer(TBytes{0xCC, 0x01, 0x19, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,
                                  0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x10, 0x01, 0x00,
                                  0x00, 0x00, 0x21, 0x00, 0x60, 0x01, 0x05, 0x04, 0x8F}));
  EXPECT_EQ(timer.Outcome().Kind, TRdmOutcomeKind::Malformed);
  EXPECT_EQ(timer.Outcome().Text, "the device's wait could not be read");

  counter = 0x10;
  TRdmTransaction nack(Controller, Get(RdmPidDeviceInfo));
  nack.Send(counter);
  // A NACK with PDL 0 carries no reason and ends with its own Malformed text.
  EXPECT_TRUE(nack.Answer(TBytes{0xCC, 0x01, 0x18, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,
                                 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x10, 0x02, 0x00,
                                 0x00, 0x00, 0x21, 0x00, 0x60, 0x00, 0x04, 0x89}));
  EXPECT_EQ(nack.Outcome().Kind, TRdmOutcomeKind::Malformed);
  EXPECT_EQ(nack.Outcome().Text, "the device's refusal could not be read");
}

TEST(RdmAckOverflowTest, ThePartsAreJoinedEachAskedWithANewNumber) {
  TRdmResponder device = TheFixture();
  device.ManufacturerLabel = "Overflowing Lights Company";
  // The label comes in three ACK_OVERFLOW rounds. Each follow-up repeats GET MANUFACTURER_LABEL
  // (0x0081 at bytes 21 and 22) with the next number, 0x20 to 0x22, and the parts are joined in
  // order.
  device.Faults.OverflowRounds = 3;
  std::uint8_t counter = 0x20;
  TRdmTransaction transaction(Controller, Get(RdmPidManufacturerLabel));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  ASSERT_EQ(exchange.Requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(exchange.Requests[i][15], 0x20 + i);
    EXPECT_EQ(exchange.Requests[i][21], 0x00);
    EXPECT_EQ(exchange.Requests[i][22], 0x81);
  }
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
  const std::string label(transaction.Outcome().Data.begin(), transaction.Outcome().Data.end());
  EXPECT_EQ(label, "Overflowing Lights Company");
}

TEST(RdmAckOverflowTest, BoundedInRounds) {
  TRdmResponder device = TheFixture();
  device.ManufacturerLabel = "0123456789abcdefghijklmnopqrstuv";
  // At one byte a round, a 32-byte label would need more than the 17 requests the transaction
  // makes before it ends as Malformed.
  device.Faults.OverflowRounds = 100;  // a byte a round, then empty rounds
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidManufacturerLabel));
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Requests.size(), 17u);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Malformed);
  EXPECT_EQ(transaction.Outcome().Text, "the device kept sending more data");
}

TEST(RdmAckOverflowTest, BoundedInSize) {
  TRdmResponder device = TheFixture();
  device.ManufacturerLabel = "0123456789abcdefghijklmnopqrstuv";
  // At 8 bytes a round, the total after the third request is 24, past MaxOverflowBytes of 16. The
  // outcome names the limit, and the partial data is dropped, leaving Data empty.
  device.Faults.OverflowRounds = 4;  // 8 bytes a round
  TRdmTransactionLimits limits;
  limits.MaxOverflowBytes = 16;
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidManufacturerLabel), limits);
  const TExchange exchange = RunToTheEnd(transaction, device, counter);
  EXPECT_EQ(exchange.Requests.size(), 3u);
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Malformed);
  EXPECT_EQ(transaction.Outcome().Text, "the device sent more than 16 bytes");
  EXPECT_TRUE(transaction.Outcome().Data.empty());
}

// Unreadable bytes on the first send, nothing on the others: the device did answer, but not
// readably.
TEST(RdmTransactionTest, AnUnreadableAnswerThenSilenceIsMalformed) {
  TRdmResponder device = TheFixture();
  device.Faults.BadChecksum = true;
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  // Answer returns false for unreadable bytes, yet they still count. After two silent retries the
  // outcome is Malformed, not the NoAnswer that silence alone gives.
  EXPECT_FALSE(transaction.Answer(device.Answer(transaction.Send(counter))));
  transaction.TimedOut();
  for (int send = 2; send <= 3; ++send) {
    ASSERT_EQ(transaction.State(), TRdmTransactionState::Send);
    transaction.Send(counter);
    transaction.TimedOut();
  }
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Malformed);
  EXPECT_EQ(transaction.Outcome().Text, "the device's answer could not be read");
}

TEST(RdmTransactionTest, ARequestKelvaneDoesNotSendEndsAtOnce) {
  // These are refused when the transaction is constructed: a SET to the broadcast or a
  // manufacturer broadcast UID, the Discovery class, and 232 data bytes, since 24 + 232 = 256 does
  // not fit the length byte. The label is not cut to 32 bytes here.
  const TRdmCommand refused[] = {
      {RdmBroadcastUid, TRdmCommandClass::Set, RdmPidDmxStartAddress, {0x00, 0x01}, 0},
      {RdmManufacturerBroadcastUid(0x4A41), TRdmCommandClass::Set, RdmPidIdentifyDevice, {1}, 0},
      {Fixture, TRdmCommandClass::Discovery, RdmPidDiscMute, {}, 0},
      {Fixture, TRdmCommandClass::Set, RdmPidDeviceLabel, TBytes(232, 'x'), 0},
  };
  for (const TRdmCommand& command : refused) {
    TRdmTransaction transaction(Controller, command);
    EXPECT_EQ(transaction.State(), TRdmTransactionState::Done);
    EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::NotSent);
    EXPECT_EQ(transaction.Outcome().Text, "Kelvane does not send this request");
    std::uint8_t counter = 5;
    // Send on a finished transaction returns no bytes and leaves the counter untouched.
    EXPECT_TRUE(transaction.Send(counter).empty());
    EXPECT_EQ(counter, 5);
  }
}

TEST(RdmTransactionTest, CallsOutOfTurnChangeNothing) {
  TRdmResponder device = TheFixture();
  std::uint8_t counter = 0;
  TRdmTransaction transaction(Controller, Get(RdmPidDeviceInfo));
  const TBytes early = device.Answer(BuildRdmRequest(FirstRequest()).value());
  // An Answer before any Send is refused, and TimedOut and WaitOver in the Send state change
  // nothing.
  EXPECT_FALSE(transaction.Answer(early));
  transaction.TimedOut();
  transaction.WaitOver();
  EXPECT_EQ(transaction.State(), TRdmTransactionState::Send);
  const TBytes request = transaction.Send(counter);
  // A second Send while awaiting an answer returns no bytes, so the counter stays at 1.
  EXPECT_TRUE(transaction.Send(counter).empty());
  EXPECT_EQ(counter, 1);
  EXPECT_TRUE(transaction.Answer(device.Answer(request)));
  // Once the outcome is set, the same answer again returns false.
  EXPECT_FALSE(transaction.Answer(device.Answer(request)));
  EXPECT_EQ(transaction.Outcome().Kind, TRdmOutcomeKind::Data);
}

}  // namespace
