// SPDX-License-Identifier: MIT
// The real window's network outputs on Windows (under wine), driven as a user would. What
// reaches the wire is checked outside wine, by Linux sockets and the tests' Art-Net node in the
// private network namespace where e131_wine_test runs this program, one case at a time.
#include <gtest/gtest.h>

#include "tests/platform/window_fixture.h"

namespace {

class WineE131Sender : public TWindowFixture {
 protected:
  // Opens the port, lets the sender build `count` packets and closes it again. No send may fail.
  void Stream(int count) {
    const TMessageBoxCloser closer;
    Click("btE131Port");
    ASSERT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->Form().SACNSender()->SequenceNumber() >= count || closer.Count > 0; },
        30000));
    Click("btE131Port");
    EXPECT_EQ(closer.Count, 0) << closer.Text.toStdString();
  }
  void ChooseInterface(const QString& address) {
    auto* list = Find<QComboBox>("edInterface");
    const int row = list->findText(address, Qt::MatchEndsWith);
    ASSERT_GE(row, 1) << "no interface with the address " << address.toStdString();
    list->setCurrentIndex(row);
  }
};

TEST_F(WineE131Sender, OlbrinDMX36At300) {
  ChooseBoard(QStringLiteral("Olbrin DMX36"));
  Find<QSpinBox>("edAddress")->setValue(300);
  Menu("mnE131")->trigger();
  Stream(5);
}

TEST_F(WineE131Sender, ThroughTheDefaultRoute) {
  Menu("mnE131")->trigger();
  Stream(5);
}

TEST_F(WineE131Sender, ToTheUnicastAddress127_0_0_1) {
  Menu("mnE131")->trigger();
  auto* destination = Find<QLineEdit>("edDestination");
  destination->setFocus();
  QTest::keyClicks(destination, QStringLiteral("127.0.0.1"));
  Stream(5);
}

TEST_F(WineE131Sender, ThroughTheInterfaceOf10_213_0_1) {
  Menu("mnE131")->trigger();
  ChooseInterface(QStringLiteral("10.213.0.1"));
  Stream(5);
}

// Art-Net: the window polls, the node at the far end of the cable answers, and the frames go to
// it; or to a typed address without any answer.
class WineArtNetSender : public TWindowFixture {
 protected:
  void Stream() {
    const TMessageBoxCloser closer;
    Click("btE131Port");
    ASSERT_EQ(Find<QPushButton>("btE131Port")->text(), "Close Port");
    EXPECT_EQ(Find<QLabel>("laNetworkState")->text(), "Sending to 192.0.2.10");
    QTest::qWait(600);
    Click("btE131Port");
    EXPECT_EQ(closer.Count, 0) << closer.Text.toStdString();
  }
};

TEST_F(WineArtNetSender, OlbrinDMX36At300ToTheNodeThatAnswers) {
  ChooseBoard(QStringLiteral("Olbrin DMX36"));
  Find<QSpinBox>("edAddress")->setValue(300);
  Menu("mnArtNet")->trigger();
  auto* destination = Find<QLineEdit>("edDestination");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return destination->placeholderText() == "1 node takes 0:0:1"; }, 10000))
      << destination->placeholderText().toStdString();
  Stream();
}

TEST_F(WineArtNetSender, ToTheTypedAddress192_0_2_10) {
  Menu("mnArtNet")->trigger();
  Find<QSpinBox>("edUniverse")->setValue(0x123);
  auto* destination = Find<QLineEdit>("edDestination");
  destination->setFocus();
  QTest::keyClicks(destination, QStringLiteral("192.0.2.10"));
  Stream();
}

}  // namespace
