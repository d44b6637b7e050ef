// SPDX-License-Identifier: MIT
// The RDM window on Qt widgets: the table of the devices found, Discover, Identify, the start
// address with Set, Address in a Row and the state line. Not modal: the main window and its
// output go on meanwhile.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "main/tfm_rdm.h"
#include "platform/qt_frame_timer.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

class TRdmWindow final : public QWidget, public IRdmControls {
 public:
  // Made hidden, a window of its own over the main window; asks the main window's logic for the
  // RDM port of its output. `controller` is Kelvane's own UID.
  TRdmWindow(QWidget* mainWindow, IRdmOutput& output, TRdmUid controller);

  TfmRdm& Form() { return fForm; }
  TQtFrameTimer& Timer() { return fTimer; }

  // IRdmControls
  void SetEnabled(TRdmControl control, bool enabled) override;
  void SetCaption(TRdmCaptioned control, const std::string& caption) override;
  bool IdentifyChecked() const override;
  void SetIdentifyChecked(bool checked) override;
  int StartAddress() const override;
  void SetStartAddress(int value) override;
  void SetStartAddressMaximum(int maximum) override;
  void ShowNodeColumn(bool shown) override;
  void SetRows(const std::vector<std::vector<std::string>>& rows) override;
  int SelectedRow() const override;
  void SelectRow(int row) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void ConnectEvents();
  // Runs a handler of the logic; an exception ends it and is shown on the state line.
  void Guard(const std::function<void()>& handler);

  // The poll clock: 1 ms steps.
  TQtFrameTimer fTimer{1};
  TfmRdm fForm;
  QTableWidget* lvDevices = nullptr;
  QPushButton* btDiscover = nullptr;
  QPushButton* btIdentify = nullptr;
  QSpinBox* edStartAddress = nullptr;
  QPushButton* btSet = nullptr;
  QPushButton* btAddressInARow = nullptr;
  QLabel* laState = nullptr;
  bool fPlaced = false;
};
