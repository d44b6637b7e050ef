// SPDX-License-Identifier: MIT
// The tests' DMX Pro widget with RDM firmware.
#include "tests/support/fake_pro_widget.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>

namespace {

// A message on the serial link is 0x7E, the label, the data's length low byte first, the data and
// 0xE7, so it is always five bytes longer than its data.
constexpr std::uint8_t StartOfMessage = 0x7E;
constexpr std::uint8_t EndOfMessage = 0xE7;
// A length above this cannot be a message's, so Take counts such a start byte as garbled and looks
// again one byte on.
constexpr std::size_t LongestData = 600;
constexpr std::uint8_t LabelParameters = 3;
constexpr std::uint8_t LabelReceived = 5;
constexpr std::uint8_t LabelFrame = 6;
constexpr std::uint8_t LabelRequest = 7;
constexpr std::uint8_t LabelBranch = 11;
constexpr std::uint8_t LabelNoAnswer = 12;

// For 513 bytes of data the length bytes are 0x01 then 0x02, and the message is 518 bytes long.
TFakeProWidget::TBytes Message(std::uint8_t label, const TFakeProWidget::TBytes& data) {
  TFakeProWidget::TBytes message = {StartOfMessage, label,
                                    static_cast<std::uint8_t>(data.size() & 0xFF),
                                    static_cast<std::uint8_t>(data.size() >> 8)};
  message.insert(message.end(), data.begin(), data.end());
  message.push_back(EndOfMessage);
  return message;
}

// To every device, or every device of one manufacturer: nothing answers.
bool Broadcast(std::span<const std::uint8_t> request) {
  // Only bytes 5 to 8 are checked, all four 0xFF; a request shorter than 9 bytes never counts as a
  // broadcast.
  return request.size() >= 9 &&
         std::all_of(request.begin() + 5, request.begin() + 9, [](auto b) { return b == 0xFF; });
}

}  // namespace

// Appends the write to what earlier writes left and walks it. A byte that does not start a message
// counts once as garbled and skips to the next 0x7E. A length too long or a missing end byte
// counts and moves on a single byte, so a real message right after noise is still found.
void TFakeProWidget::Take(std::span<const std::uint8_t> bytes, TClock::time_point now) {
  fIn.insert(fIn.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (at < fIn.size()) {
    if (fIn[at] != StartOfMessage) {
      ++Garbled;
      at = static_cast<std::size_t>(
          std::find(fIn.begin() + static_cast<long>(at), fIn.end(), StartOfMessage) - fIn.begin());
      continue;
    }
    // A header or message that is not whole yet waits for the next write; everything before `at`
    // has been used.
    if (fIn.size() - at < 4) break;
    const std::size_t length = fIn[at + 2] | fIn[at + 3] << 8;
    if (length > LongestData) {
      ++Garbled;
      ++at;
      continue;
    }
    // With 2 data bytes a message needs 7 bytes from `at`; with fewer it waits.
    if (fIn.size() - at < length + 5) break;
    if (fIn[at + 4 + length] != EndOfMessage) {
      ++Garbled;
      ++at;
      continue;
    }
    Handle(fIn[at + 1], std::span(fIn).subspan(at + 4, length), now);
    at += length + 5;
  }
  // Only what was used is dropped; an unfinished message stays at the front for the next Take.
  fIn.erase(fIn.begin(), fIn.begin() + static_cast<long>(std::min(at, fIn.size())));
}

TFakeProWidget::TClock::time_point TFakeProWidget::Start(TClock::time_point now) const {
  // With wire timing a message waits until the line is free, so a request written during a frame
  // starts after the frame. Without it, everything starts at `now`.
  return WireTiming ? std::max(now, fLineFree) : now;
}

void TFakeProWidget::Handle(std::uint8_t label, std::span<const std::uint8_t> data,
                            TClock::time_point now) {
  // Counted for every well-formed label, including those the widget does not answer.
  ++Received[label];
  switch (label) {
    case LabelFrame:
      LastFrame.assign(data.begin(), data.end());
      // The widget sends the frame once, and nothing else meanwhile.
      if (WireTiming) fLineFree = Start(now) + RdmLineTime(data.size());
      break;
    case LabelParameters:
      // The firmware version, the break and the mark after it (in units of 10.67 us) and the
      // frame rate; answered once the widget is done with what came before.
      Queue(LabelParameters,
            {static_cast<std::uint8_t>(Firmware.Version & 0xFF),
             static_cast<std::uint8_t>(Firmware.Version >> 8), 9, 1, 40},
            Start(now));
      break;
    case LabelRequest:
    case LabelBranch:
      Request(data, label == LabelBranch, now);
      break;
    default:
      break;
  }
}

void TFakeProWidget::Request(std::span<const std::uint8_t> request, bool branch,
                             TClock::time_point now) {
  // Each request is recorded and put to the line's devices at once; timing only decides when the
  // answer becomes readable.
  Requests.emplace_back(request.begin(), request.end());
  const TBytes answer = Line.Send(request);
  // A 26-byte request on a free line is sent after 176 + 12 + 26 * 44 = 1332 us. A 24-byte answer
  // then adds the 176 us turnaround and 176 + 12 + 24 * 44 = 1244 us.
  const TClock::time_point sent = Start(now) + RdmLineTime(request.size());
  TClock::time_point end;
  if (branch) {
    // The answer of a branch comes without a break; the line stays the devices' for the window.
    end = sent + BranchWindow;
  } else if (!answer.empty()) {
    end = sent + Turnaround + RdmLineTime(answer.size());
  } else {
    end = sent + (Broadcast(request) ? BroadcastGap : AnswerTimeout);
  }
  // Without wire timing the answer is due at once and the line is free again at `now`.
  if (!WireTiming) end = now;
  fLineFree = end;
  // An unanswered request gives label 12 only on firmware that sends it; otherwise nothing becomes
  // readable.
  if (answer.empty()) {
    if (Firmware.NoAnswerMessage) Queue(LabelNoAnswer, {}, end);
    return;
  }
  TBytes received = {0x00};  // the status: no overflow, no overrun
  received.insert(received.end(), answer.begin(), answer.end());
  Queue(LabelReceived, received, end);
  if (branch && Firmware.MessageAfterBranchAnswer) {
    Queue(LabelNoAnswer, {}, end + Firmware.AfterBranchAnswerDelay);
  }
}

void TFakeProWidget::Queue(std::uint8_t label, const TBytes& data, TClock::time_point due) {
  // Due times never go back: an answer due earlier than the last one queued still comes after it,
  // so answers come out in the order of their requests.
  fLastDue = std::max(due, fLastDue);
  Emit(Message(label, data), fLastDue);
}

// The line's devices are left as they are; unread answers and half-received messages are gone.
void TFakeProWidget::PowerCycle() {
  fIn.clear();
  fOut.clear();
  fReadOffset = 0;
  fLineFree = {};
  fLastDue = {};
}

void TFakeProWidget::Emit(TBytes bytes, TClock::time_point due) {
  // In the order of their times; the first, once partly read, stays first.
  auto at = std::upper_bound(fOut.begin() + (fReadOffset > 0 ? 1 : 0), fOut.end(), due,
                             [](TClock::time_point d, const TOut& out) { return d < out.Due; });
  // upper_bound places the message after any with the same due time, so equal times keep the order
  // they were emitted in.
  fOut.insert(at, {due, std::move(bytes)});
}

// Sums the due messages from the front and stops at the first not yet due. The front's read offset
// comes off only when something is due: a 10-byte front with 4 read and a due 6-byte message
// behind it gives 12.
std::size_t TFakeProWidget::Readable(TClock::time_point now) const {
  std::size_t count = 0;
  for (const TOut& out : fOut) {
    if (out.Due > now) break;
    count += out.Bytes.size();
  }
  return count - (count > 0 ? fReadOffset : 0);
}

// Reads across messages up to `count`, from due ones only. A message read to its end is dropped
// and the offset starts again at 0, so a read may stop inside a message and the next read goes on
// from there.
TFakeProWidget::TBytes TFakeProWidget::Read(std::size_t count, TClock::time_point now) {
  TBytes bytes;
  while (bytes.size() < count && !fOut.empty() && fOut.front().Due <= now) {
    const TBytes& front = fOut.front().Bytes;
    const std::size_t take = std::min(count - bytes.size(), front.size() - fReadOffset);
    bytes.insert(bytes.end(), front.begin() + static_cast<long>(fReadOffset),
                 front.begin() + static_cast<long>(fReadOffset + take));
    fReadOffset += take;
    if (fReadOffset == front.size()) {
      fOut.pop_front();
      fReadOffset = 0;
    }
  }
  return bytes;
}

// widget	version=0x0204	no-answer-message=1	after-branch-answer=0
// after-branch-answer-us=0
//   wire-timing=0	turnaround-us=176
// 7FF0:0000002A	16	1	Dimmer one	never-mutes lose-every=3 ...
std::string FakeProWidgetText(const TFakeProWidget& widget) {
  std::ostringstream text;
  char version[8];
  std::snprintf(version, sizeof version, "%04X", widget.Firmware.Version);
  // The stream writes the flags as 0 or 1, which FromText compares with "1". The version is four
  // hex digits without a prefix, which stoul reads in base 16.
  text << "widget\tversion=" << version << "\tno-answer-message=" << widget.Firmware.NoAnswerMessage
       << "\tafter-branch-answer=" << widget.Firmware.MessageAfterBranchAnswer
       << "\tafter-branch-answer-us=" << widget.Firmware.AfterBranchAnswerDelay.count()
       << "\twire-timing=" << widget.WireTiming << "\tturnaround-us=" << widget.Turnaround.count()
       << "\n";
  for (const TRdmResponder& device : widget.Line.Devices) {
    char uid[16];
    // A UID is four hex digits, a colon and eight more, 13 characters in all, the shape FromText
    // checks.
    std::snprintf(uid, sizeof uid, "%04X:%08X", device.Manufacturer,
                  static_cast<unsigned>(device.Device));
    text << uid << '\t' << device.Footprint << '\t' << device.StartAddress << '\t'
         << device.DeviceLabel << '\t';
    const TRdmResponder::TFaults& faults = device.Faults;
    // Each fault is written behind a space, so the field starts with one. FromText splits on
    // spaces, and the empty name that gives matches no fault.
    if (faults.NeverMutes) text << " never-mutes";
    if (faults.AnswersEveryBranch) text << " answers-every-branch";
    if (faults.LoseEveryNth) text << " lose-every=" << faults.LoseEveryNth;
    if (faults.BadChecksum) text << " bad-checksum";
    if (faults.WrongTransaction) text << " wrong-transaction";
    if (faults.OtherUid) text << " other-uid";
    // The PID and the reason are written in decimal; stoul reads the PID and stops at the colon.
    if (faults.NackPid) text << " nack=" << *faults.NackPid << ':' << faults.NackReason;
    text << '\t' << device.ManufacturerLabel << '\t' << device.ModelDescription << '\t'
         << unsigned{device.Personality} << '/' << unsigned{device.PersonalityCount} << '\n';
  }
  return text.str();
}

namespace {

// Splits on the separator. Empty fields between separators are kept, a trailing separator gives no
// empty last field, and an empty line gives no fields.
std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  return fields;
}

}  // namespace

std::unique_ptr<TFakeProWidget> FakeProWidgetFromText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  // The first line must be "widget" and its settings. Unknown setting names are ignored, but a
  // setting without '=' rejects the whole text.
  if (!std::getline(lines, line)) return nullptr;
  std::vector<std::string> fields = Fields(line, '\t');
  if (fields.empty() || fields[0] != "widget") return nullptr;
  auto widget = std::make_unique<TFakeProWidget>();
  // A number that stoul or stol cannot read throws, and the whole text then gives no widget.
  try {
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const std::size_t equals = fields[i].find('=');
      if (equals == std::string::npos) return nullptr;
      const std::string name = fields[i].substr(0, equals);
      const std::string value = fields[i].substr(equals + 1);
      if (name == "version") {
        widget->Firmware.Version = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
      } else if (name == "no-answer-message") {
        widget->Firmware.NoAnswerMessage = value == "1";
      } else if (name == "after-branch-answer") {
        widget->Firmware.MessageAfterBranchAnswer = value == "1";
      } else if (name == "after-branch-answer-us") {
        widget->Firmware.AfterBranchAnswerDelay = TFakeProWidget::TMicroseconds(std::stol(value));
      } else if (name == "wire-timing") {
        widget->WireTiming = value == "1";
      } else if (name == "turnaround-us") {
        widget->Turnaround = TFakeProWidget::TMicroseconds(std::stol(value));
      }
    }
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      fields = Fields(line, '\t');
      // Fewer than four fields, or a UID not shaped as four digits, a colon and eight, rejects the
      // text.
      if (fields.size() < 4 || fields[0].size() != 13 || fields[0][4] != ':') return nullptr;
      TRdmResponder device(
          static_cast<std::uint16_t>(std::stoul(fields[0].substr(0, 4), nullptr, 16)),
          static_cast<std::uint32_t>(std::stoul(fields[0].substr(5), nullptr, 16)));
      device.Footprint = static_cast<std::uint16_t>(std::stoul(fields[1]));
      device.StartAddress = static_cast<std::uint16_t>(std::stoul(fields[2]));
      device.DeviceLabel = fields[3];
      // The faults field may be missing; it then splits into no names.
      for (const std::string& fault : Fields(fields.size() > 4 ? fields[4] : "", ' ')) {
        const std::size_t equals = fault.find('=');
        const std::string name = fault.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : fault.substr(equals + 1);
        TRdmResponder::TFaults& faults = device.Faults;
        if (name == "never-mutes") faults.NeverMutes = true;
        if (name == "answers-every-branch") faults.AnswersEveryBranch = true;
        // lose-every without a value makes stoul throw, which rejects the text.
        if (name == "lose-every") faults.LoseEveryNth = static_cast<unsigned>(std::stoul(value));
        if (name == "bad-checksum") faults.BadChecksum = true;
        if (name == "wrong-transaction") faults.WrongTransaction = true;
        if (name == "other-uid") faults.OtherUid = true;
        if (name == "nack") {
          faults.NackPid = static_cast<std::uint16_t>(std::stoul(value));
          // Without a colon, find gives npos, npos + 1 wraps to 0, and the reason is read from the
          // whole value, the same number as the PID.
          faults.NackReason =
              static_cast<std::uint16_t>(std::stoul(value.substr(value.find(':') + 1)));
        }
      }
      // What the device says of itself, when the line has it.
      if (fields.size() > 7) {
        device.ManufacturerLabel = fields[5];
        device.ModelDescription = fields[6];
        const std::size_t slash = fields[7].find('/');
        // Without a slash both numbers are read from the whole field, so the personality and the
        // count come out equal.
        device.Personality = static_cast<std::uint8_t>(std::stoul(fields[7].substr(0, slash)));
        device.PersonalityCount =
            static_cast<std::uint8_t>(std::stoul(fields[7].substr(slash + 1)));
      }
      widget->Line.Devices.push_back(std::move(device));
    }
  } catch (const std::exception&) {
    // Any parse failure gives no widget rather than a widget half set up.
    return nullptr;
  }
  return widget;
}
