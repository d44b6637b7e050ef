// SPDX-License-Identifier: MIT
// The main window on Qt widgets.
#include "platform/main_window.h"

#include <algorithm>
#include <array>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QTableView>

#include "main/board_models.h"
#include "platform/group_box_style.h"
#include "platform/icons.h"
#include "platform/menu_check_style.h"
#include "platform/widgets.h"
#include "usb/d2xx_loader.h"
#include "usb/device_text.h"

namespace {

// A spin field whose text cannot be edited: its value moves only by stepping.
class TStepSpinBox final : public QSpinBox {
 public:
  explicit TStepSpinBox(QWidget* parent) : QSpinBox(parent) {
    lineEdit()->setReadOnly(true);
    lineEdit()->setAcceptDrops(false);
  }
};

constexpr int DongleColumnWidths[] = {150, 75};

// The dongle list shows both texts of the selected row, as its drop-down shows every row, so
// that two dongles of the same description can be told apart without opening it.
class TTwoColumnComboBox final : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int row = currentIndex();
    if (row < 0) return;
    QRect cell =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int right = cell.right();
    const QString texts[] = {model()->index(row, 0, rootModelIndex()).data().toString(),
                             model()->index(row, 1, rootModelIndex()).data().toString()};
    // A row without a serial number gives its description the whole width.
    const int columns = texts[1].isEmpty() ? 1 : 2;
    for (int column = 0; column < columns; ++column) {
      const bool last = column == columns - 1;
      cell.setWidth(last ? right - cell.left() + 1 : DongleColumnWidths[0] - 4);
      const QString text = fontMetrics().elidedText(texts[column], Qt::ElideRight, cell.width());
      style()->drawItemText(&painter, cell, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                            isEnabled(), text, QPalette::ButtonText);
      cell.moveLeft(cell.left() + DongleColumnWidths[0]);
    }
  }
};

// A caption just above a control, flush with its left edge.
void LabelAbove(QWidget* control, const QString& text) {
  auto* label = new QLabel(text, control->parentWidget());
  label->setFont(WindowFont(false));
  label->setGeometry(control->x(), control->y() - 14,
                     std::max(control->width(), label->sizeHint().width()), 13);
  label->setBuddy(control);
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height) {
  auto* group = Place(new QGroupBox(caption, parent), name, left, top, width, height);
  group->setFont(WindowFont(true));
  auto* style = new TGroupBoxStyle();
  style->setParent(group);
  group->setStyle(style);
  return group;
}

}  // namespace

TMainWindow::TMainWindow()
    : fForm(*this, fFrameTimer, fUdpClient, fNetworkInterfaces, FindD2XXDriver) {
  setWindowTitle(QStringLiteral("Kelvane"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont(false));
  BuildControls();
  BuildMenu();
  ConnectEvents();
  fForm.FormCreate();
}

TMainWindow::~TMainWindow() {
  // The clock stops and lets go of the logic before the logic's sender goes.
  fFrameTimer.Timer().stop();
  fFrameTimer.Timer().disconnect(this);
  fForm.FormDestroy();
}

void TMainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(288, 200);
  setCentralWidget(client);
  // The window takes the size of its client area and menu bar and cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  gbUSB = Group(client, "gbUSB", QStringLiteral("USB Adapter"), 4, 4, 281, 83);
  edDongleList = Place(new TTwoColumnComboBox(gbUSB), "edDongleList", 4, 27, 273, 22);
  edDongleList->setFont(WindowFont(true));
  fDongleRows = new QStandardItemModel(0, 2, edDongleList);
  edDongleList->setModel(fDongleRows);
  auto* rows = new QTableView(edDongleList);
  rows->horizontalHeader()->hide();
  rows->verticalHeader()->hide();
  rows->setShowGrid(true);
  rows->setSelectionBehavior(QAbstractItemView::SelectRows);
  rows->setSelectionMode(QAbstractItemView::SingleSelection);
  edDongleList->setView(rows);
  rows->setColumnWidth(0, DongleColumnWidths[0]);
  rows->setColumnWidth(1, DongleColumnWidths[1]);
  rows->setFont(WindowFont(true));
  rows->verticalHeader()->setDefaultSectionSize(rows->fontMetrics().height() + 4);
  rows->setMinimumHeight(200);
  // The closed list cuts long texts: its tip shows the selected row's whole texts.
  connect(edDongleList, &QComboBox::currentIndexChanged, edDongleList, [this](int row) {
    QStringList texts;
    for (int column = 0; row >= 0 && column < 2; ++column) {
      const QString text = fDongleRows->item(row, column)->text();
      if (!text.isEmpty()) texts << text;
    }
    edDongleList->setToolTip(texts.join(QLatin1Char('\n')));
  });
  LabelAbove(edDongleList, QStringLiteral("Dongle List"));
  btRescan = Button(gbUSB, "btRescan", QStringLiteral("Rescan"),
                    ProgramIcon(QStringLiteral("rescan")), 4, 52, 75, 25);
  btUSBPort = Button(gbUSB, "btUSBPort", QStringLiteral("Open Port"),
                     ProgramIcon(QStringLiteral("bolt")), 84, 52, 81, 25);
  // The button carries a hint, but hints are off for the window: no tooltip is ever shown.
  btUSBPort->setToolTip(QStringLiteral("Open or close the selected port"));
  btUSBPort->installEventFilter(this);

  gbE131 = Group(client, "gbE131", QStringLiteral("E1.31 Bridge"), 4, 88, 281, 55);
  edUniverse = Place(new TStepSpinBox(gbE131), "edUniverse", 4, 27, 75, 22);
  edUniverse->setRange(1, 63999);
  edUniverse->setValue(1);
  LabelAbove(edUniverse, QStringLiteral("Universe"));
  btE131Port = Button(gbE131, "btE131Port", QStringLiteral("Open Port"),
                      ProgramIcon(QStringLiteral("bolt")), 84, 26, 81, 25);
  // The network interface that E1.31 leaves through, in the free space right of "Open Port".
  edInterface = Place(new QComboBox(gbE131), "edInterface", 170, 27, 107, 22);
  // Every run starts with the system's routing; the interfaces are listed when E1.31 is chosen.
  edInterface->addItem(QStringLiteral("Default"));
  LabelAbove(edInterface, QStringLiteral("Interface"));

  GroupBox2 = Group(client, "GroupBox2", QStringLiteral("Controller"), 4, 144, 281, 53);
  edBoardType = Place(new QComboBox(GroupBox2), "edBoardType", 4, 28, 121, 21);
  edBoardType->setEditable(true);
  edBoardType->setInsertPolicy(QComboBox::NoInsert);
  edBoardType->setCompleter(nullptr);
  for (const TBoardModel& model : BoardModels) {
    edBoardType->addItem(
        QString::fromLatin1(model.Name.data(), static_cast<qsizetype>(model.Name.size())));
  }
  // The text names the first model, but no row is selected until the window is shown.
  edBoardType->setCurrentIndex(-1);
  edBoardType->setEditText(edBoardType->itemText(0));
  LabelAbove(edBoardType, QStringLiteral("Board Type"));
  edAddress = Place(new TStepSpinBox(GroupBox2), "edAddress", 128, 27, 69, 22);
  edAddress->setRange(1, 512);
  edAddress->setValue(1);
  LabelAbove(edAddress, QStringLiteral("Start Address"));
  laChannel1 =
      Place(new QLabel(QStringLiteral("CH1: xxx"), GroupBox2), "laChannel1", 220, 20, 42, 13);
  laChannel2 =
      Place(new QLabel(QStringLiteral("CH2: xxx"), GroupBox2), "laChannel2", 220, 36, 42, 13);
  for (QLabel* label : {laChannel1, laChannel2}) label->setMinimumWidth(label->width());

  setTabOrder(edBoardType, edAddress);
  setTabOrder(edAddress, edUniverse);
  setTabOrder(edUniverse, btE131Port);
  setTabOrder(btE131Port, edInterface);
  setTabOrder(edInterface, btRescan);
  setTabOrder(btRescan, btUSBPort);
  setTabOrder(btUSBPort, edDongleList);
}

void TMainWindow::BuildMenu() {
  menuBar()->setFont(WindowFont(false));
  const auto item = [this](QMenu* menu, const char* name, const QString& caption,
                           const QString& icon) {
    QAction* action = menu->addAction(ProgramIcon(icon), caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setIconVisibleInMenu(true);
    return action;
  };
  QMenu* mnFile = menuBar()->addMenu(QStringLiteral("&File"));
  mnFile->setObjectName(QStringLiteral("mnFile"));
  mnExit = item(mnFile, "mnExit", QStringLiteral("E&xit"), QStringLiteral("power"));
  QMenu* mnAdapter = menuBar()->addMenu(QStringLiteral("&Adapter"));
  mnAdapter->setObjectName(QStringLiteral("mnAdapter"));
  mnDMXOpen = item(mnAdapter, "mnDMXOpen", QStringLiteral("DMX Open"), QStringLiteral("usb"));
  mnDMXPro = item(mnAdapter, "mnDMXPro", QStringLiteral("DMX Pro"), QStringLiteral("usb"));
  mnE131 = item(mnAdapter, "mnE131", QStringLiteral("E1.31"), QStringLiteral("network"));
  for (QAction* adapter : {mnDMXOpen, mnDMXPro, mnE131}) adapter->setCheckable(true);
  auto* checkStyle = new TMenuCheckStyle();
  checkStyle->setParent(mnAdapter);
  mnAdapter->setStyle(checkStyle);
  QMenu* mnHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  mnHelp->setObjectName(QStringLiteral("mnHelp"));
  mnAbout = item(mnHelp, "mnAbout", QStringLiteral("About..."), QStringLiteral("info"));
}

void TMainWindow::ConnectEvents() {
  const auto onClick = [this](QPushButton* button, void (TfmMain::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guard([&] { (fForm.*handler)(); }); });
  };
  onClick(btRescan, &TfmMain::btRescanClick);
  onClick(btUSBPort, &TfmMain::btUSBPortClick);
  onClick(btE131Port, &TfmMain::btE131PortClick);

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
  onMenu(mnAbout, &TfmMain::mnAboutClick);

  connect(edAddress, &QSpinBox::valueChanged, this,
          [this] { Guard([&] { fForm.edAddressChange(); }); });
  connect(edUniverse, &QSpinBox::valueChanged, this,
          [this] { Guard([&] { fForm.edUniverseChange(); }); });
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
  event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == btUSBPort && event->type() == QEvent::ToolTip) return true;
  return QMainWindow::eventFilter(watched, event);
}

// The seam's enumerations list the controls in the order of these arrays.
void TMainWindow::SetEnabled(TControl control, bool enabled) {
  const std::array<QWidget*, 8> widgets{gbUSB,  edDongleList, btRescan,   btUSBPort,
                                        gbE131, edUniverse,   btE131Port, edInterface};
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
  static_cast<QTableView*>(edDongleList->view())->clearSpans();
  fDongleRows->removeRows(0, fDongleRows->rowCount());
  edDongleList->setCurrentIndex(-1);
}

void TMainWindow::AddDongleRow(const std::string& description, const std::string& serialNumber) {
  const auto cell = [](const std::string& bytes) {
    const std::u16string decoded = DecodeDeviceText(bytes);
    const QString text = QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size()));
    auto* item = new QStandardItem(text);
    item->setToolTip(text);  // the whole text where the column cuts it
    return item;
  };
  fDongleRows->appendRow({cell(description), cell(serialNumber)});
  // As in the closed list, a row without a serial number spans both columns.
  if (serialNumber.empty()) {
    static_cast<QTableView*>(edDongleList->view())->setSpan(fDongleRows->rowCount() - 1, 0, 1, 2);
  }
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
