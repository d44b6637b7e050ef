// SPDX-License-Identifier: MIT
// The RDM window's logic: discovery of the devices on the running output's port, their table,
// Identify, a start address set and read back, and Address in a Row. One request is out at a
// time; its answer is collected on a short clock of its own, never waited for.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/rdm_controls.h"
#include "main/rdm_output.h"
#include "main/seams.h"
#include "rdm/rdm_devices.h"
#include "rdm/rdm_discovery.h"
#include "rdm/rdm_transaction.h"

class TfmRdm final : public IRdmListener {
 public:
  // How often the port is read while a request is out.
  static constexpr int PollIntervalMs = 1;
  // How long a discovery request waits for its answer when the widget says nothing; the
  // widget's own word (label 12) usually comes within milliseconds.
  static constexpr unsigned DiscoveryTimeoutMs = 200;
  // Art-Net: once a table lists a device, the tables are awaited until none has come for this
  // long; at most the cap, which is also the wait while no table lists any.
  static constexpr long long TablesQuietMs = 2000;
  static constexpr long long TablesLongestMs = 10000;
  // After the window closed, the port is read this long for a request it still holds.
  static constexpr long long FlushMs = 250;

  // `nowMs` tells the time in milliseconds (any origin); `controller` is Kelvane's own UID.
  TfmRdm(IRdmControls& controls, IFrameTimer& timer, IRdmOutput& output,
         std::function<long long()> nowMs, TRdmUid controller);
  TfmRdm(const TfmRdm&) = delete;
  TfmRdm& operator=(const TfmRdm&) = delete;

  // Lifecycle events of the window: shown, and closed (Identify off, what runs stopped).
  void FormShow();
  void FormClose();

  // Control events.
  void btDiscoverClick();
  void btIdentifyClick();
  void lvDevicesChange();
  void btSetClick();
  void btAddressInARowClick();
  void RdmTimerTimer();

  void RdmOutputEnding() override;
  void RdmOutputChanged() override;

  // The window's state, read by the tests.
  const TRdmDevices& Devices() const { return fDevices; }
  bool Busy() const { return fActivity != TActivity::None; }
  TRdmUid Controller() const { return fController; }

 private:
  enum class TActivity { None, Discover, Query, Identify, Set, Row };
  // What the clock waits for.
  enum class TAwait { Nothing, DiscoveryAnswer, Tables, Answer, DeviceTime, Flush };

  // One GET or SET of a queue, and what follows its outcome.
  struct TJob {
    TRdmCommand Command;
    std::optional<std::uint32_t> Node;
    std::function<void(const TRdmOutcome&)> Done;
  };

  void Begin(TActivity activity);
  void End(const std::string& state);
  void Stop(const std::string& state);
  void UpdateControls();
  void ShowRows();
  void ShowState(const std::string& state);
  void Await(TAwait what, long long forMs);

  void StepDiscovery();
  void TakeDiscoveryAnswer(const std::vector<std::uint8_t>* bytes);
  void DiscoveryFound();
  void TakeTable(std::uint32_t node, const std::vector<TRdmUid>& uids);
  void QueryDevices();
  void Enqueue(TRdmUid uid, TRdmCommandClass commandClass, std::uint16_t pid,
               std::vector<std::uint8_t> data, std::function<void(const TRdmOutcome&)> done);
  void RunJobs();
  void AdvanceTransaction();
  bool IdentifyOffNow();
  void ShowStartRange();
  void SetNext(std::size_t index, std::vector<std::optional<std::uint16_t>> starts,
               std::string stopped, std::vector<TRdmUid> uids);

  const TRdmDevice* SelectedDevice() const;
  std::optional<std::uint32_t> NodeOf(TRdmUid uid) const;
  std::string Elapsed() const;

  IRdmControls& fControls;
  IFrameTimer& fTimer;
  IRdmOutput& fOutput;
  std::function<long long()> fNowMs;
  TRdmUid fController;

  // The port the table's devices were found on; null when there is none.
  IRdmPort* fPort = nullptr;
  TRdmDevices fDevices;
  std::uint8_t fTransactionCounter = 0;
  // Requests handed to the port (and table requests): what the port heard before the last one
  // answers none of it.
  unsigned fSent = 0;

  TActivity fActivity = TActivity::None;
  TAwait fAwait = TAwait::Nothing;
  long long fDeadline = 0;
  long long fStartedAt = 0;
  std::optional<TRdmDiscovery> fDiscovery;
  std::uint8_t fDiscoveryTransaction = 0;
  long long fTablesUntil = 0;
  // Why discovery ended early, for the state line once the devices are read.
  std::string fDiscoveryEnd;
  std::deque<TJob> fJobs;
  // What follows once the queue is empty.
  std::function<void()> fAfterJobs;
  std::optional<TRdmTransaction> fTransaction;
  std::optional<std::uint32_t> fTransactionNode;
  // The devices that did not answer while the table was read, those whose DEVICE_INFO could not
  // be read, and those that the port did not take a request for.
  std::vector<TRdmUid> fSilent;
  std::vector<TRdmUid> fUnreadable;
  std::vector<TRdmUid> fNotAsked;
  bool fRunningJobs = false;
  // The device whose identify Kelvane turned on.
  std::optional<TRdmUid> fIdentified;
  std::string fState;
};
