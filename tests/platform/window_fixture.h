// SPDX-License-Identifier: MIT
// The real main window, made and shown on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/kept_setup_apart.h"
#include "usb/d2xx_loader.h"

class TWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each window starts as on a first run, whatever the windows before it kept.
    ForgetKeptSetup();
    // A known source id, that of a known machine id: the tests see exactly it on the wire.
    window = std::make_unique<TMainWindow>(FindD2XXDriver,
                                           SourceCID("0123456789abcdef0123456789abcdef"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    window->close();
    window.reset();
  }

  template <class TWidget>
  TWidget* Find(const char* name) const {
    auto* widget = window->findChild<TWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QAction* Menu(const char* name) const { return Find<QAction>(name); }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  // Types the model's name into the board-type field, as a user picks it.
  void ChooseBoard(const QString& name) {
    QLineEdit* edit = Find<QComboBox>("edBoardType")->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, name);
  }

  std::unique_ptr<TMainWindow> window;
};

// Closes every message box that appears, keeping the text of the first and counting them.
class TMessageBoxCloser {
 public:
  TMessageBoxCloser() {
    QObject::connect(&fPoll, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
          if (Count++ == 0) Text = box->text();
          box->accept();
        }
      }
    });
    fPoll.start(20);
  }
  QString Text;
  int Count = 0;

 private:
  QTimer fPoll;
};
