// SPDX-License-Identifier: MIT
// The RDM window of the real program on the offscreen platform: reached from the "RDM" menu by
// keyboard, not modal, its focus order, Esc, what it says on an output that carries no RDM, and
// its work on the devices behind a DMX Pro widget of the fake driver library.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/window_fixture.h"
#include "tests/support/fake_d2xx.h"

namespace {

class RdmWindowWidgetTest : public TWindowFixture {
 protected:
  TRdmWindow& Rdm() { return window->RdmWindow(); }
  template <class TWidget>
  TWidget* InRdm(const char* name) {
    auto* widget = Rdm().findChild<TWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
};

TEST_F(RdmWindowWidgetTest, TheRdmMenuSitsBetweenAdapterAndHelpAndOpensTheWindowByKeyboard) {
  QStringList menus;
  for (QAction* action : window->menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Adapter", "&RDM", "&Help"}));
  EXPECT_EQ(Menu("mnRdmDevices")->text(), "Devices...");
  EXPECT_EQ(Menu("mnRdmDevices")->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

  // Alt+R, Enter.
  QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::AltModifier);
  auto* menu = window->findChild<QMenu*>(QStringLiteral("mnRdm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
  QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_EQ(menu->activeAction(), Menu("mnRdmDevices"));
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rdm().isVisible(); }, 2000));
  EXPECT_EQ(Rdm().windowTitle(), "RDM Devices");
  EXPECT_FALSE(Rdm().isModal());
  EXPECT_TRUE(window->isEnabled());

  // Esc closes it; Ctrl+R in the main window shows it again.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Rdm()));
  QTest::keyClick(&Rdm(), Qt::Key_Escape);
  EXPECT_FALSE(Rdm().isVisible());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Rdm().isVisible(); }, 2000));
  Rdm().close();
}

// The main window works on while the RDM window is open, and takes it with it when it closes.
TEST_F(RdmWindowWidgetTest, TheMainWindowWorksOnAndTakesTheRdmWindowAlongWhenItCloses) {
  Menu("mnRdmDevices")->trigger();
  ASSERT_TRUE(Rdm().isVisible());
  Find<QSpinBox>("edAddress")->stepBy(4);
  EXPECT_EQ(window->Form().StartAddress(), 5);
  Menu("mnE131")->trigger();
  EXPECT_EQ(InRdm<QLabel>("laState")->text(),
            "E1.31 carries no RDM. Choose DMX Pro or Art-Net in the Adapter menu.");
  window->close();
  EXPECT_FALSE(Rdm().isVisible());
}

// On "DMX Open" the window says why it cannot work and offers nothing; the focus goes top to
// bottom.
TEST_F(RdmWindowWidgetTest, OnDmxOpenItSaysWhyAndOffersNothing) {
  Menu("mnRdmDevices")->trigger();
  EXPECT_EQ(InRdm<QLabel>("laState")->text(),
            "A DMX Open dongle only sends: it cannot hear RDM answers. Choose DMX Pro (a widget "
            "with RDM firmware) or Art-Net in the Adapter menu.");
  for (const char* name : {"btDiscover", "btIdentify", "btSet", "btAddressInARow"}) {
    EXPECT_FALSE(InRdm<QPushButton>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(InRdm<QSpinBox>("edStartAddress")->isEnabled());
  EXPECT_FALSE(InRdm<QTableWidget>("lvDevices")->isEnabled());

  // The focus order: the table, Discover, Identify, the start address, Set, Address in a Row.
  QStringList order;
  QWidget* widget = InRdm<QTableWidget>("lvDevices");
  for (int i = 0; i < 6; ++i) {
    order << widget->objectName();
    do {
      widget = widget->nextInFocusChain();
    } while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
             widget->parentWidget() != &Rdm());
  }
  EXPECT_EQ(order, (QStringList{"lvDevices", "btDiscover", "btIdentify", "edStartAddress", "btSet",
                                "btAddressInARow"}));
  // The mnemonics the window offers.
  EXPECT_EQ(InRdm<QPushButton>("btDiscover")->text(), "&Discover");
  EXPECT_EQ(InRdm<QPushButton>("btIdentify")->text(), "&Identify");
  EXPECT_EQ(InRdm<QLabel>("laStartAddress")->text(), "Start &Address");
  EXPECT_EQ(InRdm<QPushButton>("btSet")->text(), "&Set");
  EXPECT_EQ(InRdm<QPushButton>("btAddressInARow")->text(), "Address in a Ro&w");

  // Every caption of the table reads whole, and all of them, the node's too (shown over
  // Art-Net), fit the table's width.
  auto* table = InRdm<QTableWidget>("lvDevices");
  QHeaderView* header = table->horizontalHeader();
  int width = 0;
  for (int column = 0; column < table->columnCount(); ++column) {
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
        << table->horizontalHeaderItem(column)->text().toStdString();
    width += std::max(header->sectionSize(column), header->sectionSizeHint(column));
  }
  EXPECT_LE(width, table->viewport()->width());
  Rdm().close();
}

// Three devices behind a DMX Pro widget of the fake driver library, which the program loads as
// it would the vendor's.
class RdmWindowProWidgetTest : public RdmWindowWidgetTest {
 protected:
  void SetUp() override {
    files.Attach({{"DMX USB PRO", "EN055555"}});
    TFakeProWidget widget;
    widget.Line.Devices = {TRdmResponder(0x4A41, 0x00000102), TRdmResponder(0x4A41, 0x00000103),
                           TRdmResponder(0x7FF0, 0x0000BEEF)};
    widget.Line.Devices[0].Footprint = 16;
    widget.Line.Devices[1].Footprint = 8;
    widget.Line.Devices[1].DeviceLabel = "Wash";
    widget.Line.Devices[2].Footprint = 24;
    widget.Line.Devices[2].StartAddress = 33;
    widget.Line.Devices[2].DeviceLabel = "Stage left";
    files.SetWidget(widget);
    RdmWindowWidgetTest::SetUp();
  }
  // The row of a UID, -1 when the table has none.
  int Row(const QString& uid) {
    auto* table = InRdm<QTableWidget>("lvDevices");
    for (int row = 0; row < table->rowCount(); ++row) {
      if (table->item(row, 0)->text() == uid) return row;
    }
    return -1;
  }
  QString Cell(const QString& uid, int column) {
    const int row = Row(uid);
    return row < 0 ? QString() : InRdm<QTableWidget>("lvDevices")->item(row, column)->text();
  }
  // The frames (label 6) written to the widget so far.
  long Frames() const {
    const std::vector<std::string> calls = files.Calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("FT_Write(h1, 4: 7E 06 01 02)");
    });
  }
  bool WaitForState(const QString& begins, int milliseconds = 10000) {
    auto* state = InRdm<QLabel>("laState");
    const bool shown =
        QTest::qWaitFor([&] { return state->text().startsWith(begins); }, milliseconds);
    EXPECT_TRUE(shown) << state->text().toStdString();
    return shown;
  }

  TFakeD2XXFiles files;
};

// Worked by keyboard as a user would: the port opened, Ctrl+R, Alt+D lists the three devices
// with what they say of themselves, the one picked in the table gets a start address typed in and
// Alt+S (its row shows the value read back), and Alt+W puts them all in a row from 10; the
// frames go on all the while.
TEST_F(RdmWindowProWidgetTest, DiscoverSetAndAddressInARowByKeyboard) {
  Menu("mnDMXPro")->trigger();
  Click("btUSBPort");
  ASSERT_EQ(Find<QPushButton>("btUSBPort")->text(), "Close Port");
  QTest::keyClick(window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rdm().isVisible(); }, 2000));
  Rdm().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Rdm()));
  EXPECT_TRUE(InRdm<QPushButton>("btDiscover")->isEnabled());
  const long framesBefore = Frames();

  QTest::keyClick(&Rdm(), Qt::Key_D, Qt::AltModifier);
  ASSERT_TRUE(WaitForState("3 devices found in "));
  const QStringList stageLeft = {
      "7FF0:0000BEEF", "Tests Ltd", "Test Dimmer 16", "Stage left", "24", "33", "1 of 1"};
  for (int column = 0; column < stageLeft.size(); ++column) {
    EXPECT_EQ(Cell("7FF0:0000BEEF", column), stageLeft[column]) << "column " << column;
  }
  EXPECT_EQ(Cell("4A41:00000103", 3), "Wash");
  EXPECT_EQ(Cell("4A41:00000102", 4), "16");
  EXPECT_TRUE(InRdm<QTableWidget>("lvDevices")->isColumnHidden(7)) << "no node on a widget";

  // The table takes the focus first; the arrows pick the device.
  auto* table = InRdm<QTableWidget>("lvDevices");
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Home);
  while (table->currentRow() != Row("7FF0:0000BEEF")) {
    const int before = table->currentRow();
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_NE(table->currentRow(), before);
  }
  QTest::keyClick(&Rdm(), Qt::Key_A, Qt::AltModifier);
  auto* start = InRdm<QSpinBox>("edStartAddress");
  ASSERT_TRUE(start->hasFocus());
  EXPECT_EQ(start->maximum(), 513 - 24);
  start->selectAll();
  QTest::keyClicks(start, "401");
  QTest::keyClick(&Rdm(), Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitForState("7FF0:0000BEEF: start address 401, read back."));
  EXPECT_EQ(Cell("7FF0:0000BEEF", 5), "401");

  start->selectAll();
  QTest::keyClicks(start, "10");
  QTest::keyClick(&Rdm(), Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(WaitForState("Address in a Row: 3 devices set and read back."));
  int next = 10;
  for (int row = 0; row < table->rowCount(); ++row) {
    EXPECT_EQ(table->item(row, 5)->text(), QString::number(next)) << "row " << row;
    next += table->item(row, 4)->text().toInt();
  }
  EXPECT_GT(Frames(), framesBefore) << "the frames went on while RDM worked";

  // The port closed: the window says what to open first and offers nothing.
  Click("btUSBPort");
  EXPECT_EQ(InRdm<QLabel>("laState")->text(),
            "Open the DMX Pro widget's port first (\"Open Port\").");
  EXPECT_FALSE(InRdm<QPushButton>("btDiscover")->isEnabled());
  Rdm().close();
}

}  // namespace
