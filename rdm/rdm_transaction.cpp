// SPDX-License-Identifier: MIT
// One GET or SET: the request numbered and sent, its answer matched, retries, ACK_TIMER with
// QUEUED_MESSAGE, ACK_OVERFLOW, each bounded.
#include "rdm/rdm_transaction.h"

#include <algorithm>
#include <utility>

namespace {

// QUEUED_MESSAGE's status type: the first asks for the queued answer (with only error status
// messages when there is none); a retry asks for the last one again, in case the device sent
// it and the answer was lost.
constexpr std::uint8_t StatusError = 0x04;
constexpr std::uint8_t StatusGetLastMessage = 0x01;

constexpr unsigned MillisecondsPerTenth = 100;

// Each response class is its request class plus one. For example, Get 0x20 gives GetResponse 0x21
// and Set 0x30 gives SetResponse 0x31.
TRdmCommandClass ResponseClassOf(TRdmCommandClass request) {
  return static_cast<TRdmCommandClass>(static_cast<std::uint8_t>(request) + 1);
}

}  // namespace

TRdmTransaction::TRdmTransaction(TRdmUid controller, TRdmCommand command,
                                 TRdmTransactionLimits limits)
    : fController(controller), fCommand(std::move(command)), fLimits(limits) {
  const bool getOrSet = fCommand.CommandClass == TRdmCommandClass::Get ||
                        fCommand.CommandClass == TRdmCommandClass::Set;
  // The request is built once with transaction number 0 to catch a bad port, data or broadcast SET
  // early. A refused command starts in Done, so Send returns nothing.
  if (!getOrSet || !BuildRdmRequest(Request())) {
    Finish(TRdmOutcomeKind::NotSent, "Kelvane does not send this request");
  }
}

std::vector<std::uint8_t> TRdmTransaction::Send(std::uint8_t& transactionCounter) {
  if (fState != TRdmTransactionState::Send) return {};
  // Each send, a retry included, takes a fresh number. A late answer to an earlier try then fails
  // IsOurs instead of being taken.
  fTransactionNumber = transactionCounter++;
  const std::vector<std::uint8_t> bytes =
      BuildRdmRequest(Request()).value_or(std::vector<std::uint8_t>{});
  // fTries counts sends since the last answer taken. Request runs before this increment, so the
  // first QUEUED_MESSAGE asks for the error status, while a resend asks for the last message.
  ++fTries;
  ++fSends;
  fWaitMs = fLimits.AnswerTimeoutMs;
  fState = TRdmTransactionState::AwaitAnswer;
  return bytes;
}

bool TRdmTransaction::Answer(std::span<const std::uint8_t> bytes) {
  if (fState != TRdmTransactionState::AwaitAnswer) return false;
  const std::optional<TRdmResponse> response = ParseRdmResponse(bytes);
  if (!response) {
    // Unreadable bytes mark the try as garbled, so a later timeout reports Malformed rather than
    // NoAnswer.
    fGarbled = true;
    return false;
  }
  // An answer that is not ours is ignored without touching fGarbled or the try count.
  if (!IsOurs(*response)) return false;
  // The device answered, so the try count and the garbled mark start over for the next request.
  fTries = 0;
  fGarbled = false;

  const bool forOurPid = response->CommandClass == ResponseClassOf(fCommand.CommandClass) &&
                         response->Pid == fCommand.Pid && response->SubDevice == fCommand.SubDevice;
  // A QUEUED_MESSAGE answer that is an ACK_TIMER or a NACK is taken as the outcome, for example as
  // another wait or a refusal.
  const bool aboutTheQueue = response->CommandClass == TRdmCommandClass::GetResponse &&
                             response->Pid == RdmPidQueuedMessage &&
                             response->ResponseType != TRdmResponseType::Ack &&
                             response->ResponseType != TRdmResponseType::AckOverflow;
  if (forOurPid || aboutTheQueue) {
    Take(*response);
  } else {
    // Another message the device had queued, or its status messages while ours is not ready:
    // ask again, at once when more are queued.
    if (++fTimerRounds > fLimits.MaxTimerRounds) {
      Finish(TRdmOutcomeKind::NoAnswer, "the device did not deliver its delayed answer");
    } else if (response->MessageCount > 0) {
      fState = TRdmTransactionState::Send;
    } else {
      // fTimerWaitMs is set here because this branch is reached only after an ACK_TIMER. Before
      // that, IsOurs accepts only answers that match our PID.
      fWaitMs = fTimerWaitMs;
      fState = TRdmTransactionState::Wait;
    }
  }
  return true;
}

void TRdmTransaction::TimedOut() {
  if (fState != TRdmTransactionState::AwaitAnswer) return;
  // With Tries 3, a request goes out three times, and the third timeout ends the transaction.
  if (fTries < fLimits.Tries) {
    fState = TRdmTransactionState::Send;
  } else if (fGarbled) {
    Finish(TRdmOutcomeKind::Malformed, "the device's answer could not be read");
  } else {
    Finish(TRdmOutcomeKind::NoAnswer, "the device did not answer");
  }
}

void TRdmTransaction::WaitOver() {
  // Calls in any other state are ignored.
  if (fState == TRdmTransactionState::Wait) fState = TRdmTransactionState::Send;
}

TRdmRequest TRdmTransaction::Request() const {
  TRdmRequest request;
  request.Destination = fCommand.Device;
  request.Source = fController;
  request.TransactionNumber = fTransactionNumber;
  // The queued fetch goes to the root device, because SubDevice keeps its default of 0.
  if (fQueued) {
    request.CommandClass = TRdmCommandClass::Get;
    request.Pid = RdmPidQueuedMessage;
    request.Data = {fTries > 0 ? StatusGetLastMessage : StatusError};
  } else {
    request.SubDevice = fCommand.SubDevice;
    request.CommandClass = fCommand.CommandClass;
    request.Pid = fCommand.Pid;
    request.Data = fCommand.Data;
  }
  return request;
}

// From the device asked, to this controller, echoing this request's number.
bool TRdmTransaction::IsOurs(const TRdmResponse& response) const {
  if (response.Source != fCommand.Device || response.Destination != fController ||
      response.TransactionNumber != fTransactionNumber)
    return false;
  // Before an ACK_TIMER only the request's own answer is; after it, the queue's answers too.
  return fQueued || (response.CommandClass == ResponseClassOf(fCommand.CommandClass) &&
                     response.Pid == fCommand.Pid && response.SubDevice == fCommand.SubDevice);
}

void TRdmTransaction::Take(const TRdmResponse& response) {
  switch (response.ResponseType) {
    case TRdmResponseType::Ack:
    case TRdmResponseType::AckOverflow:
      // The cap is checked before appending, so fCollected never exceeds MaxOverflowBytes.
      if (fCollected.size() + response.Data.size() > fLimits.MaxOverflowBytes) {
        Finish(TRdmOutcomeKind::Malformed,
               "the device sent more than " + std::to_string(fLimits.MaxOverflowBytes) + " bytes");
        return;
      }
      fCollected.insert(fCollected.end(), response.Data.begin(), response.Data.end());
      if (response.ResponseType == TRdmResponseType::Ack) {
        // The joined data is moved into the outcome, which leaves fCollected empty.
        fOutcome.Data = std::move(fCollected);
        Finish(TRdmOutcomeKind::Data, "done");
      } else if (++fOverflowRounds > fLimits.MaxOverflowRounds) {
        Finish(TRdmOutcomeKind::Malformed, "the device kept sending more data");
      } else {
        // Sends the same request again, with a new number, for the next part of the data.
        fState = TRdmTransactionState::Send;
      }
      return;
    case TRdmResponseType::AckTimer: {
      const std::optional<std::uint16_t> tenths = ParseRdmWord(response.Data);
      if (!tenths) {
        Finish(TRdmOutcomeKind::Malformed, "the device's wait could not be read");
      } else if (++fTimerRounds > fLimits.MaxTimerRounds) {
        Finish(TRdmOutcomeKind::NoAnswer, "the device kept asking for more time");
      } else {
        // A request for 25 tenths gives 2500 ms, which is cut to 2000, while 5 tenths gives 500
        // ms.
        fTimerWaitMs = std::min(*tenths * MillisecondsPerTenth, fLimits.MaxTimerWaitMs);
        fWaitMs = fTimerWaitMs;
        // From now on every send is GET QUEUED_MESSAGE, and IsOurs accepts any answer from the
        // device that carries our number.
        fQueued = true;
        fState = TRdmTransactionState::Wait;
      }
      return;
    }
    case TRdmResponseType::NackReason: {
      const std::optional<std::uint16_t> reason = ParseRdmWord(response.Data);
      if (!reason) {
        Finish(TRdmOutcomeKind::Malformed, "the device's refusal could not be read");
        return;
      }
      fOutcome.NackReason = *reason;
      Finish(TRdmOutcomeKind::Nack, RdmNackReasonText(*reason));
      return;
    }
  }
}

// Done is final, because Send, Answer, TimedOut and WaitOver all do nothing outside their own
// state.
void TRdmTransaction::Finish(TRdmOutcomeKind kind, std::string text) {
  fOutcome.Kind = kind;
  fOutcome.Text = std::move(text);
  fState = TRdmTransactionState::Done;
}
