// The USB outputs in the real window on the offscreen platform, with the fake driver library
// found on the library search path as the program would find the vendor's.
#include <gtest/gtest.h>

#include <QTableView>
#include <algorithm>

#include "tests/platform/window_fixture.h"
#include "tests/support/fake_d2xx.h"

namespace {

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class UsbWindowTest : public TWindowFixture {
 protected:
  void SetUp() override {
    files.Attach({{"FT232R USB UART", "A6008isP"}, {"B\xFChne\xFF", ""}, {"DMX USB PRO", "EN0"}});
    TWindowFixture::SetUp();
  }

  TFakeD2XXFiles files;
};

TEST_F(UsbWindowTest, TheListShowsBothColumnsWithRowZeroSelected) {
  auto* list = Find<QComboBox>("edDongleList");
  const QAbstractItemModel* rows = list->model();
  ASSERT_EQ(rows->rowCount(), 2);
  ASSERT_EQ(rows->columnCount(), 2);
  EXPECT_EQ(rows->index(0, 0).data().toString(), "FT232R USB UART");
  EXPECT_EQ(rows->index(0, 1).data().toString(), "A6008isP");
  // 8-bit texts shown with the code page: Latin-1 here.
  EXPECT_EQ(rows->index(1, 0).data().toString(), QString::fromUtf8("B\u00FChne\u00FF"));
  EXPECT_EQ(rows->index(1, 1).data().toString(), "");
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
  EXPECT_TRUE(Contains(calls, "FT_OpenEx(\"B\\xFChne\\xFF\", 2) -> h1"));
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

}  // namespace
