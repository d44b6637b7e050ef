// SPDX-License-Identifier: MIT
// The RDM window on Qt widgets: its controls, their places and focus order, and its events,
// each handed to the window logic.
#include "platform/rdm_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/icons.h"
#include "platform/widgets.h"

namespace {

// Each column's caption and its least width in pixels; BuildControls widens a column further when
// its header needs more room for the caption.
struct TColumn {
  const char* Caption;
  int Width;
};
constexpr TColumn Columns[] = {{"UID", 100},        {"Manufacturer", 100}, {"Model", 110},
                               {"Label", 105},      {"Footprint", 70},     {"Start Address", 95},
                               {"Personality", 80}, {"Node", 85}};
// The index of "Node", the last of the eight columns: hidden when built, shown or hidden again
// only through ShowNodeColumn.
constexpr int NodeColumn = 7;

// The logic's clock: milliseconds of the steady clock, which never jumps when the system's wall
// clock is set.
long long SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// fTimer is declared before fForm, so it is built before the logic is handed it; the control
// pointers stay null until BuildControls runs.
TRdmWindow::TRdmWindow(QWidget* mainWindow, IRdmOutput& output, TRdmUid controller)
    : QWidget(mainWindow, Qt::Window),
      fForm(*this, fTimer, output, SteadyMilliseconds, controller) {
  setWindowTitle(QStringLiteral("RDM Devices"));
  setFont(WindowFont(false));
  BuildControls();
  ConnectEvents();
}

// Client area 760 x 292: the table over the whole width; under it Discover, Identify, the start
// address with Set, and Address in a Row in one row; the state line at the bottom.
void TRdmWindow::BuildControls() {
  // Every control is placed at fixed pixel positions, so the window keeps one size.
  setFixedSize(760, 292);
  lvDevices = Place(new QTableWidget(0, static_cast<int>(std::size(Columns)), this), "lvDevices", 4,
                    4, 752, 208);
  lvDevices->setAccessibleName(QStringLiteral("Devices"));
  QStringList captions;
  for (const TColumn& column : Columns) captions << QString::fromLatin1(column.Caption);
  lvDevices->setHorizontalHeaderLabels(captions);
  // Each caption reads whole, whatever the font.
  for (int i = 0; i < static_cast<int>(std::size(Columns)); ++i) {
    // Example: "Start Address" asks 95; if the font's header hint is 110, the column gets 110.
    lvDevices->setColumnWidth(
        i, std::max(Columns[i].Width, lvDevices->horizontalHeader()->sectionSizeHint(i)));
  }
  lvDevices->horizontalHeader()->setStretchLastSection(true);
  lvDevices->verticalHeader()->hide();
  lvDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDevices->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDevices->setTabKeyNavigation(false);
  // Rows take the font's height plus 6 pixels, so a larger font still fits each row.
  lvDevices->verticalHeader()->setDefaultSectionSize(lvDevices->fontMetrics().height() + 6);
  lvDevices->setColumnHidden(NodeColumn, true);

  btDiscover = Button(this, "btDiscover", QStringLiteral("&Discover"),
                      ProgramIcon(QStringLiteral("rescan")), 4, 220, 90, 25);
  // Identify is a toggle: its checked state is read and set by the logic through IdentifyChecked
  // and SetIdentifyChecked.
  btIdentify = Button(this, "btIdentify", QStringLiteral("&Identify"), QIcon(), 100, 220, 75, 25);
  btIdentify->setCheckable(true);
  // "Start Address" reads whole before its field, whatever the font.
  auto* caption =
      Place(new QLabel(QStringLiteral("Start &Address"), this), "laStartAddress", 186, 226, 80, 13);
  // The field starts 4 pixels after the caption. Example: caption at 186, 80 wide, gives a field
  // at 270, Set at 336 and Address in a Row at 412.
  caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
  const int field = caption->x() + caption->width() + 4;
  edStartAddress = Place(new QSpinBox(this), "edStartAddress", field, 221, 60, 22);
  edStartAddress->setRange(1, 512);
  // The buddy makes the caption's Alt+A mnemonic move the focus to the start address field.
  caption->setBuddy(edStartAddress);
  btSet = Button(this, "btSet", QStringLiteral("&Set"), QIcon(), field + 66, 220, 60, 25);
  btAddressInARow = Button(this, "btAddressInARow", QStringLiteral("Address in a Ro&w"),
                           ProgramIcon(QStringLiteral("next")), field + 142, 220, 130, 25);
  laState = Place(new QLabel(this), "laState", 4, 252, 752, 36);
  laState->setWordWrap(true);
  laState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The chain runs table, Discover, Identify, start address, Set, Address in a Row.
  setTabOrder(lvDevices, btDiscover);
  setTabOrder(btDiscover, btIdentify);
  setTabOrder(btIdentify, edStartAddress);
  setTabOrder(edStartAddress, btSet);
  setTabOrder(btSet, btAddressInARow);
}

void TRdmWindow::ConnectEvents() {
  // Wraps a TfmRdm member handler so that each click reaches the logic through Guard.
  const auto onClick = [this](QPushButton* button, void (TfmRdm::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guard([&] { (fForm.*handler)(); }); });
  };
  onClick(btDiscover, &TfmRdm::btDiscoverClick);
  onClick(btIdentify, &TfmRdm::btIdentifyClick);
  onClick(btSet, &TfmRdm::btSetClick);
  onClick(btAddressInARow, &TfmRdm::btAddressInARowClick);
  connect(lvDevices, &QTableWidget::itemSelectionChanged, this,
          [this] { Guard([&] { fForm.lvDevicesChange(); }); });
  // Each tick of the poll clock runs the logic's timer handler, also under Guard.
  connect(&fTimer.Timer(), &QTimer::timeout, this,
          [this] { Guard([&] { fForm.RdmTimerTimer(); }); });
}

// Every handler of the logic runs here, so no exception escapes into Qt's event loop; the message
// replaces the state line.
void TRdmWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    laState->setText(QString::fromStdString(error.what()));
  } catch (...) {
    laState->setText(QStringLiteral("Unknown error"));
  }
}

void TRdmWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first time, beside the main window where the screen has room, so that both stay in
  // sight; otherwise under it, or at last over its middle.
  if (!fPlaced && parentWidget() != nullptr) {
    fPlaced = true;
    const QRect main = parentWidget()->frameGeometry();
    // With no screen known, an empty rectangle contains no frame, so both tests fail and the
    // window is centred over the main window.
    const QRect screen = parentWidget()->screen() ? parentWidget()->screen()->availableGeometry()
                                                  : QRect(main.topLeft(), QSize(0, 0));
    QRect frame = frameGeometry();
    // Example: a main window whose right edge is at 900 puts this one's left at 908, level with
    // its top.
    frame.moveTopLeft(QPoint(main.right() + 8, main.top()));
    if (!screen.contains(frame)) frame.moveTopLeft(QPoint(main.left(), main.bottom() + 8));
    if (!screen.contains(frame)) frame.moveCenter(main.center());
    move(frame.topLeft());
  }
  // The table takes the focus first, then the logic is told the window is shown.
  lvDevices->setFocus(Qt::OtherFocusReason);
  Guard([this] { fForm.FormShow(); });
}

void TRdmWindow::closeEvent(QCloseEvent* event) {
  // The close is accepted even when the logic's handler throws, so the window can always be
  // closed.
  Guard([this] { fForm.FormClose(); });
  event->accept();
}

void TRdmWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes; Escape with any modifier goes to the base handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TRdmWindow::SetEnabled(TRdmControl control, bool enabled) {
  QWidget* widget = nullptr;
  // The switch names every control of TRdmControl; widget stays null for any other value.
  switch (control) {
    case TRdmControl::lvDevices:
      widget = lvDevices;
      break;
    case TRdmControl::btDiscover:
      widget = btDiscover;
      break;
    case TRdmControl::btIdentify:
      widget = btIdentify;
      break;
    case TRdmControl::edStartAddress:
      widget = edStartAddress;
      break;
    case TRdmControl::btSet:
      widget = btSet;
      break;
    case TRdmControl::btAddressInARow:
      widget = btAddressInARow;
      break;
  }
  widget->setEnabled(enabled);
}

void TRdmWindow::SetCaption(TRdmCaptioned control, const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  // Any captioned control other than Discover sets the state line.
  if (control == TRdmCaptioned::btDiscover) {
    btDiscover->setText(text);
  } else {
    laState->setText(text);
  }
}

bool TRdmWindow::IdentifyChecked() const {
  return btIdentify->isChecked();
}

void TRdmWindow::SetIdentifyChecked(bool checked) {
  // Signals are blocked while the logic sets the state, so no toggle reads as the user's.
  const QSignalBlocker blocker(btIdentify);
  btIdentify->setChecked(checked);
}

int TRdmWindow::StartAddress() const {
  return edStartAddress->value();
}

void TRdmWindow::SetStartAddress(int value) {
  // QSpinBox clamps the value into its range of 1 to the present maximum.
  edStartAddress->setValue(value);
}

void TRdmWindow::SetStartAddressMaximum(int maximum) {
  // A maximum below the minimum would take the minimum down with it.
  edStartAddress->setRange(1, std::max(1, maximum));
}

void TRdmWindow::ShowNodeColumn(bool shown) {
  lvDevices->setColumnHidden(NodeColumn, !shown);
}

// Texts from devices are shown as plain text, never read as markup.
void TRdmWindow::SetRows(const std::vector<std::vector<std::string>>& rows) {
  // With signals blocked, rebuilding the rows never calls the logic's selection handler.
  const QSignalBlocker blocker(lvDevices);
  lvDevices->clearSelection();
  lvDevices->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const std::vector<std::string>& cells = rows[static_cast<std::size_t>(row)];
    for (int column = 0; column < lvDevices->columnCount(); ++column) {
      // A row with fewer cells than columns gets empty cells; cells beyond the last column are
      // ignored.
      const QString text = column < static_cast<int>(cells.size())
                               ? QString::fromStdString(cells[static_cast<std::size_t>(column)])
                               : QString();
      lvDevices->setItem(row, column, new QTableWidgetItem(text));
    }
  }
  // With no current item, no row appears selected after the rebuild.
  lvDevices->setCurrentItem(nullptr);
}

int TRdmWindow::SelectedRow() const {
  const QList<QTableWidgetItem*> selected = lvDevices->selectedItems();
  // Selection is by whole single rows, so the first selected item's row is the row; -1 when none.
  return selected.isEmpty() ? -1 : selected.front()->row();
}

void TRdmWindow::SelectRow(int row) {
  // A selection made by the logic sends no change back to it; a negative row clears the selection.
  const QSignalBlocker blocker(lvDevices);
  if (row < 0) {
    lvDevices->clearSelection();
  } else {
    lvDevices->selectRow(row);
  }
}
