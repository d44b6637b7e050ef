// SPDX-License-Identifier: MIT
// The discovery's binary search over the UID range, bounded against devices that misbehave.
#include "rdm/rdm_discovery.h"

#include <algorithm>

namespace {

// The search starts with every 48-bit value; devices never have the top one (a broadcast UID),
// but the halves of the whole range split evenly.
constexpr std::pair<TRdmUid, TRdmUid> WholeRange = {TRdmUid::FromValue(0),
                                                    TRdmUid::FromValue(0xFFFFFFFFFFFF)};

TRdmUid Next(TRdmUid uid) {
  return TRdmUid::FromValue(uid.Value() + 1);
}
TRdmUid Previous(TRdmUid uid) {
  return TRdmUid::FromValue(uid.Value() - 1);
}

std::vector<std::uint8_t> UidBytes(TRdmUid lower, TRdmUid upper) {
  std::vector<std::uint8_t> bytes;
  for (const TRdmUid uid : {lower, upper}) {
    for (int shift = 40; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(uid.Value() >> shift));
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> BuildRdmDiscoveryRequest(const TRdmDiscoveryStep& step,
                                                   TRdmUid controller,
                                                   std::uint8_t transactionNumber) {
  TRdmRequest request;
  request.Destination = RdmBroadcastUid;
  request.Source = controller;
  request.TransactionNumber = transactionNumber;
  request.CommandClass = TRdmCommandClass::Discovery;
  switch (step.Action) {
    case TRdmDiscoveryAction::UnMuteAll:
      request.Pid = RdmPidDiscUnMute;
      break;
    case TRdmDiscoveryAction::Branch:
      request.Pid = RdmPidDiscUniqueBranch;
      request.Data = UidBytes(step.Lower, step.Upper);
      break;
    case TRdmDiscoveryAction::Mute:
      request.Destination = step.Device;
      request.Pid = RdmPidDiscMute;
      break;
    case TRdmDiscoveryAction::Finished:
      return {};
  }
  // A discovery request is always within what the builder takes.
  return BuildRdmRequest(request).value_or(std::vector<std::uint8_t>{});
}

TRdmBranchAnswer RdmBranchAnswer(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {TRdmBranchAnswerKind::Silence, {}};
  const std::optional<TRdmUid> uid = ParseRdmDiscoveryAnswer(bytes);
  if (!uid) return {TRdmBranchAnswerKind::Collision, {}};
  return {TRdmBranchAnswerKind::Uid, *uid};
}

bool IsRdmMuteAnswer(std::span<const std::uint8_t> bytes, TRdmUid device, TRdmUid controller,
                     std::optional<std::uint8_t> transactionNumber) {
  const std::optional<TRdmResponse> answer = ParseRdmResponse(bytes);
  return answer && answer->Source == device && answer->Destination == controller &&
         (!transactionNumber || answer->TransactionNumber == *transactionNumber) &&
         answer->CommandClass == TRdmCommandClass::DiscoveryResponse &&
         answer->Pid == RdmPidDiscMute && answer->ResponseType == TRdmResponseType::Ack;
}

TRdmDiscovery::TRdmDiscovery() {
  fStep.Action = TRdmDiscoveryAction::UnMuteAll;
}

void TRdmDiscovery::UnMuteSent() {
  if (fStep.Action != TRdmDiscoveryAction::UnMuteAll) return;
  ++fRequests;
  fBranches.push_back(WholeRange);
  Advance();
}

void TRdmDiscovery::BranchAnswered(const TRdmBranchAnswer& answer) {
  if (fStep.Action != TRdmDiscoveryAction::Branch) return;
  ++fRequests;
  const TBranch branch = fBranches.back();
  if (branch == WholeRange) fFoundAtWholeRange = fFound.size();
  TRdmBranchAnswerKind kind = answer.Kind;
  // A device answers only a branch that holds its UID: any other UID is a garbled collision.
  if (kind == TRdmBranchAnswerKind::Uid &&
      (answer.Uid < branch.first || answer.Uid > branch.second))
    kind = TRdmBranchAnswerKind::Collision;

  switch (kind) {
    case TRdmBranchAnswerKind::Silence:
      fBranches.pop_back();
      fTries = 0;
      break;
    case TRdmBranchAnswerKind::Uid:
      fTries = 0;
      if (Known(answer.Uid)) {
        // Found before, so it does not stay muted: search the branch without it.
        fBranches.pop_back();
        SplitAround(branch, answer.Uid);
      } else {
        fMuting = true;
        fMuteUid = answer.Uid;
      }
      break;
    case TRdmBranchAnswerKind::Collision:
      if (branch.first != branch.second) {
        fBranches.pop_back();
        Split(branch);
        fTries = 0;
      } else if (++fTries >= SingleUidTries) {
        fBranches.pop_back();
        fTries = 0;
      }
      break;
  }
  Advance();
}

void TRdmDiscovery::MuteAnswered(bool answered) {
  if (fStep.Action != TRdmDiscoveryAction::Mute) return;
  ++fRequests;
  if (answered) {
    fFound.insert(std::upper_bound(fFound.begin(), fFound.end(), fMuteUid), fMuteUid);
    fMuting = false;
    fTries = 0;
  } else if (++fTries >= MuteTries) {
    // Perhaps no device at all (a collision that looked valid): the branch is asked again.
    fUnconfirmed.push_back(fMuteUid);
    fMuting = false;
    fTries = 0;
  }
  Advance();
}

std::string TRdmDiscovery::Text() const {
  std::string text = std::to_string(fFound.size()) + " found";
  if (fEnd == TRdmDiscoveryEnd::RequestLimit) {
    text +=
        "; stopped after " + std::to_string(fRequests) + " requests: a device answers every branch";
  }
  if (fEnd == TRdmDiscoveryEnd::DeviceLimit) {
    text += "; stopped at " + std::to_string(DeviceLimit) + " devices";
  }
  return text;
}

void TRdmDiscovery::Advance() {
  // A device whose answer was lost on its own branch took that for silence: once more over the
  // whole range finds it, unless nothing was found since the whole range was last asked.
  if (!fMuting && fBranches.empty() && fFound.size() > fFoundAtWholeRange)
    fBranches.push_back(WholeRange);
  if (!fMuting && fBranches.empty()) {
    fEnd = TRdmDiscoveryEnd::Complete;
    fStep = {TRdmDiscoveryAction::Finished, {}, {}, {}};
  } else if (fRequests >= RequestLimit()) {
    fEnd = TRdmDiscoveryEnd::RequestLimit;
    fStep = {TRdmDiscoveryAction::Finished, {}, {}, {}};
  } else if (!fMuting && fFound.size() >= DeviceLimit) {
    fEnd = TRdmDiscoveryEnd::DeviceLimit;
    fStep = {TRdmDiscoveryAction::Finished, {}, {}, {}};
  } else if (fMuting) {
    fStep = {TRdmDiscoveryAction::Mute, {}, {}, fMuteUid};
  } else {
    fStep = {TRdmDiscoveryAction::Branch, fBranches.back().first, fBranches.back().second, {}};
  }
}

bool TRdmDiscovery::Known(TRdmUid uid) const {
  return std::binary_search(fFound.begin(), fFound.end(), uid) ||
         std::find(fUnconfirmed.begin(), fUnconfirmed.end(), uid) != fUnconfirmed.end();
}

// The halves, the lower one asked first.
void TRdmDiscovery::Split(TBranch branch) {
  const std::uint64_t lower = branch.first.Value();
  const TRdmUid middle = TRdmUid::FromValue(lower + (branch.second.Value() - lower) / 2);
  fBranches.push_back({Next(middle), branch.second});
  fBranches.push_back({branch.first, middle});
}

void TRdmDiscovery::SplitAround(TBranch branch, TRdmUid uid) {
  if (uid < branch.second) fBranches.push_back({Next(uid), branch.second});
  if (branch.first < uid) fBranches.push_back({branch.first, Previous(uid)});
}
