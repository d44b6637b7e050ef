// SPDX-License-Identifier: MIT
// Test doubles of the window's seams. They behave like the real toolkit where the logic relies
// on it: a spin field never leaves its bounds and raises its change event before a setter
// returns; selecting a board row from the program raises nothing; the clock ticks only while
// enabled and starts a fresh period on every enable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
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
                                             {TCaptioned::laSlots, ""}};
  std::map<TMenuItem, bool> Checked{
      {TMenuItem::mnDMXOpen, false}, {TMenuItem::mnDMXPro, false}, {TMenuItem::mnE131, false}};
  int DongleListClears = 0;
  std::vector<std::pair<std::string, std::string>> DongleRows;
  int DongleRowSelected = -1;
  std::vector<std::string> InterfaceRows;
  int InterfaceRowSelected = -1;
  std::string Destination;
  std::string DestinationPlaceholder;
  std::function<void()> OnDestinationChange;
  int AboutShown = 0;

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
  void SetDestinationPlaceholder(const std::string& text) override {
    DestinationPlaceholder = text;
  }
  void ShowAboutModal() override { ++AboutShown; }
  void CloseWindow() override { OnClose(); }

 private:
  TSpin& Spin(TSpinField field) { return field == TSpinField::edAddress ? Address : Universe; }
};

// A frame clock driven by the test: time moves only when the test advances it.
class TManualTimer final : public IFrameTimer {
 public:
  std::function<void()> OnTick;
  int Interval = 50;
  int Ticks = 0;
  int TickErrors = 0;  // errors that escaped a tick; the window does not show them

  bool Enabled() const override { return fEnabled; }
  void SetEnabled(bool enabled) override {
    if (enabled == fEnabled) return;
    fEnabled = enabled;
    if (enabled) fDue = fNow + Interval;
  }
  void SetInterval(int milliseconds) override { Interval = milliseconds; }

  long long Now() const { return fNow; }
  // Time that passes inside a handler (a send that takes a while); no tick runs meanwhile.
  void Elapse(long long milliseconds) { fNow += milliseconds; }
  void Advance(long long milliseconds) {
    const long long until = fNow + milliseconds;
    while (fEnabled && fDue <= until) {
      fNow = fDue;
      fDue = fNow + Interval;
      ++Ticks;
      try {
        OnTick();
      } catch (...) {
        ++TickErrors;
      }
    }
    fNow = until;
  }

 private:
  bool fEnabled = false;
  long long fNow = 0;
  long long fDue = 0;
};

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
  int Activations = 0;    // times a socket was opened
  int Deactivations = 0;  // times an open socket was closed
  std::vector<TDatagram> Sent;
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
  void Send(std::span<const std::uint8_t> datagram) override {
    if (!Active) throw ESocketError("The UDP socket is not open");
    if (RefuseSend) throw ESocketError("Network unreachable");
    Sent.push_back({Host, OutgoingInterface, Port, {datagram.begin(), datagram.end()}, Clock()});
    if (OnSend) OnSend();
  }
};

// The system's network interfaces as a table that the test edits.
class TFakeInterfaces final : public INetworkInterfaces {
 public:
  std::vector<TNetworkInterface> Table;
  std::vector<TNetworkInterface> List() const override { return Table; }
};
