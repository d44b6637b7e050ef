// SPDX-License-Identifier: MIT
// The main window on Qt widgets: its making and its events, each handed to the window logic.
#include "platform/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <utility>

#include "platform/widgets.h"

TMainWindow::TMainWindow(TD2XXDriverSource driverSource, const TCIDBytes& sourceCID)
    : fArtNetSocket([this](TIPv4Address source, std::span<const std::uint8_t> datagram) {
        // What arrives is not the user's doing: a failure here is not shown.
        try {
          fForm.ArtNetSocketRead(source, datagram);
        } catch (...) {
        }
      }),
      fForm(*this, fFrameTimer, fPollTimer, fUdpClient, fArtNetSocket, fNetworkInterfaces,
            fSetupStore, std::move(driverSource), sourceCID) {
  setWindowTitle(QStringLiteral("Kelvane"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont(false));
  BuildControls();
  BuildMenu();
  ConnectEvents();
  fForm.FormCreate();
  // Kelvane's own RDM UID comes from the same source id as the E1.31 sender's: one per computer
  // and running instance.
  fRdmWindow = std::make_unique<TRdmWindow>(
      this, fForm, RdmControllerUid(sourceCID).value_or(TRdmUid{RdmPrototypeManufacturerFirst, 1}));
  fForm.SetRdmListener(&fRdmWindow->Form());
}

TMainWindow::~TMainWindow() {
  fForm.SetRdmListener(nullptr);
  fRdmWindow.reset();
  // The clocks stop and let go of the logic before the logic's sender goes.
  for (QTimer* timer : {&fFrameTimer.Timer(), &fPollTimer.Timer()}) {
    timer->stop();
    timer->disconnect(this);
  }
  fForm.FormDestroy();
}

void TMainWindow::ConnectEvents() {
  const auto onClick = [this](QPushButton* button, void (TfmMain::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guard([&] { (fForm.*handler)(); }); });
  };
  onClick(btRescan, &TfmMain::btRescanClick);
  onClick(btUSBPort, &TfmMain::btUSBPortClick);
  onClick(btE131Port, &TfmMain::btE131PortClick);
  onClick(btNextBoard, &TfmMain::btNextBoardClick);

  const auto onMenu = [this](QAction* action, void (TfmMain::*handler)()) {
    connect(action, &QAction::triggered, this, [this, action, handler] {
      // A checkable action toggles itself when clicked; only the logic sets the mark, so the
      // toggle is taken back first.
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      Guard([&] { (fForm.*handler)(); });
    });
  };
  onMenu(mnExit, &TfmMain::mnExitClick);
  onMenu(mnDMXOpen, &TfmMain::mnDMXOpenClick);
  onMenu(mnDMXPro, &TfmMain::mnDMXProClick);
  onMenu(mnE131, &TfmMain::mnE131Click);
  onMenu(mnArtNet, &TfmMain::mnArtNetClick);
  onMenu(mnRdmDevices, &TfmMain::mnRdmDevicesClick);
  onMenu(mnAbout, &TfmMain::mnAboutClick);

  connect(edAddress, &QSpinBox::valueChanged, this,
          [this] { Guard([&] { fForm.edAddressChange(); }); });
  connect(edUniverse, &QSpinBox::valueChanged, this,
          [this] { Guard([&] { fForm.edUniverseChange(); }); });
  connect(edDestination, &QLineEdit::textChanged, this,
          [this] { Guard([&] { fForm.edDestinationChange(); }); });
  // Only the user's pick of an interface is its change: the program's listing raises nothing.
  connect(edInterface, &QComboBox::activated, this,
          [this] { Guard([&] { fForm.edInterfaceChange(); }); });
  // Only what the user does to the board-type list is its change event: a pick from the list
  // or an edit of its text. Selecting a row from the program raises nothing.
  connect(edBoardType, &QComboBox::activated, this,
          [this] { Guard([&] { fForm.edBoardTypeChange(); }); });
  connect(edBoardType->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { BoardTypeTextEdited(text); });

  connect(&fFrameTimer.Timer(), &QTimer::timeout, this, [this] {
    // An error on a tick is not shown; the clock has already been re-armed by the logic.
    try {
      fForm.FrameTimerTimer();
    } catch (...) {
    }
  });
  // A desktop session that ends may end the program without closing its window.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
    try {
      fForm.KeepSetup();
    } catch (...) {
    }
  });
  connect(&fPollTimer.Timer(), &QTimer::timeout, this, [this] {
    try {
      fForm.PollTimerTimer();
    } catch (...) {
    }
  });
}

void TMainWindow::BoardTypeTextEdited(const QString& text) {
  // The selection follows the text: the model that it names exactly, or none.
  const int match = edBoardType->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (match != edBoardType->currentIndex()) {
    QLineEdit* edit = edBoardType->lineEdit();
    const int cursor = edit->cursorPosition();
    const QSignalBlocker blocker(edBoardType);
    edBoardType->setCurrentIndex(match);
    edit->setText(text);
    edit->setCursorPosition(cursor);
  }
  Guard([&] { fForm.edBoardTypeChange(); });
}

void TMainWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(QString::fromStdString(error.what()));
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
}

void TMainWindow::ShowError(const QString& message) {
  QMessageBox::critical(this, windowTitle(), message);
  activateWindow();
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fShown) return;
  fShown = true;
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // The focus starts on the first control of the focus order.
  edBoardType->setFocus(Qt::OtherFocusReason);
  Guard([this] { fForm.FormShow(); });
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  Guard([this] { fForm.FormClose(); });
  // The RDM window goes with the main window.
  fRdmWindow->close();
  event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == btUSBPort && event->type() == QEvent::ToolTip) return true;
  // Alt with a letter is a mnemonic, never typing, as on Windows: where it names no enabled
  // control ("Next Board" past the last board), the text fields do not take the letter either.
  // (The board type's field gets its keys through the list, which passes them on directly.)
  if ((watched == edBoardType || watched == edDestination) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool alt =
        (key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier);
    if (alt && !key->text().isEmpty() && key->text().front().isPrint()) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
