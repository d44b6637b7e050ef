// SPDX-License-Identifier: MIT
// The controls of the RDM window as its logic (TfmRdm) sees them. The platform layer implements
// them with Qt widgets; the tests with a double.
#pragma once

#include <string>
#include <vector>

enum class TRdmControl {
  lvDevices,
  btDiscover,
  btIdentify,
  edStartAddress,
  btSet,
  btAddressInARow
};
enum class TRdmCaptioned {
  btDiscover,  // "Discover", or the way to stop what runs
  laState      // what happened last, or what is going on
};

class IRdmControls {
 public:
  virtual ~IRdmControls() = default;
  virtual void SetEnabled(TRdmControl control, bool enabled) = 0;
  virtual void SetCaption(TRdmCaptioned control, const std::string& caption) = 0;

  // The Identify check button. Setting it from the program raises no event.
  virtual bool IdentifyChecked() const = 0;
  virtual void SetIdentifyChecked(bool checked) = 0;

  // The start address field: lowering its maximum below the value clamps the value.
  virtual int StartAddress() const = 0;
  virtual void SetStartAddress(int value) = 0;
  virtual void SetStartAddressMaximum(int maximum) = 0;

  // The device table: a row of texts for each device, in the column order UID, manufacturer,
  // model, label, footprint, start address, personality, then the node when it is shown. Rows
  // set from the program replace those shown and leave no row selected; selecting a row from
  // the program raises no change event.
  virtual void ShowNodeColumn(bool shown) = 0;
  virtual void SetRows(const std::vector<std::vector<std::string>>& rows) = 0;
  // -1 when no row is selected.
  virtual int SelectedRow() const = 0;
  virtual void SelectRow(int row) = 0;
};
