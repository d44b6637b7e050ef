// SPDX-License-Identifier: MIT
// RDM through the open DMX Pro widget (with its RDM firmware): each request written as one of the
// widget's messages, and what the widget sends back read from its untrusted stream without
// waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rdm/rdm_port.h"
#include "usb/d2xx_access.h"

struct TProWidgetMessage {
  std::uint8_t Label = 0;
  std::vector<std::uint8_t> Data;
  bool operator==(const TProWidgetMessage&) const = default;
};

// The widget's messages found in its stream of bytes, however the reads cut it: each begins at
// a 0x7E, has at most 600 bytes of data and ends with 0xE7 where its length says. A start byte
// whose message cannot be whole is taken for noise, and the search goes on from the byte after
// it: so does one whose message is not whole MessageTime after its start byte came, since the
// widget sends a message in one go.
class TProMessageReader {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds MessageTime{100};

  // Takes the bytes of one read, which came at `now`; the messages made whole, in order.
  std::vector<TProWidgetMessage> Take(std::span<const std::uint8_t> bytes, TClock::time_point now);
  // The bytes kept for a message not whole yet (at most a message's 605).
  std::size_t Kept() const { return fBytes.size(); }
  void Clear();

 private:
  std::vector<std::uint8_t> fBytes;
  // When each kept byte came.
  std::vector<TClock::time_point> fTimes;
};

// The widget's RDM port. One request is out at a time: a request sent before the widget's last
// word on the one before (its label 5 or 12) waits in the port until that word comes, or until
// ReplyTime after the one before was sent (firmware that never says label 12); the word that
// comes then is dropped, being the answer to a request given up. What comes while no request is
// out is dropped, and so is any label the port does not expect. Older firmware says label 12
// after each answer to a branch as well: the port learns the widget's habit at the first answer
// to a branch, by asking its parameters (label 3) behind it: a label 12 before their answer is
// that habit. From then on, with that habit, the request after an answered branch waits for that
// label 12 (or ReplyTime), which is dropped.
class TProWidgetRdmPort final : public IRdmPort {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;

  // The longest the widget takes to say its word on a request: its own wait on the line (2.8 ms,
  // 5.8 ms after a branch) and the USB chip's latency, with room to spare.
  static constexpr std::chrono::milliseconds ReplyTime{100};
  // The most bytes one Collect reads.
  static constexpr std::size_t MostRead = 4096;

  // Does nothing until the widget is open for the DMX Pro output.
  explicit TProWidgetRdmPort(TD2XXAccess& access, TNow now = TClock::now);

  bool ListsDevices() const override { return false; }
  // Its first use after an open also asks the widget's parameters, for its firmware version.
  // False when the widget is not open or refused the write.
  bool Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t node) override;
  void AskForTables(bool) override {}
  // The words of the widget since the last call. A widget that is no longer open (unplugged,
  // closed) while a request is out gives NoAnswer at once.
  std::vector<TRdmHeard> Collect() override;

  // The output is about to close: a request that waits goes out now.
  void OutputClosing();
  // Why nothing will answer through this widget: its firmware is not RDM firmware. Empty until
  // the widget said its firmware version, and for RDM firmware.
  std::string Unavailable() const;

  // The widget's habit with label 12, as far as the port has learnt it.
  enum class TNoAnswerHabit { Unknown, AlsoAfterBranchAnswers, OnlyForNoAnswer };
  TNoAnswerHabit Habit() const { return fHabit; }
  std::optional<std::uint16_t> FirmwareVersion() const { return fFirmware; }

 private:
  // Forgets what it knew of the widget when it has been opened again since; true when a request
  // was out then.
  bool Sync();
  void AskParameters();
  bool Write(std::span<const std::uint8_t> request, bool branch, TClock::time_point now);
  bool Busy() const { return fReplyDue || fStrayDue; }
  // Lets go of a word that is overdue, once a request waits for it.
  void Expire(TClock::time_point now);
  void Take(const TProWidgetMessage& message, TClock::time_point now,
            std::vector<TRdmHeard>& heard);
  void AfterBranchAnswer(TClock::time_point now);
  // Nothing is out any more; true when a request was.
  bool DropRequests();

  TD2XXAccess& fAccess;
  TNow fNow;
  unsigned fOpens = 0;
  TProMessageReader fReader;
  // Label 3 was asked since the open, and how many of its answers are still to come.
  bool fAskedParameters = false;
  int fParametersOwed = 0;
  std::optional<std::uint16_t> fFirmware;
  // The last request sent waits for the widget's word.
  bool fReplyDue = false;
  TClock::time_point fSentAt{};
  bool fSentBranch = false;
  // A label 12 may follow the answer to a branch, until fStrayUntil; while learning, it tells
  // the habit.
  bool fStrayDue = false;
  bool fLearning = false;
  TClock::time_point fStrayUntil{};
  TNoAnswerHabit fHabit = TNoAnswerHabit::Unknown;
  // The request that waits for the widget's last word.
  std::optional<std::vector<std::uint8_t>> fHeld;
  bool fHeldBranch = false;
};
