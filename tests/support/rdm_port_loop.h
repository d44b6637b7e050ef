// SPDX-License-Identifier: MIT
// A simple loop that drives the rdm/ state machines through an RDM port, as the RDM window's logic
// will: each request sent, the port polled every millisecond until its answer, its word that
// nothing answered, or the loop's own timeout. For the tests and the benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "rdm/rdm_discovery.h"
#include "rdm/rdm_port.h"
#include "rdm/rdm_transaction.h"

class TRdmPortLoop {
 public:
  using TClock = std::chrono::steady_clock;

  TRdmPortLoop(IRdmPort& port, TRdmUid controller) : fPort(port), fController(controller) {}

  // The time, and what passes between two polls: the real clock and a sleep of 1 ms, unless a
  // test drives its own clock.
  std::function<TClock::time_point()> Now = TClock::now;
  std::function<void()> Wait;
  // Runs before each poll: the frames of the output go on here.
  std::function<void()> EachPoll;
  // How long a request waits for the port's word; a transaction takes its own.
  std::chrono::milliseconds AnswerTimeout{500};
  // The node each request goes through, on a port that lists devices (0 on a widget).
  std::uint32_t Node = 0;

  // What went over the port, request by request.
  struct TExchange {
    std::vector<std::uint8_t> Request;
    bool Branch = false;
    bool Sent = false;
    // The port's word: an answer's bytes, NoAnswer, or none before the timeout.
    std::optional<TRdmHeard::TKind> Heard;
    std::vector<std::uint8_t> Answer;
  };
  std::vector<TExchange> Exchanges;
  std::uint8_t TransactionCounter = 0;

  // Discovery to its end. A broadcast (the un-mute) is sent without waiting for a word: nothing
  // answers it.
  TRdmDiscovery Discover();
  // One GET or SET to its end; a request the port refuses ends it as not sent.
  TRdmOutcome Run(const TRdmCommand& command);

 private:
  // Sends, and polls until the port's word or the timeout.
  TExchange& Exchange(const std::vector<std::uint8_t>& request, bool branch,
                      std::chrono::milliseconds timeout);
  std::vector<TRdmHeard> Poll();
  void Pause();

  IRdmPort& fPort;
  TRdmUid fController;
};
