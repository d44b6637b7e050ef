// SPDX-License-Identifier: MIT
// The main window's layout: its controls with their positions, sizes, fonts and focus order, and
// its menu.
#include "platform/main_window.h"

#include <algorithm>
#include <array>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QTableView>

#include "main/board_models.h"
#include "platform/group_box_style.h"
#include "platform/icons.h"
#include "platform/menu_check_style.h"
#include "platform/widgets.h"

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
constexpr int MaxVisibleDongleRows = 8;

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
    for (int column = 0; column < 2; ++column) {
      cell.setWidth(column == 0 ? DongleColumnWidths[0] - 4 : right - cell.left() + 1);
      const QString text =
          fontMetrics().elidedText(model()->index(row, column, rootModelIndex()).data().toString(),
                                   Qt::ElideRight, cell.width());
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

void TMainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(288, 286);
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
  // The dropped-down list is as tall as its rows, up to this many; more scroll.
  edDongleList->setMaxVisibleItems(MaxVisibleDongleRows);
  LabelAbove(edDongleList, QStringLiteral("Dongle List"));
  btRescan = Button(gbUSB, "btRescan", QStringLiteral("Rescan"),
                    ProgramIcon(QStringLiteral("rescan")), 4, 52, 75, 25);
  btUSBPort = Button(gbUSB, "btUSBPort", QStringLiteral("Open Port"),
                     ProgramIcon(QStringLiteral("bolt")), 84, 52, 81, 25);
  // The button carries a hint, but hints are off for the window: no tooltip is ever shown.
  btUSBPort->setToolTip(QStringLiteral("Open or close the selected port"));
  btUSBPort->installEventFilter(this);

  // The network group, for E1.31 and Art-Net: the universe and the destination in the first
  // row; the Art-Net Port-Address as nodes show it, the port button ("Open Port" in the column
  // of the USB group's) and the interface in the second; where the running output sends in the
  // third.
  gbE131 = Group(client, "gbE131", QStringLiteral("E1.31 Bridge"), 4, 88, 281, 112);
  edUniverse = Place(new TStepSpinBox(gbE131), "edUniverse", 4, 27, 75, 22);
  edUniverse->setRange(1, 63999);
  edUniverse->setValue(1);
  LabelAbove(edUniverse, QStringLiteral("Universe"));
  // Empty for the universe's multicast group (its placeholder names the group), or the unicast
  // address of one receiver.
  edDestination = Place(new QLineEdit(gbE131), "edDestination", 84, 27, 193, 22);
  edDestination->setAccessibleName(QStringLiteral("Destination"));
  edDestination->setMaxLength(64);
  LabelAbove(edDestination, QStringLiteral("Destination"));
  edDestination->installEventFilter(this);
  btE131Port = Button(gbE131, "btE131Port", QStringLiteral("Open Port"),
                      ProgramIcon(QStringLiteral("bolt")), 84, 66, 81, 25);
  // The network interface that E1.31 multicast leaves through, right of "Open Port".
  edInterface = Place(new QComboBox(gbE131), "edInterface", 170, 67, 107, 22);
  // Every run starts with the system's routing; the interfaces are listed when E1.31 is chosen.
  edInterface->addItem(QStringLiteral("Default"));
  LabelAbove(edInterface, QStringLiteral("Interface"));
  laPortAddress = Place(new QLabel(gbE131), "laPortAddress", 4, 59, 75, 28);
  laPortAddress->setAccessibleName(QStringLiteral("Net:Sub-Net:Universe"));
  laNetworkState = Place(new QLabel(gbE131), "laNetworkState", 4, 94, 273, 13);
  for (QLabel* label : {laPortAddress, laNetworkState}) label->setMinimumWidth(label->width());

  GroupBox2 = Group(client, "GroupBox2", QStringLiteral("Controller"), 4, 201, 281, 82);
  edBoardType = Place(new QComboBox(GroupBox2), "edBoardType", 4, 28, 121, 21);
  edBoardType->setEditable(true);
  edBoardType->setInsertPolicy(QComboBox::NoInsert);
  edBoardType->setCompleter(nullptr);
  edBoardType->installEventFilter(this);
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
  // A row of boards: the next board's start address, and the slots this board takes (for its
  // sticker), in a second row under the board type and the start address.
  btNextBoard = Button(GroupBox2, "btNextBoard", QStringLiteral("&Next Board"),
                       ProgramIcon(QStringLiteral("next")), 4, 53, 95, 25);
  laSlots = Place(new QLabel(GroupBox2), "laSlots", 128, 59, 90, 13);
  for (QLabel* label : {laChannel1, laChannel2, laSlots}) label->setMinimumWidth(label->width());

  setTabOrder(edBoardType, edAddress);
  setTabOrder(edAddress, btNextBoard);
  setTabOrder(btNextBoard, edUniverse);
  setTabOrder(edUniverse, edDestination);
  setTabOrder(edDestination, btE131Port);
  setTabOrder(btE131Port, edInterface);
  setTabOrder(edInterface, btRescan);
  setTabOrder(btRescan, btUSBPort);
  setTabOrder(btUSBPort, edDongleList);
}

// The dropped-down dongle list shows every row whole, as Windows drop-downs do: each column as
// wide as its widest text, and never narrower than in the closed field, which keeps its two
// columns.
void TMainWindow::FitDongleRows() {
  auto* rows = static_cast<QTableView*>(edDongleList->view());
  int width = 2 * rows->frameWidth();
  for (int column = 0; column < 2; ++column) {
    int columnWidth = DongleColumnWidths[column];
    for (int row = 0; row < fDongleRows->rowCount(); ++row) {
      // The grid line takes a pixel of the column.
      columnWidth = std::max(columnWidth,
                             rows->sizeHintForIndex(fDongleRows->index(row, column)).width() + 1);
    }
    rows->setColumnWidth(column, columnWidth);
    width += columnWidth;
  }
  // Room for the scroll bar, which a long list shows.
  width += rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, rows);
  rows->setMinimumWidth(std::max(width, edDongleList->width()));
  // As tall as its rows, up to MaxVisibleDongleRows; a longer list scrolls.
  const int visible = std::min(fDongleRows->rowCount(), MaxVisibleDongleRows);
  rows->setMaximumHeight(fDongleRows->rowCount() > MaxVisibleDongleRows
                             ? visible * rows->verticalHeader()->defaultSectionSize() +
                                   2 * rows->frameWidth()
                             : QWIDGETSIZE_MAX);
}

void TMainWindow::BuildMenu() {
  menuBar()->setFont(WindowFont(false));
  const auto item = [](QMenu* menu, const char* name, const QString& caption, const QString& icon) {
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
  mnArtNet = item(mnAdapter, "mnArtNet", QStringLiteral("Art-Net"), QStringLiteral("network"));
  for (QAction* adapter : {mnDMXOpen, mnDMXPro, mnE131, mnArtNet}) adapter->setCheckable(true);
  auto* checkStyle = new TMenuCheckStyle();
  checkStyle->setParent(mnAdapter);
  mnAdapter->setStyle(checkStyle);
  // RDM between "Adapter" and "Help": the devices on the running output.
  QMenu* mnRdm = menuBar()->addMenu(QStringLiteral("&RDM"));
  mnRdm->setObjectName(QStringLiteral("mnRdm"));
  mnRdmDevices =
      item(mnRdm, "mnRdmDevices", QStringLiteral("Devices..."), QStringLiteral("rescan"));
  mnRdmDevices->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  QMenu* mnHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  mnHelp->setObjectName(QStringLiteral("mnHelp"));
  mnAbout = item(mnHelp, "mnAbout", QStringLiteral("About..."), QStringLiteral("info"));
}
