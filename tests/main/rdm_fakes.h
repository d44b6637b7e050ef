// SPDX-License-Identifier: MIT
// Test doubles of the RDM window's surroundings: its controls, which record what the logic shows
// and raise no event when the program sets them (as the real ones), and the main window's offer
// of an RDM port.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "main/rdm_controls.h"
#include "main/rdm_output.h"

class TFakeRdmControls final : public IRdmControls {
 public:
  std::map<TRdmControl, bool> Enabled;
  std::map<TRdmCaptioned, std::string> Captions;
  bool Identify = false;
  int Start = 1;
  int StartMaximum = 512;
  bool NodeColumn = false;
  std::vector<std::vector<std::string>> Rows;
  int Selected = -1;

  void SetEnabled(TRdmControl control, bool enabled) override { Enabled[control] = enabled; }
  void SetCaption(TRdmCaptioned control, const std::string& caption) override {
    Captions[control] = caption;
  }
  bool IdentifyChecked() const override { return Identify; }
  void SetIdentifyChecked(bool checked) override { Identify = checked; }
  int StartAddress() const override { return Start; }
  void SetStartAddress(int value) override { Start = std::clamp(value, 1, StartMaximum); }
  void SetStartAddressMaximum(int maximum) override {
    StartMaximum = maximum;
    Start = std::min(Start, maximum);
  }
  void ShowNodeColumn(bool shown) override { NodeColumn = shown; }
  void SetRows(const std::vector<std::vector<std::string>>& rows) override {
    Rows = rows;
    Selected = -1;
  }
  int SelectedRow() const override { return Selected; }
  void SelectRow(int row) override { Selected = row; }

  std::string State() { return Captions[TRdmCaptioned::laState]; }
};

class TFakeRdmOutput final : public IRdmOutput {
 public:
  IRdmPort* Port = nullptr;
  std::string Unavailable = "Open the DMX Pro widget's port first (\"Open Port\").";
  IRdmPort* RdmPort() override { return Port; }
  std::string RdmUnavailable() const override { return Port ? "" : Unavailable; }
};
