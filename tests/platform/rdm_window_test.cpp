// SPDX-License-Identifier: MIT
// The RDM window of the real program on the offscreen platform: reached from the "RDM" menu by
// keyboard, not modal, its focus order, Esc, and what it says on an output that carries no RDM.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>

#include "tests/platform/window_fixture.h"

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
  Rdm().close();
}

}  // namespace
