// SPDX-License-Identifier: MIT
// One RDM GET or SET to one device as a state machine without clock or I/O: it says what to
// send and how long to wait, takes the bytes that come back, and ends with the data, a NACK's
// reason, no answer, or an answer that could not be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rdm/rdm_packets.h"

// What to ask of which device.
struct TRdmCommand {
  TRdmUid Device;
  TRdmCommandClass CommandClass = TRdmCommandClass::Get;  // Get or Set
  std::uint16_t Pid = 0;
  std::vector<std::uint8_t> Data;
  std::uint16_t SubDevice = 0;
};

struct TRdmTransactionLimits {
  // Sends of one request that gets no answer, in all.
  int Tries = 3;
  // How long an answer may take over a widget or a node (the line itself answers within 3 ms).
  unsigned AnswerTimeoutMs = 500;
  // The longest wait an ACK_TIMER gets, whatever the device asks for.
  unsigned MaxTimerWaitMs = 2000;
  // ACK_TIMERs and queued messages that are not the answer, in all.
  int MaxTimerRounds = 4;
  // ACK_OVERFLOW answers, and the data they may add up to.
  int MaxOverflowRounds = 16;
  std::size_t MaxOverflowBytes = 4096;
};

enum class TRdmTransactionState {
  Send,         // send Send()'s bytes, then wait up to WaitMs() for the answer
  AwaitAnswer,  // hand every answer that comes to Answer(), and TimedOut() after WaitMs()
  Wait,         // the device asked for time: call WaitOver() after WaitMs()
  Done,
};

enum class TRdmOutcomeKind { Pending, Data, Nack, NoAnswer, Malformed, NotSent };

struct TRdmOutcome {
  TRdmOutcomeKind Kind = TRdmOutcomeKind::Pending;
  std::vector<std::uint8_t> Data;  // an ACK's parameter data, overflows joined
  std::uint16_t NackReason = 0;
  std::string Text;  // in plain words, for the window's state line
};

class TRdmTransaction {
 public:
  TRdmTransaction(TRdmUid controller, TRdmCommand command, TRdmTransactionLimits limits = {});

  TRdmTransactionState State() const { return fState; }
  // In Send: the request's bytes from the start code, numbered from the controller's counter,
  // which counts on (wrapping after 255) for the next request of any transaction.
  std::vector<std::uint8_t> Send(std::uint8_t& transactionCounter);
  // In AwaitAnswer: any bytes that came. True when they are this request's answer; anything
  // else (another device, another transaction, unreadable bytes) is ignored.
  bool Answer(std::span<const std::uint8_t> bytes);
  void TimedOut();
  void WaitOver();
  // How long AwaitAnswer waits for an answer, or Wait before the next request.
  unsigned WaitMs() const { return fWaitMs; }
  const TRdmOutcome& Outcome() const { return fOutcome; }
  int Sends() const { return fSends; }

 private:
  TRdmRequest Request() const;
  bool IsOurs(const TRdmResponse& response) const;
  void Take(const TRdmResponse& response);
  void Finish(TRdmOutcomeKind kind, std::string text);

  TRdmUid fController;
  TRdmCommand fCommand;
  TRdmTransactionLimits fLimits;
  TRdmTransactionState fState = TRdmTransactionState::Send;
  TRdmOutcome fOutcome;
  // After an ACK_TIMER the answer is fetched with GET QUEUED_MESSAGE.
  bool fQueued = false;
  std::uint8_t fTransactionNumber = 0;
  int fTries = 0;
  int fSends = 0;
  int fTimerRounds = 0;
  int fOverflowRounds = 0;
  unsigned fWaitMs = 0;
  unsigned fTimerWaitMs = 0;
  // Unreadable bytes came since the last answer taken.
  bool fGarbled = false;
  std::vector<std::uint8_t> fCollected;
};
