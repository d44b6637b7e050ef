// SPDX-License-Identifier: MIT
// RDM discovery as a state machine without clock or I/O: it says which request goes out next
// and is told what came back, until every device on the line is found and muted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rdm/rdm_packets.h"

enum class TRdmDiscoveryAction {
  UnMuteAll,  // DISC_UN_MUTE to every device; nothing answers
  Branch,     // DISC_UNIQUE_BRANCH of Lower..Upper
  Mute,       // DISC_MUTE to Device
  Finished,
};

struct TRdmDiscoveryStep {
  TRdmDiscoveryAction Action = TRdmDiscoveryAction::UnMuteAll;
  TRdmUid Lower;
  TRdmUid Upper;
  TRdmUid Device;
};

// The request of a step from the controller, from the start code; nothing for Finished.
std::vector<std::uint8_t> BuildRdmDiscoveryRequest(const TRdmDiscoveryStep& step,
                                                   TRdmUid controller,
                                                   std::uint8_t transactionNumber);

enum class TRdmBranchAnswerKind { Silence, Collision, Uid };

struct TRdmBranchAnswer {
  TRdmBranchAnswerKind Kind = TRdmBranchAnswerKind::Silence;
  TRdmUid Uid;
};
// What the bytes heard after a branch say: nothing, a collision (or noise), or one UID.
TRdmBranchAnswer RdmBranchAnswer(std::span<const std::uint8_t> bytes);

// Whether the bytes are the device's answer to the controller's DISC_MUTE (to the one with that
// transaction number, when it is given).
bool IsRdmMuteAnswer(std::span<const std::uint8_t> bytes, TRdmUid device, TRdmUid controller,
                     std::optional<std::uint8_t> transactionNumber = std::nullopt);

enum class TRdmDiscoveryEnd {
  Running,
  Complete,      // every branch answered silence
  RequestLimit,  // something answered every branch
  DeviceLimit,   // as many devices as a table holds: something makes up UIDs
};

class TRdmDiscovery {
 public:
  // A DISC_MUTE without answer is sent this many times in all; a collision on a branch of one
  // UID is asked this many times before that UID is let go.
  static constexpr int MuteTries = 3;
  static constexpr int SingleUidTries = 3;
  // Discovery stops after this many requests, and this many more for each device found: a line
  // of devices needs far fewer (the tests measure it), while noise or a device that answers
  // every branch would split the 48-bit range forever.
  static constexpr std::size_t BaseRequestLimit = 500;
  static constexpr std::size_t RequestsPerDevice = 100;
  // And after this many devices, whatever the requests: a responder that answers each branch
  // with a new UID and mutes would otherwise keep raising the limit above.
  static constexpr std::size_t DeviceLimit = 1024;

  TRdmDiscovery();

  // What to send now.
  const TRdmDiscoveryStep& Step() const { return fStep; }
  // The outcome of the step, each for its own action (others are ignored).
  void UnMuteSent();
  void BranchAnswered(const TRdmBranchAnswer& answer);
  void MuteAnswered(bool answered);

  // The devices found and muted, by UID.
  const std::vector<TRdmUid>& Found() const { return fFound; }
  std::size_t Requests() const { return fRequests; }
  std::size_t RequestLimit() const { return BaseRequestLimit + RequestsPerDevice * fFound.size(); }
  bool Finished() const { return fStep.Action == TRdmDiscoveryAction::Finished; }
  TRdmDiscoveryEnd End() const { return fEnd; }
  // "3 found", and why it stopped when it stopped early.
  std::string Text() const;

 private:
  using TBranch = std::pair<TRdmUid, TRdmUid>;

  void Advance();
  bool Known(TRdmUid uid) const;
  void Split(TBranch branch);
  void SplitAround(TBranch branch, TRdmUid uid);

  TRdmDiscoveryStep fStep;
  // The branches still to ask, the next at the back.
  std::vector<TBranch> fBranches;
  std::vector<TRdmUid> fFound;
  // Answered a branch but never its mute.
  std::vector<TRdmUid> fUnconfirmed;
  // How many were found when the whole range was last asked.
  std::size_t fFoundAtWholeRange = 0;
  bool fMuting = false;
  TRdmUid fMuteUid;
  int fTries = 0;
  std::size_t fRequests = 0;
  TRdmDiscoveryEnd fEnd = TRdmDiscoveryEnd::Running;
};
