// SPDX-License-Identifier: MIT
// A simple loop that drives the rdm/ state machines through an RDM port.
#include "tests/support/rdm_port_loop.h"

#include <thread>

// A test that drives its own clock sets Wait to advance it. Otherwise each pause is a real 1 ms
// sleep.
void TRdmPortLoop::Pause() {
  if (Wait) {
    Wait();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// EachPoll runs before collecting, so output frames keep flowing while a request waits.
std::vector<TRdmHeard> TRdmPortLoop::Poll() {
  if (EachPoll) EachPoll();
  return fPort.Collect();
}

// The record is appended before sending, so a refused request is still kept with Sent false. The
// returned reference lives in Exchanges and is invalidated by the next emplace_back, so callers
// read it first.
TRdmPortLoop::TExchange& TRdmPortLoop::Exchange(const std::vector<std::uint8_t>& request,
                                                bool branch, std::chrono::milliseconds timeout) {
  TExchange& exchange = Exchanges.emplace_back();
  exchange.Request = request;
  exchange.Branch = branch;
  exchange.Sent = fPort.Send(request, branch, Node);
  if (!exchange.Sent) return exchange;
  const TClock::time_point sent = Now();
  while (true) {
    for (TRdmHeard& heard : Poll()) {
      // Table entries are passed over. The first Answer or NoAnswer ends the wait, and the rest of
      // that batch is dropped.
      if (heard.Kind == TRdmHeard::TKind::Table) continue;
      exchange.Heard = heard.Kind;
      exchange.Answer = std::move(heard.Bytes);
      return exchange;
    }
    // A timeout leaves Heard empty. With the 500 ms default and 1 ms pauses, that is about 500
    // polls.
    if (Now() - sent >= timeout) return exchange;
    Pause();
  }
}

// A refused send returns the discovery unfinished.
TRdmDiscovery TRdmPortLoop::Discover() {
  TRdmDiscovery discovery;
  // Far above any limit of the discovery: a run that does not end stops here.
  for (int guard = 0; !discovery.Finished() && guard < 100000; ++guard) {
    const TRdmDiscoveryStep step = discovery.Step();
    const std::vector<std::uint8_t> request =
        BuildRdmDiscoveryRequest(step, fController, TransactionCounter++);
    switch (step.Action) {
      case TRdmDiscoveryAction::UnMuteAll: {
        // An un-mute is a broadcast and no reply is awaited, so it is recorded and reported sent
        // at once.
        TExchange& exchange = Exchanges.emplace_back();
        exchange.Request = request;
        exchange.Sent = fPort.Send(request, false, Node);
        if (!exchange.Sent) return discovery;
        discovery.UnMuteSent();
        break;
      }
      case TRdmDiscoveryAction::Branch: {
        const TExchange& exchange = Exchange(request, true, AnswerTimeout);
        if (!exchange.Sent) return discovery;
        // NoAnswer and a timeout both reach the discovery as an empty branch answer.
        discovery.BranchAnswered(exchange.Heard == TRdmHeard::TKind::Answer
                                     ? RdmBranchAnswer(exchange.Answer)
                                     : TRdmBranchAnswer{});
        break;
      }
      case TRdmDiscoveryAction::Mute: {
        const TExchange& exchange = Exchange(request, false, AnswerTimeout);
        if (!exchange.Sent) return discovery;
        // A mute counts only if it reads as a mute answer from step.Device to this controller.
        discovery.MuteAnswered(exchange.Heard == TRdmHeard::TKind::Answer &&
                               IsRdmMuteAnswer(exchange.Answer, step.Device, fController));
        break;
      }
      case TRdmDiscoveryAction::Finished:
        break;
    }
  }
  return discovery;
}

TRdmOutcome TRdmPortLoop::Run(const TRdmCommand& command) {
  TRdmTransaction transaction(fController, command);
  // The guard of 1000 rounds ends a transaction that never reaches Done.
  for (int guard = 0; transaction.State() != TRdmTransactionState::Done && guard < 1000; ++guard) {
    // While waiting, the port is still polled, so frames continue, but what it hears is ignored.
    if (transaction.State() == TRdmTransactionState::Wait) {
      const TClock::time_point until = Now() + std::chrono::milliseconds(transaction.WaitMs());
      while (Now() < until) {
        Poll();
        Pause();
      }
      transaction.WaitOver();
      continue;
    }
    TExchange& exchange = Exchanges.emplace_back();
    exchange.Request = transaction.Send(TransactionCounter);
    exchange.Sent = fPort.Send(exchange.Request, false, Node);
    if (!exchange.Sent) return {TRdmOutcomeKind::NotSent, {}, 0, "not sent"};
    // The deadline is the transaction's own WaitMs, not AnswerTimeout.
    const TClock::time_point until = Now() + std::chrono::milliseconds(transaction.WaitMs());
    while (transaction.State() == TRdmTransactionState::AwaitAnswer) {
      for (TRdmHeard& heard : Poll()) {
        // Once an answer moves the transaction on, the rest of the batch is left unread.
        if (transaction.State() != TRdmTransactionState::AwaitAnswer) break;
        if (heard.Kind == TRdmHeard::TKind::Answer) {
          exchange.Heard = heard.Kind;
          exchange.Answer = heard.Bytes;
          transaction.Answer(heard.Bytes);
        } else if (heard.Kind == TRdmHeard::TKind::NoAnswer) {
          exchange.Heard = heard.Kind;
          transaction.TimedOut();
        }
      }
      if (transaction.State() != TRdmTransactionState::AwaitAnswer) break;
      // If the port gives no word by the deadline, the loop reports the timeout itself.
      if (Now() >= until) {
        transaction.TimedOut();
        break;
      }
      Pause();
    }
  }
  return transaction.Outcome();
}
