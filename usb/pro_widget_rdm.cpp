// SPDX-License-Identifier: MIT
// RDM through the open DMX Pro widget.
#include "usb/pro_widget_rdm.h"

#include <algorithm>
#include <array>
#include <utility>

#include "usb/pro_message.h"

namespace {

// The parameters asked for with no user configuration bytes.
constexpr std::array<std::uint8_t, 2> ParametersRequest = {0x00, 0x00};
// The firmware version's high byte of the widget's RDM firmware.
constexpr std::uint16_t RdmFirmware = 2;

TRdmHeard Heard(TRdmHeard::TKind kind, std::vector<std::uint8_t> bytes = {}) {
  TRdmHeard heard;
  heard.Kind = kind;
  heard.Bytes = std::move(bytes);
  return heard;
}

}  // namespace

std::vector<TProWidgetMessage> TProMessageReader::Take(std::span<const std::uint8_t> bytes,
                                                       TClock::time_point now) {
  fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
  fTimes.insert(fTimes.end(), bytes.size(), now);
  std::vector<TProWidgetMessage> messages;
  std::size_t at = 0;
  while (true) {
    const auto start = std::find(fBytes.begin() + static_cast<std::ptrdiff_t>(at), fBytes.end(),
                                 ProStartOfMessage);
    const auto i = static_cast<std::size_t>(start - fBytes.begin());
    at = i;
    if (i == fBytes.size()) break;
    const std::size_t left = fBytes.size() - i;
    const bool stale = now - fTimes[i] >= MessageTime;
    if (left < ProHeaderSize) {
      if (!stale) break;
      ++at;
      continue;
    }
    const std::size_t length = fBytes[i + 2] | fBytes[i + 3] << 8;
    if (length > ProMaxPayload) {
      ++at;
      continue;
    }
    if (left < ProHeaderSize + length + 1) {
      if (!stale) break;
      ++at;
      continue;
    }
    if (fBytes[i + ProHeaderSize + length] != ProEndOfMessage) {
      ++at;
      continue;
    }
    const auto data = fBytes.begin() + static_cast<std::ptrdiff_t>(i + ProHeaderSize);
    messages.push_back({fBytes[i + 1], {data, data + static_cast<std::ptrdiff_t>(length)}});
    at = i + ProHeaderSize + length + 1;
  }
  fBytes.erase(fBytes.begin(), fBytes.begin() + static_cast<std::ptrdiff_t>(at));
  fTimes.erase(fTimes.begin(), fTimes.begin() + static_cast<std::ptrdiff_t>(at));
  return messages;
}

void TProMessageReader::Clear() {
  fBytes.clear();
  fTimes.clear();
}

TProWidgetRdmPort::TProWidgetRdmPort(TD2XXAccess& access, TNow now)
    : fAccess(access), fNow(std::move(now)), fOpens(access.Opens()) {}

bool TProWidgetRdmPort::DropRequests() {
  const bool out = fReplyDue || fHeld.has_value();
  fReplyDue = false;
  fStrayDue = false;
  fLearning = false;
  fHeld.reset();
  return out;
}

bool TProWidgetRdmPort::Sync() {
  if (fOpens == fAccess.Opens()) return false;
  fOpens = fAccess.Opens();
  fReader.Clear();
  fAskedParameters = false;
  fParametersOwed = 0;
  fFirmware.reset();
  fHabit = TNoAnswerHabit::Unknown;
  return DropRequests();
}

void TProWidgetRdmPort::AskParameters() {
  if (fAccess.SendProMessage(ProLabelParameters, ParametersRequest)) ++fParametersOwed;
}

bool TProWidgetRdmPort::Write(std::span<const std::uint8_t> request, bool branch,
                              TClock::time_point now) {
  if (!fAccess.SendProMessage(branch ? ProLabelRdmBranch : ProLabelRdmRequest, request)) {
    return false;
  }
  fReplyDue = true;
  fSentAt = now;
  fSentBranch = branch;
  return true;
}

bool TProWidgetRdmPort::Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t) {
  Sync();
  if (!fAccess.ProOpen() || request.empty() || request.size() > ProMaxPayload) return false;
  if (!fAskedParameters) {
    fAskedParameters = true;
    AskParameters();
  }
  const TClock::time_point now = fNow();
  // A request given up on has no more claim to the widget's word once it is overdue.
  if (fReplyDue && now - fSentAt >= ReplyTime) fReplyDue = false;
  Expire(now);
  // A request that waits is given up for this one, which takes its place or goes out now.
  if (Busy()) {
    fHeld.emplace(request.begin(), request.end());
    fHeldBranch = branch;
    return fAccess.ProOpen();
  }
  fHeld.reset();
  return Write(request, branch, now);
}

void TProWidgetRdmPort::Expire(TClock::time_point now) {
  if (fStrayDue && now >= fStrayUntil) {
    fStrayDue = false;
    // Neither a label 12 nor the parameters came back: the widget says nothing after an answer.
    if (fLearning) fHabit = TNoAnswerHabit::OnlyForNoAnswer;
    fLearning = false;
  }
  if (fHeld && fReplyDue && now - fSentAt >= ReplyTime) fReplyDue = false;
}

void TProWidgetRdmPort::AfterBranchAnswer(TClock::time_point now) {
  switch (fHabit) {
    case TNoAnswerHabit::Unknown:
      // The widget does one thing at a time: a label 12 that follows the answer comes before the
      // answer to what is asked after it.
      AskParameters();
      fLearning = true;
      fStrayDue = true;
      fStrayUntil = now + ReplyTime;
      break;
    case TNoAnswerHabit::AlsoAfterBranchAnswers:
      fStrayDue = true;
      fStrayUntil = now + ReplyTime;
      break;
    case TNoAnswerHabit::OnlyForNoAnswer:
      break;
  }
}

void TProWidgetRdmPort::Take(const TProWidgetMessage& message, TClock::time_point now,
                             std::vector<TRdmHeard>& heard) {
  switch (message.Label) {
    case ProLabelReceived:
      // A status byte comes first: bit 0 the widget's queue overflowed, bit 1 a byte was overrun.
      // The bytes go to the logic whatever it says: after a branch, garbled bytes still tell that
      // something answered; an answer's own checksum tells the rest.
      if (message.Data.empty() || !fReplyDue) return;
      fReplyDue = false;
      if (!fHeld) {
        heard.push_back(
            Heard(TRdmHeard::TKind::Answer, {message.Data.begin() + 1, message.Data.end()}));
      }
      if (fSentBranch) AfterBranchAnswer(now);
      return;
    case ProLabelRdmNoAnswer:
      if (!message.Data.empty()) return;
      if (fStrayDue) {
        fStrayDue = false;
        if (fLearning) fHabit = TNoAnswerHabit::AlsoAfterBranchAnswers;
        fLearning = false;
        return;
      }
      if (!fReplyDue) return;
      fReplyDue = false;
      if (!fHeld) heard.push_back(Heard(TRdmHeard::TKind::NoAnswer));
      return;
    case ProLabelParameters:
      if (fParametersOwed == 0) return;
      --fParametersOwed;
      if (message.Data.size() >= 2) {
        fFirmware = static_cast<std::uint16_t>(message.Data[0] | message.Data[1] << 8);
      }
      // The parameters asked behind a branch's answer came before any label 12.
      if (fLearning && fParametersOwed == 0) {
        fLearning = false;
        fStrayDue = false;
        fHabit = TNoAnswerHabit::OnlyForNoAnswer;
      }
      return;
    default:
      return;
  }
}

std::vector<TRdmHeard> TProWidgetRdmPort::Collect() {
  std::vector<TRdmHeard> heard;
  const bool wasOut = Sync();
  std::vector<std::uint8_t> bytes;
  if (!fAccess.ProOpen() || !fAccess.ReadQueued(bytes, MostRead)) {
    // Unplugged or closed: nothing will answer, and the logic need not wait to learn it.
    if (DropRequests() || wasOut) heard.push_back(Heard(TRdmHeard::TKind::NoAnswer));
    return heard;
  }
  if (wasOut) heard.push_back(Heard(TRdmHeard::TKind::NoAnswer));
  if (!fAskedParameters) {
    fAskedParameters = true;
    AskParameters();
  }
  const TClock::time_point now = fNow();
  for (const TProWidgetMessage& message : fReader.Take(bytes, now)) Take(message, now, heard);
  Expire(now);
  if (fHeld && !Busy()) {
    const std::vector<std::uint8_t> request = std::move(*fHeld);
    fHeld.reset();
    if (!Write(request, fHeldBranch, now)) heard.push_back(Heard(TRdmHeard::TKind::NoAnswer));
  }
  return heard;
}

void TProWidgetRdmPort::OutputClosing() {
  if (!fHeld) return;
  const std::vector<std::uint8_t> request = std::move(*fHeld);
  fHeld.reset();
  Write(request, fHeldBranch, fNow());
}

std::string TProWidgetRdmPort::Unavailable() const {
  if (fOpens != fAccess.Opens() || !fFirmware || *fFirmware >> 8 == RdmFirmware) return "";
  return "This DMX Pro widget's firmware (version " + std::to_string(*fFirmware >> 8) + "." +
         std::to_string(*fFirmware & 0xFF) +
         ") has no RDM: RDM needs the widget's RDM firmware (version 2.x).";
}
