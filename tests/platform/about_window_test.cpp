// SPDX-License-Identifier: MIT
// The About window of the real program on the offscreen platform, shown from "About..." with
// the version information of this test program, which carries the program's resource.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about/version_info.h"
#include "platform/about_window.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/fake_d2xx.h"

namespace {

// The running program's version information, counting how often it is asked.
class TCountingVersionInfo final : public IVersionInfo {
 public:
  std::string Value(std::string_view key) const override {
    ++Reads;
    return fProgram.Value(key);
  }
  mutable int Reads = 0;

 private:
  TProgramVersionInfo fProgram;
};

class TRecordingShell final : public IShell {
 public:
  void OpenWebAddress(const std::string& address) override { Opened.push_back(address); }
  std::vector<std::string> Opened;
};

// The program's own reader on the resource this test program carries, on every system: the
// values it holds, and an empty text for a key it lacks.
TEST(ProgramVersionInfoTest, ReadsTheKeysItHasAndNothingForOneItLacks) {
  const TProgramVersionInfo info;
  EXPECT_EQ(info.Value("ProductName"), "Kelvane");
  EXPECT_EQ(info.Value("FileVersion"), "1.6.0.0");
  EXPECT_EQ(info.Value("Comments"), "");
  EXPECT_EQ(info.Value("NoSuchKey"), "");
}

class AboutWindowTest : public TWindowFixture {
 protected:
  void SetUp() override {
    files.Attach({{"FT232R USB UART", "A6008isP"}});
    TWindowFixture::SetUp();
    about = std::make_unique<TAboutWindow>(window.get(), shell, versionInfo);
    window->SetAboutWindow(about.get());
  }
  void TearDown() override {
    about.reset();
    TWindowFixture::TearDown();
  }

  // Chooses "About..." and runs `whileShown` once the window is up; returns when it closed.
  void ShowAbout(const std::function<void()>& whileShown) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      EXPECT_TRUE(about->isVisible());
      whileShown();
      if (about->isVisible()) {
        ADD_FAILURE() << "the About window is still open";
        about->done(QDialog::Rejected);
      }
    });
    Menu("mnAbout")->trigger();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(about->isVisible());
  }
  QString Text(const char* label) const {
    return about->findChild<QLabel*>(QString::fromLatin1(label))->text();
  }

  TFakeD2XXFiles files;
  TCountingVersionInfo versionInfo;
  TRecordingShell shell;
  std::unique_ptr<TAboutWindow> about;
};

TEST_F(AboutWindowTest, ShowsTheProgramsNameAndVersionAndEnterClosesIt) {
  EXPECT_FALSE(about->isVisible());  // made hidden
  ShowAbout([&] {
    EXPECT_EQ(Text("laProgramName"), "Kelvane");
    EXPECT_EQ(Text("laProgramVersion"), "Version 1.6.0.0");
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(240, 116));
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    // Centred over the main window.
    EXPECT_LE(
        (about->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 2);
    QTest::keyClick(about.get(), Qt::Key_Return);
  });
  EXPECT_EQ(about->result(), QDialog::Accepted);
}

TEST_F(AboutWindowTest, EscClosesItAsOK) {
  ShowAbout([&] { QTest::keyClick(about.get(), Qt::Key_Escape); });
  EXPECT_EQ(about->result(), QDialog::Accepted);
}

TEST_F(AboutWindowTest, TheLinkOpensTheWebPageOnceAndTheWindowStaysOpen) {
  ShowAbout([&] {
    auto* link = about->findChild<QLabel*>(QStringLiteral("laWebLink"));
    EXPECT_EQ(link->text(), "www.veltrano.example");
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(shell.Opened, std::vector<std::string>{"https://www.veltrano.example/kelvane"});
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("btOK")), Qt::LeftButton);
  });
}

TEST_F(AboutWindowTest, ASecondShowingHasTheSameValuesWithoutReadingThemAgain) {
  const int reads = versionInfo.Reads;
  EXPECT_EQ(reads, 2);  // the name and the version, when the window was made
  window->move(window->pos() + QPoint(37, 23));  // wherever the main window stands
  for (int showing = 0; showing < 2; ++showing) {
    ShowAbout([&] {
      EXPECT_EQ(Text("laProgramName"), "Kelvane");
      EXPECT_EQ(Text("laProgramVersion"), "Version 1.6.0.0");
      EXPECT_LE(
          (about->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(),
          2);
      about->close();  // the close box
    });
  }
  EXPECT_EQ(versionInfo.Reads, reads);
}

TEST_F(AboutWindowTest, ARunningOutputKeepsSendingWhileTheWindowIsOpen) {
  Click("btUSBPort");
  const auto frames = [&] {
    const std::vector<std::string> calls = files.Calls();
    return std::count(calls.begin(), calls.end(), "FT_Write(h1, 513: 00 01 00*511)");
  };
  ShowAbout([&] {
    const auto before = frames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames() >= before + 2; }, 5000));
    QTest::keyClick(about.get(), Qt::Key_Escape);
  });
  Click("btUSBPort");
}

}  // namespace
