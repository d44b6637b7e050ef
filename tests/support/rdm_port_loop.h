// SPDX-License-Identifier: MIT
// One RDM GET or SET run over a port to its end with the event loop turning, as the RDM window's
// logic will run it: for the real-socket tests and the benchmark.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "rdm/rdm_port.h"
#include "rdm/rdm_transaction.h"

struct TRdmRun {
  TRdmOutcome Outcome;
  int Requests = 0;
  bool Refused = false;  // the port did not send a request
  std::vector<std::uint8_t> LastRequest;
};

// Sends each request the transaction asks for to the node, hands it every answer the port hears
// (other things heard are dropped), and keeps its waits on a clock; the loop wakes at least
// every millisecond.
inline TRdmRun RunRdmTransaction(IRdmPort& port, TRdmTransaction& transaction, std::uint32_t node,
                                 std::uint8_t& counter) {
  TRdmRun run;
  QTimer wake;
  wake.start(1);
  QElapsedTimer since;
  since.start();
  while (transaction.State() != TRdmTransactionState::Done) {
    const TRdmTransactionState before = transaction.State();
    if (before == TRdmTransactionState::Send) {
      run.LastRequest = transaction.Send(counter);
      ++run.Requests;
      if (!port.Send(run.LastRequest, false, node)) {
        run.Refused = true;
        break;
      }
    } else if (before == TRdmTransactionState::AwaitAnswer) {
      for (const TRdmHeard& heard : port.Collect()) {
        if (heard.Kind == TRdmHeard::TKind::Answer) transaction.Answer(heard.Bytes);
        if (transaction.State() != TRdmTransactionState::AwaitAnswer) break;
      }
      if (transaction.State() == TRdmTransactionState::AwaitAnswer &&
          since.elapsed() >= transaction.WaitMs()) {
        transaction.TimedOut();
      }
    } else if (before == TRdmTransactionState::Wait && since.elapsed() >= transaction.WaitMs()) {
      transaction.WaitOver();
    }
    if (transaction.State() != before) since.restart();
    if (transaction.State() == TRdmTransactionState::AwaitAnswer ||
        transaction.State() == TRdmTransactionState::Wait) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  run.Outcome = transaction.Outcome();
  return run;
}
