// SPDX-License-Identifier: MIT
// The RDM window's logic; every handler runs on the user-interface thread, one at a time.
#include "main/tfm_rdm.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "main/network_destination.h"

namespace {

constexpr const char* Ready = "Ready: Discover finds the RDM devices on the output.";

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A device whose start address can be set: it takes slots, and no more than a universe has.
bool Addressable(const TRdmDevice* device) {
  return device && device->Footprint.value_or(0) > 0 && *device->Footprint <= 512;
}

}  // namespace

TfmRdm::TfmRdm(IRdmControls& controls, IFrameTimer& timer, IRdmOutput& output,
               std::function<long long()> nowMs, TRdmUid controller)
    : fControls(controls),
      fTimer(timer),
      fOutput(output),
      fNowMs(std::move(nowMs)),
      fController(controller) {}

// --- the window and the output ---

void TfmRdm::FormShow() {
  RdmOutputChanged();
}

// Closing the window turns Identify off and ends what runs; the devices stay listed for the
// next time it is shown while the output runs.
void TfmRdm::FormClose() {
  if (Busy()) Stop("Stopped: the window was closed.");
  // A port that still waits for its word on the request before holds the last one until it is
  // read again: the clock reads it a little longer, so that it goes out.
  if (IdentifyOffNow()) Await(TAwait::Flush, FlushMs);
}

// The last request an ending output takes: Identify off, unanswered.
void TfmRdm::RdmOutputEnding() {
  if (Busy()) Stop("");
  IdentifyOffNow();
}

// Another output, or none: what was found belongs to the port it was found on.
void TfmRdm::RdmOutputChanged() {
  IRdmPort* port = fOutput.RdmPort();
  const bool wasBusy = Busy();
  if (wasBusy) Stop("");
  if (port != fPort) {
    fPort = port;
    fDevices.Clear();
    fIdentified.reset();
    fControls.SetIdentifyChecked(false);
    fControls.ShowNodeColumn(fPort && fPort->ListsDevices());
    ShowRows();
  }
  if (!fPort || !fOutput.RdmUnavailable().empty()) {
    ShowState(fOutput.RdmUnavailable());
  } else if (wasBusy || fState.empty() || fDevices.Rows().empty()) {
    ShowState(wasBusy ? "Stopped: the output changed." : Ready);
  }
  UpdateControls();
}

void TfmRdm::ShowState(const std::string& state) {
  fState = state;
  fControls.SetCaption(TRdmCaptioned::laState, state);
}

void TfmRdm::UpdateControls() {
  const bool port = fPort != nullptr;
  const bool idle = !Busy();
  const TRdmDevice* selected = SelectedDevice();
  const bool addressable = Addressable(selected);
  fControls.SetEnabled(TRdmControl::lvDevices, port);
  fControls.SetEnabled(TRdmControl::btDiscover, port);
  fControls.SetCaption(TRdmCaptioned::btDiscover, idle ? "&Discover" : "S&top");
  fControls.SetEnabled(TRdmControl::btIdentify, port && idle && selected);
  // The field is also where Address in a Row starts.
  fControls.SetEnabled(TRdmControl::edStartAddress,
                       port && idle && (addressable || !fDevices.Rows().empty()));
  fControls.SetEnabled(TRdmControl::btSet, port && idle && addressable);
  fControls.SetEnabled(TRdmControl::btAddressInARow, port && idle && !fDevices.Rows().empty());
}

// The rows again, the selection kept on its device.
void TfmRdm::ShowRows() {
  const TRdmDevice* selected = SelectedDevice();
  const std::optional<TRdmUid> keep =
      selected ? std::optional<TRdmUid>(selected->Uid) : std::nullopt;
  std::vector<std::vector<std::string>> rows;
  int select = -1;
  for (const TRdmDevice& device : fDevices.Rows()) {
    if (keep && device.Uid == *keep) select = static_cast<int>(rows.size());
    std::string start;
    if (device.Footprint == 0) {
      start = "none";
    } else if (device.StartAddress) {
      start = std::to_string(*device.StartAddress);
    }
    std::vector<std::string> row = {
        device.Uid.Text(),
        device.ManufacturerLabel,
        device.ModelDescription,
        device.DeviceLabel,
        device.Footprint ? std::to_string(*device.Footprint) : "",
        start,
        device.PersonalityCount > 0
            ? std::to_string(device.Personality) + " of " + std::to_string(device.PersonalityCount)
            : ""};
    if (fPort && fPort->ListsDevices()) row.push_back(device.Where ? IPv4Text(*device.Where) : "");
    rows.push_back(std::move(row));
  }
  fControls.SetRows(rows);
  if (select >= 0) fControls.SelectRow(select);
  // The selected device's footprint may have come with these rows.
  ShowStartRange();
}

// 1 to 513 minus the selected device's footprint; with none that can be set, 1 to 512, where
// Address in a Row may start.
void TfmRdm::ShowStartRange() {
  const TRdmDevice* device = SelectedDevice();
  fControls.SetStartAddressMaximum(Addressable(device) ? 513 - *device->Footprint : 512);
}

const TRdmDevice* TfmRdm::SelectedDevice() const {
  const int row = fControls.SelectedRow();
  const auto& rows = fDevices.Rows();
  return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(row)]
                                                         : nullptr;
}

std::optional<std::uint32_t> TfmRdm::NodeOf(TRdmUid uid) const {
  const TRdmDevice* device = fDevices.Find(uid);
  return device ? device->Where : std::nullopt;
}

std::string TfmRdm::Elapsed() const {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(fNowMs() - fStartedAt) / 1000.0);
  return text;
}

// --- what runs ---

// Every activity starts with nothing left over from the one before: what the port heard since
// belongs to no request of this one.
void TfmRdm::Begin(TActivity activity) {
  fActivity = activity;
  fStartedAt = fNowMs();
  if (fPort) fPort->Collect();
  UpdateControls();
}

void TfmRdm::End(const std::string& state) {
  fActivity = TActivity::None;
  fAwait = TAwait::Nothing;
  fTimer.SetEnabled(false);
  ShowState(state);
  UpdateControls();
  // Identify stays on only for the selected device.
  const TRdmDevice* selected = SelectedDevice();
  if (fIdentified && (!selected || selected->Uid != *fIdentified)) {
    const TRdmUid uid = *fIdentified;
    // The button speaks of the selected device, which is not identifying.
    fControls.SetIdentifyChecked(false);
    Begin(TActivity::Identify);
    Enqueue(uid, TRdmCommandClass::Set, RdmPidIdentifyDevice, RdmIdentifyData(false),
            [this, uid](const TRdmOutcome& outcome) {
              fIdentified.reset();
              End(uid.Text() + (outcome.Kind == TRdmOutcomeKind::Data
                                    ? ": identify off"
                                    : ": identify not turned off: " + outcome.Text));
            });
    RunJobs();
  }
}

void TfmRdm::Stop(const std::string& state) {
  fJobs.clear();
  fAfterJobs = nullptr;
  fTransaction.reset();
  fDiscovery.reset();
  fActivity = TActivity::None;
  fAwait = TAwait::Nothing;
  fTimer.SetEnabled(false);
  if (!state.empty()) ShowState(state);
  UpdateControls();
}

void TfmRdm::Await(TAwait what, long long forMs) {
  fAwait = what;
  fDeadline = fNowMs() + forMs;
  fTimer.SetInterval(PollIntervalMs);
  fTimer.SetEnabled(true);
}

// Reads what the port heard; what came before the last request went out answers none of it.
void TfmRdm::RdmTimerTimer() {
  if (!fPort || fAwait == TAwait::Nothing) {
    fTimer.SetEnabled(false);
    return;
  }
  const unsigned sentBefore = fSent;
  for (const TRdmHeard& heard : fPort->Collect()) {
    if (fSent != sentBefore || fAwait == TAwait::Nothing) break;
    switch (fAwait) {
      case TAwait::DiscoveryAnswer:
        if (heard.Kind == TRdmHeard::TKind::Answer) TakeDiscoveryAnswer(&heard.Bytes);
        if (heard.Kind == TRdmHeard::TKind::NoAnswer) TakeDiscoveryAnswer(nullptr);
        break;
      case TAwait::Tables:
        if (heard.Kind == TRdmHeard::TKind::Table) TakeTable(heard.Node, heard.Uids);
        break;
      case TAwait::Answer:
        if (heard.Kind == TRdmHeard::TKind::Answer && fTransaction->Answer(heard.Bytes)) {
          AdvanceTransaction();
        } else if (heard.Kind == TRdmHeard::TKind::NoAnswer) {
          fTransaction->TimedOut();
          AdvanceTransaction();
        }
        break;
      case TAwait::DeviceTime:
      case TAwait::Flush:
      case TAwait::Nothing:
        break;
    }
  }
  if (fAwait != TAwait::Nothing && fSent == sentBefore && fNowMs() >= fDeadline) {
    switch (fAwait) {
      case TAwait::DiscoveryAnswer:
        TakeDiscoveryAnswer(nullptr);
        break;
      case TAwait::Tables:
        fAwait = TAwait::Nothing;
        QueryDevices();
        break;
      case TAwait::Answer:
        fTransaction->TimedOut();
        AdvanceTransaction();
        break;
      case TAwait::DeviceTime:
        fTransaction->WaitOver();
        AdvanceTransaction();
        break;
      case TAwait::Flush:
        fAwait = TAwait::Nothing;
        break;
      case TAwait::Nothing:
        break;
    }
  }
  if (fAwait == TAwait::Nothing) fTimer.SetEnabled(false);
}

// --- Discover ---

void TfmRdm::btDiscoverClick() {
  if (Busy()) {
    const std::size_t found = fDevices.Rows().size();
    Stop("Stopped: " + Plural(found, "device", "devices") + " found.");
    return;
  }
  if (!fPort) return;
  const bool identified = fIdentified.has_value();
  Begin(TActivity::Discover);
  const auto discover = [this] {
    fDevices.Clear();
    fSilent.clear();
    fUnreadable.clear();
    fNotAsked.clear();
    ShowRows();
    ShowState("Discovering...");
    UpdateControls();
    if (fPort->ListsDevices()) {
      fPort->AskForTables(true);
      ++fSent;
      // A node discovers its line anew after the flush and may list nothing until it is done:
      // the wait is the longest one until a table lists a device.
      fTablesUntil = fNowMs() + TablesLongestMs;
      Await(TAwait::Tables, TablesLongestMs);
    } else {
      fDiscovery.emplace();
      StepDiscovery();
    }
  };
  if (!identified) {
    discover();
    return;
  }
  // Identify goes off before the devices are muted and asked anew.
  const TRdmUid uid = *fIdentified;
  Enqueue(uid, TRdmCommandClass::Set, RdmPidIdentifyDevice, RdmIdentifyData(false),
          [this, discover](const TRdmOutcome&) {
            fIdentified.reset();
            fControls.SetIdentifyChecked(false);
            discover();
          });
  RunJobs();
}

void TfmRdm::StepDiscovery() {
  const TRdmDiscoveryStep& step = fDiscovery->Step();
  if (step.Action == TRdmDiscoveryAction::Finished) {
    DiscoveryFound();
    return;
  }
  fDiscoveryTransaction = fTransactionCounter++;
  const std::vector<std::uint8_t> request =
      BuildRdmDiscoveryRequest(step, fController, fDiscoveryTransaction);
  ++fSent;
  if (!fPort->Send(request, step.Action == TRdmDiscoveryAction::Branch, 0)) {
    Stop("Discovery stopped: the widget did not take the request.");
    return;
  }
  Await(TAwait::DiscoveryAnswer, DiscoveryTimeoutMs);
}

// What came back to the discovery request that is out; none for silence or the widget's word
// that nothing answered.
void TfmRdm::TakeDiscoveryAnswer(const std::vector<std::uint8_t>* bytes) {
  fAwait = TAwait::Nothing;
  const TRdmDiscoveryStep step = fDiscovery->Step();
  const std::size_t found = fDiscovery->Found().size();
  switch (step.Action) {
    case TRdmDiscoveryAction::UnMuteAll:
      fDiscovery->UnMuteSent();
      break;
    case TRdmDiscoveryAction::Branch:
      fDiscovery->BranchAnswered(bytes ? RdmBranchAnswer(*bytes) : TRdmBranchAnswer{});
      break;
    case TRdmDiscoveryAction::Mute:
      fDiscovery->MuteAnswered(
          bytes && IsRdmMuteAnswer(*bytes, step.Device, fController, fDiscoveryTransaction));
      break;
    case TRdmDiscoveryAction::Finished:
      break;
  }
  if (fDiscovery->Found().size() != found) {
    for (const TRdmUid uid : fDiscovery->Found()) fDevices.Add(uid);
    ShowRows();
    ShowState("Discovering... " + fDiscovery->Text());
    UpdateControls();
  }
  StepDiscovery();
}

void TfmRdm::TakeTable(std::uint32_t node, const std::vector<TRdmUid>& uids) {
  const std::size_t before = fDevices.Rows().size();
  for (const TRdmUid uid : uids) fDevices.Add(uid, node);
  if (fDevices.Rows().size() != before) {
    ShowRows();
    ShowState("Discovering... " + std::to_string(fDevices.Rows().size()) + " found");
    UpdateControls();
  }
  if (!fDevices.Rows().empty()) fDeadline = std::min(fNowMs() + TablesQuietMs, fTablesUntil);
}

void TfmRdm::DiscoveryFound() {
  fDiscoveryEnd.clear();
  if (fDiscovery->End() == TRdmDiscoveryEnd::RequestLimit) {
    fDiscoveryEnd = "; stopped after " + std::to_string(fDiscovery->Requests()) +
                    " requests: a device answers every branch";
  } else if (fDiscovery->End() == TRdmDiscoveryEnd::DeviceLimit) {
    fDiscoveryEnd = "; stopped at " + std::to_string(TRdmDiscovery::DeviceLimit) + " devices";
  }
  fDiscovery.reset();
  QueryDevices();
}

// What each device found is: DEVICE_INFO, then its three labels.
void TfmRdm::QueryDevices() {
  std::vector<TRdmUid> uids;
  for (const TRdmDevice& device : fDevices.Rows()) uids.push_back(device.Uid);
  for (const TRdmUid uid : uids) {
    for (const std::uint16_t pid : {RdmPidDeviceInfo, RdmPidManufacturerLabel,
                                    RdmPidDeviceModelDescription, RdmPidDeviceLabel}) {
      Enqueue(uid, TRdmCommandClass::Get, pid, {}, [this, uid, pid](const TRdmOutcome& outcome) {
        if (outcome.Kind == TRdmOutcomeKind::Data && fDevices.Take(uid, pid, outcome.Data)) {
          ShowRows();
          UpdateControls();
        } else if (pid == RdmPidDeviceInfo && outcome.Kind != TRdmOutcomeKind::Nack) {
          // What it is cannot be read: its labels are not asked for either.
          std::vector<TRdmUid>& named = outcome.Kind == TRdmOutcomeKind::NotSent    ? fNotAsked
                                        : outcome.Kind == TRdmOutcomeKind::NoAnswer ? fSilent
                                                                                    : fUnreadable;
          named.push_back(uid);
          std::erase_if(fJobs, [uid](const TJob& job) { return job.Command.Device == uid; });
        }
      });
    }
  }
  fAfterJobs = [this] {
    // A port that learnt meanwhile that it carries no RDM (a widget's firmware) says so.
    if (const std::string why = fOutput.RdmUnavailable(); !why.empty()) {
      fDiscoveryEnd.clear();
      End(why);
      return;
    }
    const std::size_t found = fDevices.Rows().size();
    std::string state = (found == 0 ? std::string("No device found")
                                    : Plural(found, "device", "devices") + " found") +
                        " in " + Elapsed() + fDiscoveryEnd;
    const auto name = [](const std::vector<TRdmUid>& some) {
      return some.front().Text() +
             (some.size() > 1 ? " and " + std::to_string(some.size() - 1) + " more" : "");
    };
    if (!fSilent.empty()) state += "; " + name(fSilent) + " did not answer";
    if (!fUnreadable.empty()) state += "; " + name(fUnreadable) + " answered what cannot be read";
    if (!fNotAsked.empty()) state += "; " + name(fNotAsked) + " could not be asked";
    fDiscoveryEnd.clear();
    End(state + ".");
  };
  RunJobs();
}

// --- GET and SET, one after another ---

void TfmRdm::Enqueue(TRdmUid uid, TRdmCommandClass commandClass, std::uint16_t pid,
                     std::vector<std::uint8_t> data, std::function<void(const TRdmOutcome&)> done) {
  TRdmCommand command;
  command.Device = uid;
  command.CommandClass = commandClass;
  command.Pid = pid;
  command.Data = std::move(data);
  fJobs.push_back({std::move(command), NodeOf(uid), std::move(done)});
}

// Jobs that end at once (a port that refuses every request) are taken one after another here,
// never one inside the other.
void TfmRdm::RunJobs() {
  if (fRunningJobs) return;
  fRunningJobs = true;
  while (!fTransaction && !fJobs.empty()) {
    fTransaction.emplace(fController, fJobs.front().Command);
    fTransactionNode = fJobs.front().Node;
    AdvanceTransaction();
  }
  fRunningJobs = false;
  if (!fTransaction && fJobs.empty()) {
    if (auto after = std::exchange(fAfterJobs, nullptr)) after();
  }
}

void TfmRdm::AdvanceTransaction() {
  fAwait = TAwait::Nothing;
  TRdmOutcome outcome;
  switch (fTransaction->State()) {
    case TRdmTransactionState::Send: {
      const std::vector<std::uint8_t> request = fTransaction->Send(fTransactionCounter);
      ++fSent;
      if (!request.empty() && fPort->Send(request, false, fTransactionNode.value_or(0))) {
        Await(TAwait::Answer, fTransaction->WaitMs());
        return;
      }
      outcome.Kind = TRdmOutcomeKind::NotSent;
      outcome.Text = "the request could not be sent";
      break;
    }
    case TRdmTransactionState::AwaitAnswer:
      Await(TAwait::Answer, fTransaction->WaitMs());
      return;
    case TRdmTransactionState::Wait:
      Await(TAwait::DeviceTime, fTransaction->WaitMs());
      return;
    case TRdmTransactionState::Done:
      outcome = fTransaction->Outcome();
      break;
  }
  TJob job = std::move(fJobs.front());
  fJobs.pop_front();
  fTransaction.reset();
  job.Done(outcome);
  RunJobs();
}

// Sent once and not waited for: the window is closing, or the output ending. True when it was
// handed to the port.
bool TfmRdm::IdentifyOffNow() {
  if (!fIdentified) return false;
  const TRdmUid uid = *fIdentified;
  fIdentified.reset();
  fControls.SetIdentifyChecked(false);
  if (!fPort) return false;
  TRdmCommand command;
  command.Device = uid;
  command.CommandClass = TRdmCommandClass::Set;
  command.Pid = RdmPidIdentifyDevice;
  command.Data = RdmIdentifyData(false);
  TRdmTransaction off(fController, command);
  const std::vector<std::uint8_t> request = off.Send(fTransactionCounter);
  ++fSent;
  return !request.empty() && fPort->Send(request, false, NodeOf(uid).value_or(0));
}

// --- Identify ---

void TfmRdm::btIdentifyClick() {
  const TRdmDevice* device = SelectedDevice();
  if (!device || Busy() || !fPort) {
    fControls.SetIdentifyChecked(fIdentified && device && *fIdentified == device->Uid);
    return;
  }
  const TRdmUid uid = device->Uid;
  const bool on = fControls.IdentifyChecked();
  Begin(TActivity::Identify);
  Enqueue(uid, TRdmCommandClass::Set, RdmPidIdentifyDevice, RdmIdentifyData(on),
          [this, uid, on](const TRdmOutcome& outcome) {
            if (outcome.Kind == TRdmOutcomeKind::Data) {
              fIdentified = on ? std::optional<TRdmUid>(uid) : std::nullopt;
              End(uid.Text() + (on ? ": identifying" : ": identify off"));
              return;
            }
            fControls.SetIdentifyChecked(fIdentified == uid);
            End(uid.Text() + (outcome.Kind == TRdmOutcomeKind::Nack ? " refused: " : ": ") +
                outcome.Text);
          });
  RunJobs();
}

// Another device selected: its start address in the field, and Identify off for the one before.
void TfmRdm::lvDevicesChange() {
  const TRdmDevice* device = SelectedDevice();
  ShowStartRange();
  if (Addressable(device) && device->StartAddress) {
    fControls.SetStartAddress(*device->StartAddress);
  }
  if (!Busy() && fIdentified && (!device || device->Uid != *fIdentified)) {
    fControls.SetIdentifyChecked(false);
    End(fState);
    return;
  }
  UpdateControls();
}

// --- Start Address ---

void TfmRdm::btSetClick() {
  const TRdmDevice* device = SelectedDevice();
  if (Busy() || !fPort || !Addressable(device)) return;
  // Whatever the field let through, the device's slots stay within the universe.
  const int start = fControls.StartAddress();
  if (start < 1 || start + *device->Footprint - 1 > 512) {
    ShowState(device->Uid.Text() + ": start address " + std::to_string(start) + " would put its " +
              std::to_string(*device->Footprint) + " slots past 512.");
    return;
  }
  Begin(TActivity::Set);
  SetNext(0, {static_cast<std::uint16_t>(start)}, "", {device->Uid});
}

// Address in a Row: from the field's address, each device of the table in turn, right after the
// one before; it stops at the first that refuses or would pass slot 512.
void TfmRdm::btAddressInARowClick() {
  if (Busy() || !fPort || fDevices.Rows().empty()) return;
  const TRdmAddressRow row = RdmAddressInARow(
      fDevices.Rows(), static_cast<std::uint16_t>(std::clamp(fControls.StartAddress(), 0, 65535)));
  std::vector<TRdmUid> uids;
  for (std::size_t i = 0; i < row.Starts.size(); ++i) uids.push_back(fDevices.Rows()[i].Uid);
  Begin(TActivity::Row);
  SetNext(0, row.Starts, row.Stopped ? row.Why : "", uids);
}

// Sets the start address of the next device, reads it back, and goes on; the row shows the
// value read back.
void TfmRdm::SetNext(std::size_t index, std::vector<std::optional<std::uint16_t>> starts,
                     std::string stopped, std::vector<TRdmUid> uids) {
  const bool single = fActivity == TActivity::Set;
  while (index < starts.size() && !starts[index]) ++index;
  if (index >= starts.size()) {
    if (!stopped.empty()) {
      End("Address in a Row stopped: " + stopped + ".");
    } else if (!single) {
      const auto set = std::count_if(starts.begin(), starts.end(),
                                     [](const std::optional<std::uint16_t>& s) { return s; });
      End("Address in a Row: " + Plural(static_cast<std::size_t>(set), "device", "devices") +
          " set and read back.");
    }
    return;
  }
  const TRdmUid uid = uids[index];
  const std::uint16_t start = *starts[index];
  Enqueue(uid, TRdmCommandClass::Set, RdmPidDmxStartAddress, RdmStartAddressData(start),
          [this, uid, index, starts, stopped, uids, single](const TRdmOutcome& set) {
            const std::string prefix = single ? "" : "Address in a Row stopped: ";
            if (set.Kind != TRdmOutcomeKind::Data) {
              End(prefix + uid.Text() + (set.Kind == TRdmOutcomeKind::Nack ? " refused: " : ": ") +
                  set.Text + ".");
              return;
            }
            Enqueue(
                uid, TRdmCommandClass::Get, RdmPidDmxStartAddress, {},
                [this, uid, index, starts, stopped, uids, single, prefix](const TRdmOutcome& get) {
                  if (get.Kind != TRdmOutcomeKind::Data ||
                      !fDevices.Take(uid, RdmPidDmxStartAddress, get.Data)) {
                    // An answer that is no start address says nothing of the device's words.
                    const std::string why = get.Kind == TRdmOutcomeKind::Data
                                                ? "the value read back is no start address"
                                                : get.Text;
                    End(prefix + uid.Text() + ": set, but its start address could not be " +
                        "read back: " + why + ".");
                    return;
                  }
                  ShowRows();
                  const TRdmDevice* device = fDevices.Find(uid);
                  if (single) {
                    End(uid.Text() + ": start address " +
                        std::to_string(device->StartAddress.value_or(0)) + ", read back.");
                    return;
                  }
                  SetNext(index + 1, starts, stopped, uids);
                });
          });
  RunJobs();
}
