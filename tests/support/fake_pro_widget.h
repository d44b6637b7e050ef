// SPDX-License-Identifier: MIT
// A DMX Pro widget with RDM firmware, as the tests' drivers put it behind a device: it reads the
// host's messages as they are written, answers label 7 and 11 with the devices of its line as
// label 5 (a status byte and the bytes heard) or label 12 (nothing answered), and label 3 with
// its parameters. At wire timing each answer becomes readable when the line would have carried
// it: 250 kbaud, 44 us a byte, the break and the mark after it, the devices' turnaround, the
// branch's 5.8 ms window, the frames of label 6 on the same line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/rdm_responder.h"

class TFakeProWidget {
 public:
  using TClock = std::chrono::steady_clock;
  using TBytes = std::vector<std::uint8_t>;
  using TMicroseconds = std::chrono::microseconds;

  // The line as E1.20 times it, at 250 kbaud.
  static constexpr TMicroseconds ByteTime{44};
  static constexpr TMicroseconds BreakTime{176};
  static constexpr TMicroseconds MarkTime{12};
  // A controller waits this long after a DISC_UNIQUE_BRANCH, answered or not.
  static constexpr TMicroseconds BranchWindow{5800};
  // ... this long for an answer before it takes a request as unanswered,
  static constexpr TMicroseconds AnswerTimeout{2800};
  // ... and this long after a broadcast, which no device answers.
  static constexpr TMicroseconds BroadcastGap{176};

  struct TFirmware {
    // High byte 2: RDM firmware.
    std::uint16_t Version = 0x0204;
    // Label 12 when nothing answered a request; some firmware sends nothing then.
    bool NoAnswerMessage = true;
    // Older firmware: label 12 after every branch's label 5 as well, this long after it.
    bool MessageAfterBranchAnswer = false;
    TMicroseconds AfterBranchAnswerDelay{0};
  };

  TRdmLine Line;
  TFirmware Firmware;
  // Answers readable when the line would have carried them; without, at once.
  bool WireTiming = false;
  // How long each device takes to start its answer (176 us - 2 ms).
  TMicroseconds Turnaround{176};

  // The host's bytes as one write brought them: messages are read across writes.
  void Take(std::span<const std::uint8_t> bytes, TClock::time_point now);
  // The bytes the widget has sent by `now` and that were not read yet.
  std::size_t Readable(TClock::time_point now) const;
  TBytes Read(std::size_t count, TClock::time_point now);
  // Bytes the widget sends as they are, readable from `due` on: a test's own stream.
  void Emit(TBytes bytes, TClock::time_point due);
  // Unplugged: what it was doing and had to send is lost. Its devices keep their state.
  void PowerCycle();

  // What it received: well-formed messages by label, and how many could not be read (a frame cut
  // by a request would be one).
  std::map<std::uint8_t, unsigned> Received;
  unsigned Garbled = 0;
  // The data of the last frame (label 6), and the requests (labels 7 and 11) in their order.
  TBytes LastFrame;
  std::vector<TBytes> Requests;

 private:
  void Handle(std::uint8_t label, std::span<const std::uint8_t> data, TClock::time_point now);
  void Request(std::span<const std::uint8_t> request, bool branch, TClock::time_point now);
  // The time a message written at `now` starts on the widget, which does one thing at a time.
  TClock::time_point Start(TClock::time_point now) const;
  void Queue(std::uint8_t label, const TBytes& data, TClock::time_point due);

  // The host's bytes that do not make a whole message yet.
  TBytes fIn;
  struct TOut {
    TClock::time_point Due;
    TBytes Bytes;
  };
  // What the widget sends, in the order it sends it; the first partly read.
  std::deque<TOut> fOut;
  std::size_t fReadOffset = 0;
  // When the line is free again for the next thing the widget does, and when it sends the last
  // thing it has to send: it sends its messages in the order it does the things they answer.
  TClock::time_point fLineFree{};
  TClock::time_point fLastDue{};
};

// A widget's setup as text, for the shared-object fake's file: a first line with the firmware and
// the timing, then one line a device with its UID, footprint, start address, label, faults, the
// manufacturer's label, the model's description and the personality ("n/m"), fields apart by
// tabs. Written from a widget's setup (its line's devices as they are), and read
// back into a new widget; none for text that is not such a setup.
std::string FakeProWidgetText(const TFakeProWidget& widget);
std::unique_ptr<TFakeProWidget> FakeProWidgetFromText(const std::string& text);

// The time a message of `bytes` bytes takes on the line, with the break and the mark before it.
constexpr TFakeProWidget::TMicroseconds RdmLineTime(std::size_t bytes) {
  return TFakeProWidget::BreakTime + TFakeProWidget::MarkTime +
         TFakeProWidget::ByteTime * static_cast<long>(bytes);
}
