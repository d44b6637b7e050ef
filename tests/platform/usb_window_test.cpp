// SPDX-License-Identifier: MIT
// The USB outputs in the real window on the offscreen platform, with the fake driver library
// found where the program would find the vendor's. The dongle texts are 8-bit bytes: the list
// shows them through the system's code page (Latin-1 on Linux; on Windows the ANSI code page,
// under which CTest runs this test three times), and a dongle is opened by the bytes listed.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/fake_d2xx.h"

#ifdef _WIN32
#include <windows.h>  // after the window's headers, which take in winsock2.h first
#endif

namespace {

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A dongle name in the code page, the text the list must show for it, and bytes the code page
// cannot read (shown somehow, opened all the same), as description and as serial number.
struct TCodePageTexts {
  std::string Readable;
  QString Shown;
  std::string Unreadable;
  std::string UnreadableSerial;
};

TCodePageTexts TextsOfThisCodePage() {
#ifdef _WIN32
  switch (GetACP()) {
    case 932:  // Shift-JIS: kanji; a lead byte without its trail
      return {"DMX\x93\xFA\x96\x7B", QString::fromUtf8("DMX\u65E5\u672C"), "A\x81", "K\x81"};
    case 65001:  // UTF-8: an accent; bytes that are no UTF-8
      return {"Caf\xC3\xA9", QString::fromUtf8("Caf\u00E9"), "A\xFF\x81Z", "K\xFF\x81"};
    default:  // 1252: a byte without a character
      break;
  }
#endif
  return {"B\xFChne\xFF", QString::fromUtf8("B\u00FChne\u00FF"), "A\x81Z", "K\x81\x8D"};
}

class UsbWindowTest : public TWindowFixture {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const char* expected = std::getenv("KELVANE_EXPECTED_ACP");
    ASSERT_EQ(GetACP(), expected != nullptr ? std::stoul(expected) : 1252u)
        << "the locale did not give the expected code page";
#endif
    files.Attach({{"FT232R USB UART", "A6008isP"},
                  {texts.Readable, ""},
                  {texts.Unreadable, texts.UnreadableSerial},
                  {"DMX USB PRO", "EN0"}});
    TWindowFixture::SetUp();
  }

  const TCodePageTexts texts = TextsOfThisCodePage();
  TFakeD2XXFiles files;
};

TEST_F(UsbWindowTest, TheListShowsBothColumnsWithRowZeroSelected) {
  auto* list = Find<QComboBox>("edDongleList");
  const QAbstractItemModel* rows = list->model();
  ASSERT_EQ(rows->rowCount(), 3);
  ASSERT_EQ(rows->columnCount(), 2);
  EXPECT_EQ(rows->index(0, 0).data().toString(), "FT232R USB UART");
  EXPECT_EQ(rows->index(0, 1).data().toString(), "A6008isP");
  EXPECT_EQ(rows->index(1, 0).data().toString(), texts.Shown);
  EXPECT_EQ(rows->index(1, 1).data().toString(), "");
  // Bytes the code page cannot read still show as some text.
  EXPECT_FALSE(rows->index(2, 0).data().toString().isEmpty());
  EXPECT_FALSE(rows->index(2, 1).data().toString().isEmpty());
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(list->currentText(), "FT232R USB UART");
  auto* view = qobject_cast<QTableView*>(list->view());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->showGrid());
  EXPECT_EQ(view->columnWidth(0), 150);
  EXPECT_EQ(view->columnWidth(1), 75);
  EXPECT_TRUE(Find<QPushButton>("btUSBPort")->isEnabled());

  Menu("mnDMXPro")->trigger();
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->index(0, 1).data().toString(), "EN0");
  EXPECT_EQ(list->currentIndex(), 0);
}

TEST_F(UsbWindowTest, OpenPortStreamsToThePickedDongleAndTheListRefusesInputMeanwhile) {
  auto* list = Find<QComboBox>("edDongleList");
  auto* rescan = Find<QPushButton>("btRescan");
  auto* port = Find<QPushButton>("btUSBPort");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentIndex(), 1);
  port->setFocus();
  QTest::keyClick(port, Qt::Key_Return);

  EXPECT_EQ(port->text(), "Close Port");
  EXPECT_TRUE(port->isEnabled());
  EXPECT_FALSE(list->isEnabled());
  EXPECT_FALSE(rescan->isEnabled());
  std::vector<std::string> calls = files.Calls();
  // The bytes listed are the bytes opened by.
  EXPECT_TRUE(Contains(calls, "FT_OpenEx(" + FakeD2XXQuoted(texts.Readable) + ", 2) -> h1"));
  EXPECT_TRUE(Contains(calls, "FT_Write(h1, 513: 00 01 00*511)"));

  list->setFocus();
  QTest::keyClick(list, Qt::Key_Up);
  QTest::mouseClick(rescan, Qt::LeftButton);
  EXPECT_EQ(list->currentIndex(), 1);
  const std::vector<std::string> running = files.Calls();
  EXPECT_EQ(std::count(running.begin(), running.end(), "FT_ListDevices(count)"), 1);

  QTest::mouseClick(port, Qt::LeftButton);
  EXPECT_EQ(port->text(), "Open Port");
  EXPECT_TRUE(list->isEnabled());
  calls = files.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "FT_Close(h1)");
}

TEST_F(UsbWindowTest, ADongleWhoseNameTheCodePageCannotReadOpensByTheBytesListed) {
  auto* list = Find<QComboBox>("edDongleList");
  auto* port = Find<QPushButton>("btUSBPort");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentIndex(), 2);
  port->setFocus();
  QTest::keyClick(port, Qt::Key_Space);
  EXPECT_EQ(port->text(), "Close Port");
  EXPECT_TRUE(Contains(files.Calls(),
                       "FT_OpenEx(" + FakeD2XXQuoted(texts.UnreadableSerial) + ", 1) -> h1"));
  QTest::keyClick(port, Qt::Key_Space);
  EXPECT_EQ(files.Calls().back(), "FT_Close(h1)");
}

// A device whose names could not be read (for lack of rights on Linux, held by another program
// on Windows): its hint, which names the likely cause on this system, shows under both USB
// adapters, and Open Port on it opens nothing.
class NoAccessWindowTest : public TWindowFixture {
 protected:
  void SetUp() override {
    files.Attach({{"", "", false}});
    TWindowFixture::SetUp();
  }

  TFakeD2XXFiles files;
};

TEST_F(NoAccessWindowTest, TheHintShowsUnderBothUsbAdaptersAndOpensNothing) {
#ifdef _WIN32
  EXPECT_EQ(std::string(NoAccessText).find("udev"), std::string::npos);
  EXPECT_NE(std::string(NoAccessText).find("another program"), std::string::npos);
#else
  EXPECT_NE(std::string(NoAccessText).find("udev"), std::string::npos);
#endif
  auto* list = Find<QComboBox>("edDongleList");
  auto* port = Find<QPushButton>("btUSBPort");
  for (const char* adapter : {"mnDMXOpen", "mnDMXPro"}) {
    SCOPED_TRACE(adapter);
    Menu(adapter)->trigger();
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->currentText(), QString::fromLatin1(NoAccessText));
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "");
    port->setFocus();
    QTest::keyClick(port, Qt::Key_Space);
    EXPECT_EQ(port->text(), "Open Port");
    for (const std::string& call : files.Calls())
      EXPECT_EQ(call.find("FT_OpenEx"), std::string::npos) << call;
  }
}

// The dropped-down list is as wide as its widest row, so the hint and long names read whole,
// while the closed field keeps its place and its two columns.
class WideRowsWindowTest : public TWindowFixture {
 protected:
  void SetUp() override {
    files.Attach({{"", "", false},
                  {"Two-universe DMX512 interface, isolated outputs B", "FT4ZQ1X1234567B"},
                  {"FT232R USB UART", "A6008isP"}});
    TWindowFixture::SetUp();
  }

  TFakeD2XXFiles files;
};

TEST_F(WideRowsWindowTest, TheDroppedDownListShowsEveryRowWhole) {
  auto* list = Find<QComboBox>("edDongleList");
  auto* view = qobject_cast<QTableView*>(list->view());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(list->geometry(), QRect(4, 27, 273, 22));
  ASSERT_EQ(list->model()->rowCount(), 3);
  list->showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  int columns = 0;
  for (int column = 0; column < 2; ++column) {
    for (int row = 0; row < 3; ++row) {
      const QModelIndex cell = list->model()->index(row, column);
      EXPECT_LE(view->sizeHintForIndex(cell).width(), view->columnWidth(column))
          << cell.data().toString().toStdString();
    }
    columns += view->columnWidth(column);
  }
  // Both columns in view at once, and at least as wide as the closed field's.
  EXPECT_GE(view->viewport()->width(), columns);
  EXPECT_GE(view->columnWidth(0), 150);
  EXPECT_GE(view->columnWidth(1), 75);
  list->hidePopup();
}

// The dropped-down list is as tall as its rows, up to eight; more rows scroll into view.
class ManyRowsWindowTest : public TWindowFixture {
 protected:
  void SetUp() override { TWindowFixture::SetUp(); }
  // The height of the open list for a number of dongles, in rows, and whether it scrolls.
  std::pair<double, bool> DroppedDown(int dongles) {
    std::vector<TFakeD2XX::TDevice> devices;
    for (int i = 0; i < dongles; ++i) {
      devices.push_back({"FT232R USB UART", "A600" + std::to_string(10 + i)});
    }
    files.Attach(devices);
    Click("btRescan");
    auto* list = Find<QComboBox>("edDongleList");
    auto* view = qobject_cast<QTableView*>(list->view());
    EXPECT_EQ(list->model()->rowCount(), dongles);
    list->showPopup();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const double rows = static_cast<double>(view->viewport()->height()) /
                        view->verticalHeader()->defaultSectionSize();
    const bool scrolls = view->verticalScrollBar()->maximum() > 0;
    list->hidePopup();
    return {rows, scrolls};
  }

  TFakeD2XXFiles files;
};

TEST_F(ManyRowsWindowTest, TheDroppedDownListIsAsTallAsItsRows) {
  for (const int dongles : {1, 3, 8}) {
    SCOPED_TRACE(dongles);
    const auto [rows, scrolls] = DroppedDown(dongles);
    EXPECT_GE(rows, dongles - 0.01);
    EXPECT_LT(rows, dongles + 1.0) << "no blank row below the last";
    EXPECT_FALSE(scrolls);
  }
  const auto [rows, scrolls] = DroppedDown(20);
  EXPECT_GE(rows, 7.99);
  EXPECT_LT(rows, 9.0);
  EXPECT_TRUE(scrolls);
}

}  // namespace
