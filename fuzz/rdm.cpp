// SPDX-License-Identifier: MIT
// Fuzz target: RDM answers, whatever a widget's line or an Art-Net node sends. The whole input is
// first read by each parser alone; then it plays what a port hears, one piece for each request
// the RDM window's logic sends (or each time it asks the nodes for their tables), while the
// logic discovers, reads each device's row, sets a start address, turns Identify on and runs
// Address in a Row.
// Input: byte 0 picks the widget (even) or Art-Net (odd); then pieces of [kind][length][bytes]:
// kind 0 an answer of those bytes, 1 the widget's word that nothing answered, 2 a node's table
// (4 bytes of node address, then 6 bytes for each UID), 3 nothing at all.
// Checked: parsed answers keep within their lengths; no SET goes to a broadcast UID; over Art-Net
// no request goes to a node that listed no device; every request is a well-formed RDM request
// from Kelvane; and whatever comes, the logic ends within a bounded time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "main/tfm_rdm.h"
#include "rdm/rdm_packets.h"
#include "tests/main/rdm_fakes.h"

namespace {

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
// Each turn of the clock moves time on by this much; the logic ends long before the limit.
constexpr long long TurnMs = 100;
constexpr int MaxTurns = 400000;

// A checksum over every byte before it, as E1.20 counts it.
bool WellFormedRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 26 || bytes[0] != 0xCC || bytes[1] != 0x01) return false;
  if (bytes[2] != bytes.size() - 2 || bytes[23] != bytes.size() - 26) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) sum += bytes[i];
  return (sum & 0xFFFF) == (bytes[bytes.size() - 2] << 8 | bytes.back());
}

TRdmUid UidAt(std::span<const std::uint8_t> bytes) {
  return {static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]),
          static_cast<std::uint32_t>(bytes[2]) << 24 | bytes[3] << 16 | bytes[4] << 8 | bytes[5]};
}

// A port that hears what the input says, one piece for each request.
class TPlayedPort final : public IRdmPort {
 public:
  TPlayedPort(bool artNet, std::span<const std::uint8_t> pieces)
      : fArtNet(artNet), fPieces(pieces) {}

  bool ListsDevices() const override { return fArtNet; }
  bool Send(std::span<const std::uint8_t> request, bool, std::uint32_t node) override {
    Require(WellFormedRequest(request), "every request is a well-formed RDM request");
    Require(UidAt(request.subspan(9)) == Controller, "every request comes from Kelvane's UID");
    const bool set = request[20] == 0x30;
    Require(!set || !UidAt(request.subspan(3)).IsBroadcast(), "no SET to a broadcast UID");
    if (fArtNet) Require(fNodes.count(node) > 0, "requests go only to nodes that listed devices");
    Play();
    return true;
  }
  void AskForTables(bool) override { Play(); }
  std::vector<TRdmHeard> Collect() override { return std::exchange(fHeard, {}); }

 private:
  void Play() {
    if (fPieces.size() < 2) return;
    const std::uint8_t kind = fPieces[0] % 4;
    const std::size_t length = std::min<std::size_t>(fPieces[1], fPieces.size() - 2);
    const std::span<const std::uint8_t> bytes = fPieces.subspan(2, length);
    fPieces = fPieces.subspan(2 + length);
    TRdmHeard heard;
    switch (kind) {
      case 0:
        heard.Kind = TRdmHeard::TKind::Answer;
        heard.Bytes.assign(bytes.begin(), bytes.end());
        break;
      case 1:
        heard.Kind = TRdmHeard::TKind::NoAnswer;
        break;
      case 2: {
        if (bytes.size() < 4) return;
        heard.Kind = TRdmHeard::TKind::Table;
        heard.Node =
            static_cast<std::uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        for (std::size_t at = 4; at + 6 <= bytes.size(); at += 6) {
          heard.Uids.push_back(UidAt(bytes.subspan(at)));
        }
        fNodes.insert(heard.Node);
        break;
      }
      default:
        return;
    }
    fHeard.push_back(std::move(heard));
  }

  bool fArtNet;
  std::span<const std::uint8_t> fPieces;
  std::vector<TRdmHeard> fHeard;
  std::set<std::uint32_t> fNodes;
};

class TIdleTimer final : public IFrameTimer {
 public:
  bool Enabled() const override { return fEnabled; }
  void SetEnabled(bool enabled) override { fEnabled = enabled; }
  void SetInterval(int) override {}

 private:
  bool fEnabled = false;
};

void Parsers(std::span<const std::uint8_t> bytes) {
  if (const auto response = ParseRdmResponse(bytes)) {
    Require(response->Data.size() <= RdmMaxParameterData, "an answer's data is at most 231 bytes");
    Require(bytes.size() == RdmHeaderSize + response->Data.size() + RdmChecksumSize,
            "an answer is exactly its length");
  }
  if (const auto uid = ParseRdmDiscoveryAnswer(bytes)) {
    Require(!uid->IsBroadcast(), "a discovery answer names one device");
  }
  if (ParseRdmDeviceInfo(bytes)) Require(bytes.size() == RdmDeviceInfoSize, "DEVICE_INFO is 19");
  if (const auto label = ParseRdmLabel(bytes)) {
    Require(label->size() <= RdmLabelMaxSize, "a label is at most 32 bytes");
    for (const char c : *label) Require(c >= 0x20 && c < 0x7F, "a label shows printable ASCII");
  }
}

// Turns of the clock until what runs has ended.
void Settle(TfmRdm& form, long long& now) {
  int turns = 0;
  while (form.Busy() && turns++ < MaxTurns) {
    now += TurnMs;
    form.RdmTimerTimer();
  }
  Require(!form.Busy(), "the logic ends within a bounded time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  Parsers(input);
  if (input.empty()) return 0;

  TFakeRdmControls controls;
  TIdleTimer timer;
  TPlayedPort port(input[0] % 2 == 1, input.subspan(1));
  TFakeRdmOutput output;
  output.Port = &port;
  long long now = 0;
  TfmRdm form(
      controls, timer, output, [&now] { return now; }, Controller);
  form.FormShow();
  form.btDiscoverClick();
  Settle(form, now);
  Require(controls.Rows.size() == form.Devices().Rows().size(), "a row for each device");
  if (controls.Rows.empty()) return 0;

  controls.Selected = 0;
  form.lvDevicesChange();
  controls.Start = 500;
  form.btSetClick();
  Settle(form, now);
  controls.Identify = true;
  form.btIdentifyClick();
  Settle(form, now);
  controls.Start = 1;
  form.btAddressInARowClick();
  Settle(form, now);
  for (const TRdmDevice& device : form.Devices().Rows()) {
    if (device.StartAddress) {
      Require(*device.StartAddress >= 1 && *device.StartAddress <= 512,
              "a start address shown is 1-512");
    }
  }
  form.FormClose();
  return 0;
}
