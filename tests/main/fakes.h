// SPDX-License-Identifier: MIT
// Test doubles of the window's seams. They behave like the real toolkit where the logic relies
// on it: a spin field never leaves its bounds and raises its change event before a setter
// returns; selecting a board row from the program raises nothing; a clock ticks only while
// enabled and starts a fresh period on every enable, and the clocks of one test share its time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/board_models.h"
#include "main/seams.h"

class TFakeControls final : public IMainControls {
 public:
  struct TSpin {
    int Value;
    int Minimum;
    int Maximum;
    std::function<void()> OnChange;
  };

  TSpin Address{1, 1, 512, {}};
  TSpin Universe{1, 1, 63999, {}};
  int BoardIndex = -1;
  std::function<void()> OnBoardTypeChange;
  std::function<void()> OnClose;
  std::map<TControl, bool> Enabled{{TControl::gbUSB, true},         {TControl::edDongleList, true},
                                   {TControl::btRescan, true},      {TControl::btUSBPort, true},
                                   {TControl::gbE131, true},        {TControl::edUniverse, true},
                                   {TControl::btE131Port, true},    {TControl::edInterface, true},
                                   {TControl::edDestination, true}, {TControl::btNextBoard, true}};
  std::map<TCaptioned, std::string> Captions{{TCaptioned::btUSBPort, "Open Port"},
                                             {TCaptioned::btE131Port, "Open Port"},
                                             {TCaptioned::laChannel1, "CH1: xxx"},
                                             {TCaptioned::laChannel2, "CH2: xxx"},
                                             {TCaptioned::laSlots, ""},
                                             {TCaptioned::gbE131, "E1.31 Bridge"},
                                             {TCaptioned::laPortAddress, ""},
                                             {TCaptioned::laNetworkState, ""}};
  std::map<TMenuItem, bool> Checked{{TMenuItem::mnDMXOpen, false},
                                    {TMenuItem::mnDMXPro, false},
                                    {TMenuItem::mnE131, false},
                                    {TMenuItem::mnArtNet, false}};
  int DongleListClears = 0;
  std::vector<std::pair<std::string, std::string>> DongleRows;
  int DongleRowSelected = -1;
  std::vector<std::string> InterfaceRows;
  int InterfaceRowSelected = -1;
  std::string Destination;
  std::string DestinationPlaceholder;
  std::function<void()> OnDestinationChange;
  int AboutShown = 0;
  int RdmWindowShown = 0;

  // What the user can do.
  void UserStep(TSpinField field, int steps) { SetSpinValue(field, Spin(field).Value + steps); }
  void UserPickBoard(int index) {
    BoardIndex = index;
    OnBoardTypeChange();
  }
  void UserTypeBoardText(const std::string& text) {
    const auto match = std::find_if(BoardModels.begin(), BoardModels.end(),
                                    [&](const TBoardModel& model) { return model.Name == text; });
    BoardIndex = match == BoardModels.end() ? -1 : static_cast<int>(match - BoardModels.begin());
    OnBoardTypeChange();
  }
  void UserTypeDestination(const std::string& text) {
    Destination = text;
    OnDestinationChange();
  }
  void SetEnabled(TControl control, bool enabled) override { Enabled[control] = enabled; }
  void SetCaption(TCaptioned control, const std::string& caption) override {
    Captions[control] = caption;
  }
  void SetChecked(TMenuItem item, bool checked) override { Checked[item] = checked; }
  int SpinValue(TSpinField field) const override {
    return field == TSpinField::edAddress ? Address.Value : Universe.Value;
  }
  void SetSpinValue(TSpinField field, int value) override {
    TSpin& spin = Spin(field);
    value = std::clamp(value, spin.Minimum, spin.Maximum);
    if (value == spin.Value) return;
    spin.Value = value;
    if (spin.OnChange) spin.OnChange();
  }
  void SetSpinMaximum(TSpinField field, int maximum) override {
    TSpin& spin = Spin(field);
    spin.Maximum = maximum;
    SetSpinValue(field, spin.Value);
  }
  void SetSpinMinimum(TSpinField field, int minimum) override {
    TSpin& spin = Spin(field);
    spin.Minimum = minimum;
    SetSpinValue(field, spin.Value);
  }
  int BoardTypeIndex() const override { return BoardIndex; }
  void SelectBoardType(int index) override { BoardIndex = index; }
  void ClearDongleList() override {
    ++DongleListClears;
    DongleRows.clear();
    DongleRowSelected = -1;
  }
  void AddDongleRow(const std::string& description, const std::string& serialNumber) override {
    DongleRows.emplace_back(description, serialNumber);
  }
  void SelectDongleRow(int row) override { DongleRowSelected = row; }
  int DongleRow() const override { return DongleRowSelected; }
  void ClearInterfaceList() override {
    InterfaceRows.clear();
    InterfaceRowSelected = -1;
  }
  void AddInterfaceRow(const std::string& text) override { InterfaceRows.push_back(text); }
  void SelectInterfaceRow(int row) override { InterfaceRowSelected = row; }
  int InterfaceRow() const override { return InterfaceRowSelected; }
  std::string DestinationText() const override { return Destination; }
  void SetDestinationText(const std::string& text) override {
    if (text == Destination) return;
    Destination = text;
    if (OnDestinationChange) OnDestinationChange();
  }
  void SetDestinationPlaceholder(const std::string& text) override {
    DestinationPlaceholder = text;
  }
  void ShowAboutModal() override { ++AboutShown; }
  void ShowRdmWindow() override { ++RdmWindowShown; }
  void CloseWindow() override { OnClose(); }

 private:
  TSpin& Spin(TSpinField field) { return field == TSpinField::edAddress ? Address : Universe; }
};

class TManualTimer;

// The time of a test: it moves only when the test advances it, and then the ticks of every clock
// that falls due run in the order of their times.
class TManualTime {
 public:
  long long Now = 0;
  std::vector<TManualTimer*> Timers;
  void Advance(long long milliseconds);
};

// A clock driven by the test's time.
class TManualTimer final : public IFrameTimer {
 public:
  explicit TManualTimer(TManualTime& time) : fTime(time) { time.Timers.push_back(this); }
  TManualTimer(const TManualTimer&) = delete;
  TManualTimer& operator=(const TManualTimer&) = delete;

  std::function<void()> OnTick;
  int Interval = 50;
  int Ticks = 0;
  int TickErrors = 0;  // errors that escaped a tick; the window does not show them

  bool Enabled() const override { return fEnabled; }
  void SetEnabled(bool enabled) override {
    if (enabled == fEnabled) return;
    fEnabled = enabled;
    if (enabled) fDue = fTime.Now + Interval;
  }
  void SetInterval(int milliseconds) override { Interval = milliseconds; }

  long long Now() const { return fTime.Now; }
  // Time that passes inside a handler (a send that takes a while); no tick runs meanwhile.
  void Elapse(long long milliseconds) { fTime.Now += milliseconds; }
  void Advance(long long milliseconds) { fTime.Advance(milliseconds); }

  // The time of the next tick, if the clock is enabled.
  std::optional<long long> Due() const {
    return fEnabled ? std::optional<long long>(fDue) : std::nullopt;
  }
  void Tick() {
    fDue = fTime.Now + Interval;
    ++Ticks;
    try {
      OnTick();
    } catch (...) {
      ++TickErrors;
    }
  }

 private:
  TManualTime& fTime;
  bool fEnabled = false;
  long long fDue = 0;
};

inline void TManualTime::Advance(long long milliseconds) {
  const long long until = Now + milliseconds;
  for (;;) {
    TManualTimer* next = nullptr;
    for (TManualTimer* timer : Timers) {
      const std::optional<long long> due = timer->Due();
      if (due && *due <= until && (next == nullptr || *due < *next->Due())) next = timer;
    }
    if (next == nullptr) break;
    Now = *next->Due();
    next->Tick();
  }
  Now = until;
}

// Records what the window does with its UDP client; can be told to refuse.
class TRecordingUdp final : public IUdpClient {
 public:
  struct TDatagram {
    std::string Host;
    std::string Interface;  // the outgoing interface the client had been told
    std::uint16_t Port;
    std::vector<std::uint8_t> Bytes;
    long long At;
  };

  std::uint16_t Port = 0;
  std::string Host;
  std::string OutgoingInterface;
  bool Active = false;
  bool RefuseActivate = false;
  bool RefuseSend = false;
  bool RefuseElsewhere = false;  // refuses only what goes to another host
  int Activations = 0;           // times a socket was opened
  int Deactivations = 0;         // times an open socket was closed
  std::vector<TDatagram> Sent;
  // What went to another host than the client's (the universe discovery packets).
  std::vector<TDatagram> SentElsewhere;
  std::function<long long()> Clock = [] { return 0LL; };
  std::function<void()> OnSend;  // runs inside every send, after the datagram is taken

  void SetRemotePort(std::uint16_t port) override { Port = port; }
  void SetRemoteHost(const std::string& host) override { Host = host; }
  void SetOutgoingInterface(const std::string& name) override { OutgoingInterface = name; }
  void Activate() override {
    if (Active) return;
    if (RefuseActivate) throw ESocketError("Permission denied");
    Active = true;
    ++Activations;
  }
  void Deactivate() override {
    if (!Active) return;
    Active = false;
    ++Deactivations;
  }
  void Send(std::span<const std::uint8_t> datagram) override { Record(Sent, Host, datagram); }
  void SendTo(const std::string& host, std::span<const std::uint8_t> datagram) override {
    if (RefuseElsewhere) throw ESocketError("Network unreachable");
    Record(SentElsewhere, host, datagram);
  }

 private:
  void Record(std::vector<TDatagram>& into, const std::string& host,
              std::span<const std::uint8_t> datagram) {
    if (!Active) throw ESocketError("The UDP socket is not open");
    if (RefuseSend) throw ESocketError("Network unreachable");
    into.push_back({host, OutgoingInterface, Port, {datagram.begin(), datagram.end()}, Clock()});
    if (OnSend) OnSend();
  }
};

// Records what the window does with its Art-Net socket; can be told to refuse.
class TRecordingArtNetSocket final : public IArtNetSocket {
 public:
  struct TDatagram {
    TIPv4Address Address;
    std::uint16_t Port;
    bool Broadcast;
    std::vector<std::uint8_t> Bytes;
    long long At;
  };

  bool Opened = false;
  std::uint16_t BoundPort = 0;
  bool RefuseOpen = false;
  // Addresses the system refuses to send to (no route, say).
  std::vector<TIPv4Address> Unreachable;
  std::vector<TDatagram> Sent;
  std::function<long long()> Clock = [] { return 0LL; };

  void Open(std::uint16_t port) override {
    if (Opened) return;
    if (RefuseOpen) throw ESocketError("Address already in use");
    Opened = true;
    BoundPort = port;
  }
  void Close() override { Opened = false; }
  bool IsOpen() const override { return Opened; }
  void SendTo(TIPv4Address address, std::uint16_t port,
              std::span<const std::uint8_t> datagram) override {
    Record(address, port, false, datagram);
  }
  void Broadcast(TIPv4Address address, std::uint16_t port,
                 std::span<const std::uint8_t> datagram) override {
    Record(address, port, true, datagram);
  }

  // What went out with the OpCode, in order.
  std::vector<TDatagram> WithOpCode(std::uint16_t opCode) const {
    std::vector<TDatagram> found;
    for (const TDatagram& datagram : Sent) {
      if (datagram.Bytes.size() >= 10 && (datagram.Bytes[8] | datagram.Bytes[9] << 8) == opCode) {
        found.push_back(datagram);
      }
    }
    return found;
  }

 private:
  void Record(TIPv4Address address, std::uint16_t port, bool broadcast,
              std::span<const std::uint8_t> datagram) {
    if (!Opened) throw ESocketError("The Art-Net socket is not open");
    if (std::find(Unreachable.begin(), Unreachable.end(), address) != Unreachable.end()) {
      throw ESocketError("Network is unreachable");
    }
    Sent.push_back({address, port, broadcast, {datagram.begin(), datagram.end()}, Clock()});
  }
};

// The system's network interfaces as a table that the test edits.
class TFakeInterfaces final : public INetworkInterfaces {
 public:
  std::vector<TNetworkInterface> Table;
  std::vector<TNetworkInterface> List() const override { return Table; }
};

// The kept setup in memory: what the window wrote last, and what the next run reads.
class TMemorySetupStore final : public ISetupStore {
 public:
  TStoredValues Values;
  int Writes = 0;
  std::function<void()> OnWrite;  // runs inside every write
  TStoredValues Read() override { return Values; }
  void Write(const TStoredValues& values) override {
    Values = values;
    ++Writes;
    if (OnWrite) OnWrite();
  }
};
