// SPDX-License-Identifier: MIT
// The controls seam of the window logic on the main window's widgets.
#include "platform/main_window.h"

#include <array>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include "platform/widgets.h"
#include "usb/device_text.h"

// Each control of the seam's enumerations, named in a switch, so that a control added to them
// and not here fails the build.
QWidget* TMainWindow::Widget(TControl control) const {
  switch (control) {
    case TControl::gbUSB:
      return gbUSB;
    case TControl::edDongleList:
      return edDongleList;
    case TControl::btRescan:
      return btRescan;
    case TControl::btUSBPort:
      return btUSBPort;
    case TControl::gbE131:
      return gbE131;
    case TControl::edUniverse:
      return edUniverse;
    case TControl::btE131Port:
      return btE131Port;
    case TControl::edInterface:
      return edInterface;
    case TControl::edDestination:
      return edDestination;
    case TControl::btNextBoard:
      return btNextBoard;
  }
  return nullptr;
}

void TMainWindow::SetEnabled(TControl control, bool enabled) {
  // "Next Board" greys itself when its press reached the last board: the keyboard goes back to
  // the address it stepped, not on to the next control.
  if (control == TControl::btNextBoard && !enabled && btNextBoard->hasFocus()) {
    edAddress->setFocus(Qt::OtherFocusReason);
  }
  Widget(control)->setEnabled(enabled);
}

void TMainWindow::SetCaption(TCaptioned control, const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  switch (control) {
    case TCaptioned::btUSBPort:
      btUSBPort->setText(text);
      break;
    case TCaptioned::btE131Port:
      btE131Port->setText(text);
      break;
    case TCaptioned::laChannel1:
      SetLabelText(laChannel1, text);
      break;
    case TCaptioned::laChannel2:
      SetLabelText(laChannel2, text);
      break;
    case TCaptioned::laSlots:
      SetLabelText(laSlots, text);
      break;
    case TCaptioned::gbE131:
      gbE131->setTitle(text);
      break;
    case TCaptioned::laPortAddress:
      SetLabelText(laPortAddress, text);
      break;
    case TCaptioned::laNetworkState:
      SetLabelText(laNetworkState, text);
      break;
  }
}

void TMainWindow::SetChecked(TMenuItem item, bool checked) {
  const std::array<QAction*, 4> actions{mnDMXOpen, mnDMXPro, mnE131, mnArtNet};
  actions[static_cast<std::size_t>(item)]->setChecked(checked);
}

QSpinBox* TMainWindow::Spin(TSpinField field) const {
  return field == TSpinField::edAddress ? edAddress : edUniverse;
}

int TMainWindow::SpinValue(TSpinField field) const {
  return Spin(field)->value();
}

void TMainWindow::SetSpinValue(TSpinField field, int value) {
  Spin(field)->setValue(value);
}

void TMainWindow::SetSpinMaximum(TSpinField field, int maximum) {
  Spin(field)->setMaximum(maximum);
}

void TMainWindow::SetSpinMinimum(TSpinField field, int minimum) {
  Spin(field)->setMinimum(minimum);
}

int TMainWindow::BoardTypeIndex() const {
  return edBoardType->currentIndex();
}

void TMainWindow::SelectBoardType(int index) {
  edBoardType->setCurrentIndex(index);
}

void TMainWindow::ClearDongleList() {
  fDongleRows->removeRows(0, fDongleRows->rowCount());
  edDongleList->setCurrentIndex(-1);
  FitDongleRows();
}

void TMainWindow::AddDongleRow(const std::string& description, const std::string& serialNumber) {
  const auto cell = [](const std::string& bytes) {
    const std::u16string text = DecodeDeviceText(bytes);
    return new QStandardItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  };
  fDongleRows->appendRow({cell(description), cell(serialNumber)});
  FitDongleRows();
}

void TMainWindow::SelectDongleRow(int row) {
  edDongleList->setCurrentIndex(row);
}

int TMainWindow::DongleRow() const {
  return edDongleList->currentIndex();
}

void TMainWindow::ClearInterfaceList() {
  edInterface->clear();
}

void TMainWindow::AddInterfaceRow(const std::string& text) {
  edInterface->addItem(QString::fromStdString(text));
}

void TMainWindow::SelectInterfaceRow(int row) {
  edInterface->setCurrentIndex(row);
}

int TMainWindow::InterfaceRow() const {
  return edInterface->currentIndex();
}

std::string TMainWindow::DestinationText() const {
  return edDestination->text().toStdString();
}

void TMainWindow::SetDestinationText(const std::string& text) {
  edDestination->setText(QString::fromStdString(text));
}

void TMainWindow::SetDestinationPlaceholder(const std::string& text) {
  edDestination->setPlaceholderText(QString::fromStdString(text));
}

void TMainWindow::ShowAboutModal() {
  // The dialog's own loop goes on dispatching events, the frame clock's ticks among them.
  if (fAbout == nullptr) return;
  fAbout->exec();
  // The keyboard comes back here, also on a desktop without a window manager to hand it back.
  activateWindow();
}

void TMainWindow::ShowRdmWindow() {
  fRdmWindow->show();
  fRdmWindow->raise();
  fRdmWindow->activateWindow();
}

void TMainWindow::CloseWindow() {
  close();
}
