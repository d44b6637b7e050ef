// SPDX-License-Identifier: MIT
// The main window on Qt widgets: builds the controls, implements the controls seam with them
// and forwards every widget event to the window logic through the event boundary.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "main/tfm_main.h"
#include "platform/qt_artnet_socket.h"
#include "platform/qt_frame_timer.h"
#include "platform/qt_network_interfaces.h"
#include "platform/qt_setup_store.h"
#include "platform/qt_udp_client.h"
#include "platform/rdm_window.h"

class QAction;
class QDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;

class TMainWindow final : public QMainWindow, public IMainControls {
 public:
  // The driver source finds the D2XX driver when the window logic is made (the program hands in
  // its loader); the E1.31 sender identifies itself by the source CID.
  TMainWindow(TD2XXDriverSource driverSource, const TCIDBytes& sourceCID);
  ~TMainWindow() override;

  TfmMain& Form() { return fForm; }
  // The About window that "About..." shows; the program entry makes it after this window.
  void SetAboutWindow(QDialog* about) { fAbout = about; }
  TQtUdpClient& UdpClient() { return fUdpClient; }
  TQtArtNetSocket& ArtNetSocket() { return fArtNetSocket; }
  TRdmWindow& RdmWindow() { return *fRdmWindow; }

  // IMainControls
  void SetEnabled(TControl control, bool enabled) override;
  void SetCaption(TCaptioned control, const std::string& caption) override;
  void SetChecked(TMenuItem item, bool checked) override;
  int SpinValue(TSpinField field) const override;
  void SetSpinValue(TSpinField field, int value) override;
  void SetSpinMaximum(TSpinField field, int maximum) override;
  void SetSpinMinimum(TSpinField field, int minimum) override;
  int BoardTypeIndex() const override;
  void SelectBoardType(int index) override;
  void ClearDongleList() override;
  void AddDongleRow(const std::string& description, const std::string& serialNumber) override;
  void SelectDongleRow(int row) override;
  int DongleRow() const override;
  void ClearInterfaceList() override;
  void AddInterfaceRow(const std::string& text) override;
  void SelectInterfaceRow(int row) override;
  int InterfaceRow() const override;
  std::string DestinationText() const override;
  void SetDestinationText(const std::string& text) override;
  void SetDestinationPlaceholder(const std::string& text) override;
  void ShowAboutModal() override;
  void ShowRdmWindow() override;
  void CloseWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ConnectEvents();
  // Runs a handler of the window logic; an exception ends it and is shown in the error box.
  void Guard(const std::function<void()>& handler);
  void ShowError(const QString& message);
  void BoardTypeTextEdited(const QString& text);
  void FitDongleRows();

  QSpinBox* Spin(TSpinField field) const;
  QWidget* Widget(TControl control) const;

  TQtFrameTimer fFrameTimer;
  TQtFrameTimer fPollTimer;
  TQtUdpClient fUdpClient;
  TQtArtNetSocket fArtNetSocket;
  TQtNetworkInterfaces fNetworkInterfaces;
  TQtSetupStore fSetupStore;
  TfmMain fForm;
  // Made after the logic it asks for the RDM port, and gone before it.
  std::unique_ptr<TRdmWindow> fRdmWindow;
  bool fShown = false;
  QDialog* fAbout = nullptr;

  QGroupBox* gbUSB = nullptr;
  QComboBox* edDongleList = nullptr;
  QStandardItemModel* fDongleRows = nullptr;
  QPushButton* btRescan = nullptr;
  QPushButton* btUSBPort = nullptr;
  QGroupBox* gbE131 = nullptr;
  QSpinBox* edUniverse = nullptr;
  QPushButton* btE131Port = nullptr;
  QComboBox* edInterface = nullptr;
  QLineEdit* edDestination = nullptr;
  QLabel* laPortAddress = nullptr;
  QLabel* laNetworkState = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* edBoardType = nullptr;
  QSpinBox* edAddress = nullptr;
  QLabel* laChannel1 = nullptr;
  QLabel* laChannel2 = nullptr;
  QPushButton* btNextBoard = nullptr;
  QLabel* laSlots = nullptr;

  QAction* mnExit = nullptr;
  QAction* mnDMXOpen = nullptr;
  QAction* mnDMXPro = nullptr;
  QAction* mnE131 = nullptr;
  QAction* mnArtNet = nullptr;
  QAction* mnRdmDevices = nullptr;
  QAction* mnAbout = nullptr;
};
