// SPDX-License-Identifier: MIT
// The real main window on the offscreen platform: layout, spin fields, focus, menus, groups.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QToolTip>

#include "tests/platform/window_fixture.h"

namespace {

struct TPlacement {
  const char* Name;
  QRect Geometry;
};

using MainWindowTest = TWindowFixture;

// The control's label stands just above it, flush with its left edge, and names it.
void ExpectLabelAbove(const QWidget* control, const char* text) {
  const QLabel* label = nullptr;
  for (const QLabel* candidate : control->parentWidget()->findChildren<QLabel*>()) {
    if (candidate->buddy() == control) label = candidate;
  }
  ASSERT_NE(label, nullptr) << text;
  EXPECT_EQ(label->text(), text);
  EXPECT_EQ(label->x(), control->x());
  EXPECT_LE(label->geometry().bottom(), control->y());
}

TEST_F(MainWindowTest, WindowAndControlsStandWhereTheLayoutPutsThem) {
  EXPECT_EQ(window->windowTitle(), "Kelvane");
  EXPECT_EQ(window->centralWidget()->size(), QSize(288, 286));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->centralWidget()->y(), window->menuBar()->height());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  const QPoint screenCentre = window->screen()->availableGeometry().center();
  EXPECT_LE((window->frameGeometry().center() - screenCentre).manhattanLength(), 2);

  const TPlacement placements[] = {
      {"gbUSB", {4, 4, 281, 83}},           {"edDongleList", {4, 27, 273, 22}},
      {"btRescan", {4, 52, 75, 25}},        {"btUSBPort", {84, 52, 81, 25}},
      {"gbE131", {4, 88, 281, 112}},        {"edUniverse", {4, 27, 75, 22}},
      {"edDestination", {84, 27, 193, 22}}, {"btE131Port", {84, 66, 81, 25}},
      {"edInterface", {170, 67, 107, 22}},  {"laPortAddress", {4, 59, 75, 28}},
      {"laNetworkState", {4, 94, 273, 13}}, {"GroupBox2", {4, 201, 281, 82}},
      {"btNextBoard", {4, 53, 95, 25}},     {"edBoardType", {4, 28, 121, 21}},
      {"edAddress", {128, 27, 69, 22}},     {"laChannel1", {220, 20, 42, 13}},
      {"laChannel2", {220, 36, 42, 13}},
  };
  for (const TPlacement& p : placements) {
    EXPECT_EQ(Find<QWidget>(p.Name)->geometry(), p.Geometry) << p.Name;
  }
  for (const char* group : {"gbUSB", "gbE131", "GroupBox2"}) {
    EXPECT_TRUE(Find<QGroupBox>(group)->font().bold()) << group;
  }
  EXPECT_FALSE(Find<QPushButton>("btRescan")->font().bold());
  EXPECT_EQ(Find<QGroupBox>("GroupBox2")->title(), "Controller");
  EXPECT_EQ(Find<QGroupBox>("gbE131")->title(), "E1.31 Bridge");
  EXPECT_EQ(Find<QGroupBox>("gbUSB")->title(), "USB Adapter");
}

TEST_F(MainWindowTest, GroupCaptionsSitOnTheFrameLineAndNoLineCrossesALabel) {
  for (const char* name : {"gbUSB", "gbE131", "GroupBox2"}) {
    SCOPED_TRACE(name);
    auto* group = Find<QGroupBox>(name);
    // The group as it paints itself, without its controls.
    QImage image(group->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    group->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The frame's top line, found where no caption is: the first row that differs from the
    // window's background at the right end of the group.
    const int x = image.width() - 20;
    const QColor background = image.pixelColor(x, 0);
    int frameTop = -1;
    for (int y = 0; y < image.height() && frameTop < 0; ++y) {
      if (image.pixelColor(x, y) != background) frameTop = y;
    }
    ASSERT_GT(frameTop, 0);
    // The caption sits on the line: the line lies within the caption's height.
    EXPECT_LT(frameTop, QFontMetrics(group->font()).height());
    for (QLabel* label : group->findChildren<QLabel*>()) {
      EXPECT_GT(label->geometry().top(), frameTop) << label->text().toStdString();
    }
  }
}

// The text of the editable fields is drawn inside them: "Quenta Q3" in the board type, "1" in
// the spin fields (also the disabled universe). A font whose lines are too high for the field
// draws it outside, where it is clipped away.
TEST_F(MainWindowTest, TheBoardTypeAndTheSpinFieldsShowTheirText) {
  Find<QPushButton>("btRescan")->setFocus();  // no text cursor in the board type
  for (const char* name : {"edBoardType", "edAddress", "edUniverse"}) {
    QLineEdit* edit = Find<QWidget>(name)->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr) << name;
    ASSERT_FALSE(edit->text().isEmpty()) << name;
    // Inside the frame: the pixels clearly darker than the field's background are the text's.
    const QImage image = edit->grab().toImage();
    const QRect inside = image.rect().adjusted(3, 3, -3, -3);
    const int background = qGray(image.pixel(inside.right(), inside.center().y()));
    int text = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        if (qGray(image.pixel(x, y)) < background - 40) ++text;
      }
    }
    EXPECT_GE(text, 5) << name << ": no text drawn, in the font "
                       << QFontInfo(edit->font()).family().toStdString();
  }
}

TEST_F(MainWindowTest, TheInterfaceListStandsRightOfOpenPortWithItsLabel) {
  auto* list = Find<QComboBox>("edInterface");
  EXPECT_EQ(list->parentWidget()->objectName(), "gbE131");
  EXPECT_GT(list->x(), Find<QPushButton>("btE131Port")->geometry().right());
  EXPECT_LE(list->geometry().right(), list->parentWidget()->width() - 4);
  ExpectLabelAbove(list, "Interface");
  EXPECT_FALSE(list->isEnabled());  // not before E1.31 is chosen
  EXPECT_EQ(list->currentText(), "Default");

  Menu("mnE131")->trigger();  // picks the adapter only; nothing is sent before "Open Port"
  ASSERT_GE(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "Default");
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_TRUE(list->isEnabled());
}

// The destination field: beside the universe with its label, empty and showing the universe's
// group, reached by Tab from the universe, and while it holds text the interface list is off.
TEST_F(MainWindowTest, TheDestinationFieldShowsTheGroupAndATypedAddressTurnsTheInterfaceOff) {
  auto* destination = Find<QLineEdit>("edDestination");
  auto* universe = Find<QSpinBox>("edUniverse");
  auto* list = Find<QComboBox>("edInterface");
  EXPECT_EQ(destination->parentWidget()->objectName(), "gbE131");
  EXPECT_EQ(destination->accessibleName(), "Destination");
  ExpectLabelAbove(destination, "Destination");
  EXPECT_EQ(destination->text(), "");
  EXPECT_EQ(destination->placeholderText(), "239.255.0.1 (multicast)");
  EXPECT_FALSE(destination->isEnabled());

  Menu("mnE131")->trigger();  // picks the adapter only; nothing is sent before "Open Port"
  EXPECT_TRUE(destination->isEnabled());
  universe->setFocus();
  QTest::keyClick(universe, Qt::Key_Up);
  EXPECT_EQ(destination->placeholderText(), "239.255.0.2 (multicast)");
  // The longest group's hint fits the field.
  universe->setValue(63999);
  EXPECT_EQ(destination->placeholderText(), "239.255.249.255 (multicast)");
  EXPECT_LT(destination->fontMetrics().horizontalAdvance(destination->placeholderText()),
            destination->width() - 8);

  QTest::keyClick(universe, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), destination);
  QTest::keyClicks(destination, QStringLiteral("192.168.1.20"));
  EXPECT_EQ(destination->text(), "192.168.1.20");
  EXPECT_FALSE(list->isEnabled());
  destination->selectAll();
  QTest::keyClick(destination, Qt::Key_Delete);
  EXPECT_TRUE(list->isEnabled());
  Menu("mnDMXOpen")->trigger();
  EXPECT_FALSE(destination->isEnabled());
}

// A row of boards: Alt+N steps to the next board's start address and everything follows; past
// the last board that fits it does nothing. The slots label names the board's slots whole.
TEST_F(MainWindowTest, AltNStepsToTheNextBoardAndTheSlotsShow) {
  auto* address = Find<QSpinBox>("edAddress");
  auto* next = Find<QPushButton>("btNextBoard");
  auto* slotsLabel = Find<QLabel>("laSlots");
  EXPECT_EQ(next->text(), "&Next Board");
  EXPECT_EQ(slotsLabel->text(), QString::fromUtf8("Slots 1\u20133"));
  ChooseBoard(QStringLiteral("Olbrin DMX36"));
  address->setValue(300);
  EXPECT_EQ(slotsLabel->text(), QString::fromUtf8("Slots 300\u2013335"));
  EXPECT_GE(slotsLabel->width(), slotsLabel->sizeHint().width());
  EXPECT_LE(slotsLabel->geometry().right(), slotsLabel->parentWidget()->width() - 4);

  // Through the window, as the system delivers a key, so that the mnemonic is looked up; the
  // button shows itself pressed for a moment before it clicks.
  QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return address->value() == 336; }, 2000));
  EXPECT_EQ(window->Form().StartAddress(), 336);
  EXPECT_EQ(Find<QLabel>("laChannel1")->text(), "CH1: 80");
  EXPECT_EQ(slotsLabel->text(), QString::fromUtf8("Slots 336\u2013371"));

  // Pressed with Space at the last board that fits, it greys, and the keyboard is back on the
  // address.
  address->setValue(441);
  next->setFocus();
  QTest::keyClick(next, Qt::Key_Space);
  EXPECT_EQ(address->value(), 477);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), address);

  // Past the last board, Alt+N does nothing, and the board type it lands in takes no "n".
  address->setValue(472);
  EXPECT_FALSE(next->isEnabled());
  auto* boardType = Find<QComboBox>("edBoardType");
  boardType->setFocus();
  QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::AltModifier);
  QTest::qWait(300);
  EXPECT_EQ(address->value(), 472);
  EXPECT_EQ(slotsLabel->text(), QString::fromUtf8("Slots 472\u2013507"));
  EXPECT_EQ(boardType->currentText(), "Olbrin DMX36");
}

TEST_F(MainWindowTest, TheFocusStartsOnTheBoardType) {
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "edBoardType");
}

TEST_F(MainWindowTest, ReturnAndEnterPressTheFocusedButton) {
  auto* rescan = Find<QPushButton>("btRescan");
  QSignalSpy clicks(rescan, &QPushButton::clicked);
  rescan->setFocus();
  QTest::keyClick(rescan, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1);
  QTest::keyClick(rescan, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks.count(), 2);
  QTest::keyClick(rescan, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 3);
}

// The address field's bounds for each model, reached by stepping as a user would.
TEST_F(MainWindowTest, EachModelBoundsTheAddressFromOneToItsHighestStartAddress) {
  const int highest[] = {510, 489, 465, 465, 393, 477, 495};  // 513 minus the channels
  auto* boardType = Find<QComboBox>("edBoardType");
  auto* address = Find<QSpinBox>("edAddress");
  for (int model = 0; model < 7; ++model) {
    SCOPED_TRACE(model);
    if (model > 0) {
      boardType->setFocus();
      QTest::keyClick(boardType, Qt::Key_Down);
    }
    ASSERT_EQ(boardType->currentIndex(), model);
    EXPECT_EQ(address->minimum(), 1);
    EXPECT_EQ(address->maximum(), highest[model]);
    address->setFocus();
    for (int i = 0; i < 60; ++i) QTest::keyClick(address, Qt::Key_PageDown);
    EXPECT_EQ(address->value(), 1);
    for (int i = 0; i < 60; ++i) QTest::keyClick(address, Qt::Key_PageUp);
    EXPECT_EQ(address->value(), highest[model]);
    EXPECT_EQ(window->Form().StartAddress(), highest[model]);
  }
  auto* universe = Find<QSpinBox>("edUniverse");
  EXPECT_EQ(universe->minimum(), 1);
  EXPECT_EQ(universe->maximum(), 63999);
}

TEST_F(MainWindowTest, AfterShowTheFirstModelAndAddressOneAreEncoded) {
  auto* boardType = Find<QComboBox>("edBoardType");
  EXPECT_EQ(boardType->currentIndex(), 0);
  EXPECT_EQ(boardType->count(), 7);
  EXPECT_EQ(boardType->itemText(4), "Tarvex 120");
  EXPECT_EQ(Find<QLabel>("laChannel1")->text(), "CH1: 1");
  EXPECT_EQ(Find<QLabel>("laChannel2")->text(), "CH2: 0");
  EXPECT_EQ(Find<QPushButton>("btUSBPort")->text(), "Open Port");
  EXPECT_EQ(Find<QPushButton>("btE131Port")->text(), "Open Port");
  EXPECT_FALSE(Find<QPushButton>("btE131Port")->isEnabled());
  EXPECT_FALSE(Find<QSpinBox>("edUniverse")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("btUSBPort")->isEnabled());  // no dongle listed
}

TEST_F(MainWindowTest, TheAddressStepsUpToTheFirstModelsHighestAndNoFurther) {
  auto* address = Find<QSpinBox>("edAddress");
  address->setFocus();
  QTest::keyClick(address, Qt::Key_Up);
  EXPECT_EQ(address->value(), 2);
  QTest::keyClick(address, Qt::Key_PageUp);
  EXPECT_EQ(address->value(), 12);
  for (int i = 0; i < 60; ++i) QTest::keyClick(address, Qt::Key_PageUp);
  EXPECT_EQ(address->value(), 510);
  QTest::keyClick(address, Qt::Key_Up);
  EXPECT_EQ(address->value(), 510);
  EXPECT_EQ(window->Form().StartAddress(), 510);
  EXPECT_EQ(Find<QLabel>("laChannel1")->text(), "CH1: 254");
  // The label is wide enough for its three digits.
  EXPECT_GE(Find<QLabel>("laChannel1")->width(), Find<QLabel>("laChannel1")->sizeHint().width());
  QTest::keyClick(address, Qt::Key_PageDown);
  EXPECT_EQ(address->value(), 500);
}

TEST_F(MainWindowTest, SpinFieldsRefuseTypingPastingCuttingAndDeleting) {
  auto* address = Find<QSpinBox>("edAddress");
  address->setFocus();
  QTest::keyClick(address, Qt::Key_Up);  // 2
  QApplication::clipboard()->setText(QStringLiteral("300"));
  QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(address, QStringLiteral("45"));
  QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(address, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(address, Qt::Key_Delete);
  QTest::keyClick(address, Qt::Key_Backspace);
  QTest::keyClick(address, Qt::Key_Enter);
  address->clearFocus();
  EXPECT_EQ(address->value(), 2);
  EXPECT_EQ(address->text(), "2");
  EXPECT_EQ(window->Form().StartAddress(), 2);
}

TEST_F(MainWindowTest, TheBoardTypeTextThatNamesNoModelSelectsNone) {
  auto* boardType = Find<QComboBox>("edBoardType");
  auto* address = Find<QSpinBox>("edAddress");
  boardType->lineEdit()->selectAll();
  QTest::keyClicks(boardType->lineEdit(), QStringLiteral("Tarvex 12"));
  EXPECT_EQ(boardType->currentIndex(), -1);
  EXPECT_EQ(boardType->currentText(), "Tarvex 12");
  EXPECT_EQ(address->maximum(), 510);
  QTest::keyClicks(boardType->lineEdit(), QStringLiteral("0"));
  EXPECT_EQ(boardType->currentIndex(), 4);
  EXPECT_EQ(address->maximum(), 393);
  EXPECT_EQ(Find<QLabel>("laChannel1")->text(), "CH1: 0");  // sum split of address 1
}

TEST_F(MainWindowTest, FocusMovesInTheLayoutsOrder) {
  const QStringList expected = {"edBoardType",   "edAddress",  "edUniverse",
                                "edDestination", "btE131Port", "edInterface",
                                "btRescan",      "btUSBPort",  "edDongleList"};
  QStringList chain;
  QWidget* widget = Find<QWidget>("edBoardType");
  for (int i = 0; i < 200 && chain.size() < expected.size(); ++i) {
    if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName())) {
      chain << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  }
  EXPECT_EQ(chain, expected);

  // With the E1.31 group disabled, Tab passes from the address over "Next Board" to "Rescan".
  Find<QWidget>("edAddress")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "btNextBoard");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "btRescan");
}

TEST_F(MainWindowTest, OnlyTheChosenAdapterCarriesACheckMark) {
  const auto marks = [this] {
    return QList<bool>{Menu("mnDMXOpen")->isChecked(), Menu("mnDMXPro")->isChecked(),
                       Menu("mnE131")->isChecked(), Menu("mnArtNet")->isChecked()};
  };
  EXPECT_EQ(marks(), (QList<bool>{true, false, false, false}));
  Menu("mnDMXPro")->trigger();
  EXPECT_EQ(marks(), (QList<bool>{false, true, false, false}));
  Menu("mnDMXPro")->trigger();  // choosing it again does not take the mark away
  EXPECT_EQ(marks(), (QList<bool>{false, true, false, false}));
  // The adapters in the menu's order, Art-Net last.
  auto* adapters = window->findChild<QMenu*>(QStringLiteral("mnAdapter"));
  QStringList names;
  for (const QAction* action : adapters->actions()) names << action->objectName();
  EXPECT_EQ(names, (QStringList{"mnDMXOpen", "mnDMXPro", "mnE131", "mnArtNet"}));
  EXPECT_EQ(Menu("mnArtNet")->text(), "Art-Net");
  for (const char* item : {"mnExit", "mnDMXOpen", "mnDMXPro", "mnE131", "mnArtNet", "mnAbout"}) {
    EXPECT_FALSE(Menu(item)->icon().isNull()) << item;
    EXPECT_TRUE(Menu(item)->shortcut().isEmpty()) << item;
  }
  EXPECT_EQ(Menu("mnExit")->text(), "E&xit");

  // The mark is drawn beside the checked item only.
  auto* adapterMenu = window->findChild<QMenu*>(QStringLiteral("mnAdapter"));
  adapterMenu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(adapterMenu));
  const QImage image = adapterMenu->grab().toImage();
  adapterMenu->hide();
  const auto inkBesideItem = [&](const char* item) {
    const QRect row = adapterMenu->actionGeometry(Menu(item));
    int ink = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.right() - 16; x < row.right(); ++x) {
        if (image.pixelColor(x, y).lightness() < 100) ++ink;
      }
    }
    return ink;
  };
  EXPECT_GT(inkBesideItem("mnDMXPro"), 5);
  EXPECT_EQ(inkBesideItem("mnDMXOpen"), 0);
  EXPECT_EQ(inkBesideItem("mnE131"), 0);
  EXPECT_EQ(inkBesideItem("mnArtNet"), 0);
}

TEST_F(MainWindowTest, ADisabledGroupRefusesInputWhileItsControlsKeepTheirOwnState) {
  auto* rescan = Find<QPushButton>("btRescan");
  QSignalSpy clicks(rescan, &QPushButton::clicked);
  IMainControls& controls = *window;
  controls.SetEnabled(TControl::gbUSB, false);
  EXPECT_FALSE(rescan->isEnabled());
  QTest::mouseClick(rescan, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 0);
  controls.SetEnabled(TControl::gbUSB, true);
  EXPECT_TRUE(rescan->isEnabled());  // its own state was kept
  QTest::mouseClick(rescan, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);

  auto* universe = Find<QSpinBox>("edUniverse");
  Menu("mnE131")->trigger();  // picks the adapter only; nothing is sent before "Open Port"
  EXPECT_FALSE(Find<QGroupBox>("gbUSB")->isEnabled());
  universe->setFocus();
  QTest::keyClick(universe, Qt::Key_Up);
  EXPECT_EQ(universe->value(), 2);
  Menu("mnDMXOpen")->trigger();
  EXPECT_FALSE(universe->isEnabled());
  QTest::keyClick(universe, Qt::Key_Up);
  EXPECT_EQ(universe->value(), 2);
}

TEST_F(MainWindowTest, ButtonsShowGreyedIconsWhenDisabledAndNoTooltip) {
  auto* port = Find<QPushButton>("btE131Port");
  const QImage normal = port->icon().pixmap(16, QIcon::Normal).toImage();
  const QImage greyed = port->icon().pixmap(16, QIcon::Disabled).toImage();
  ASSERT_FALSE(normal.isNull());
  EXPECT_NE(normal, greyed);
  bool coloured = false;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QColor n = normal.pixelColor(x, y);
      const QColor g = greyed.pixelColor(x, y);
      coloured = coloured || (n.alpha() > 0 && n.saturation() > 100);
      if (g.alpha() > 0) {
        EXPECT_EQ(g.red(), g.blue());
      }
    }
  }
  EXPECT_TRUE(coloured);

  auto* usbPort = Find<QPushButton>("btUSBPort");
  EXPECT_EQ(usbPort->toolTip(), "Open or close the selected port");
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), usbPort->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(usbPort, &help);
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  Menu("mnExit")->trigger();
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
