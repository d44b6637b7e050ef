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

// The seam's enumerations list the controls in the order of these arrays.
void TMainWindow::SetEnabled(TControl control, bool enabled) {
  const std::array<QWidget*, 9> widgets{gbUSB,      edDongleList, btRescan,    btUSBPort,    gbE131,
                                        edUniverse, btE131Port,   edInterface, edDestination};
  widgets[static_cast<std::size_t>(control)]->setEnabled(enabled);
}

void TMainWindow::SetCaption(TCaptioned control, const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  const std::array<QPushButton*, 2> buttons{btUSBPort, btE131Port};
  const std::array<QLabel*, 2> labels{laChannel1, laChannel2};
  const auto index = static_cast<std::size_t>(control);
  if (index < buttons.size()) {
    buttons[index]->setText(text);
  } else {
    SetLabelText(labels[index - buttons.size()], text);
  }
}

void TMainWindow::SetChecked(TMenuItem item, bool checked) {
  const std::array<QAction*, 3> actions{mnDMXOpen, mnDMXPro, mnE131};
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

int TMainWindow::BoardTypeIndex() const {
  return edBoardType->currentIndex();
}

void TMainWindow::SelectBoardType(int index) {
  edBoardType->setCurrentIndex(index);
}

void TMainWindow::ClearDongleList() {
  fDongleRows->removeRows(0, fDongleRows->rowCount());
  edDongleList->setCurrentIndex(-1);
}

void TMainWindow::AddDongleRow(const std::string& description, const std::string& serialNumber) {
  const auto cell = [](const std::string& bytes) {
    const std::u16string text = DecodeDeviceText(bytes);
    return new QStandardItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  };
  fDongleRows->appendRow({cell(description), cell(serialNumber)});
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

void TMainWindow::CloseWindow() {
  close();
}
