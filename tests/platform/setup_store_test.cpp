// SPDX-License-Identifier: MIT
// The kept setup through the real store and the real window: the file under XDG_CONFIG_HOME (on
// Windows the registry key), written whole when the window closes, read back by the next window,
// and whatever else is found in its place. It has its own main: the store here is the program's
// own, in a temporary XDG_CONFIG_HOME (under wine, only in a prefix of the tests'). Runs inside
// scripts/netns-run, in a mount namespace of its own, since the windows open network outputs and
// a case mounts a folder read-only.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <array>
#include <csignal>
#endif

#include "platform/main_window.h"
#include "platform/qt_setup_store.h"
#include "platform/source_cid.h"
#include "tests/support/fake_d2xx.h"
#include "usb/d2xx_loader.h"

namespace {

#ifndef _WIN32
// What the program writes on its standard error output meanwhile.
class TErrorOutput {
 public:
  TErrorOutput() {
    std::fflush(stderr);
    fSaved = dup(2);
    fFile.open();
    dup2(fFile.handle(), 2);
  }
  ~TErrorOutput() { Restore(); }
  TErrorOutput(const TErrorOutput&) = delete;
  TErrorOutput& operator=(const TErrorOutput&) = delete;
  std::string Text() {
    Restore();
    QFile file(fFile.fileName());
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
  }

 private:
  void Restore() {
    if (fSaved < 0) return;
    std::fflush(stderr);
    dup2(fSaved, 2);
    close(fSaved);
    fSaved = -1;
  }
  QTemporaryFile fFile;
  int fSaved = -1;
};
#endif

class SetupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    EXPECT_EQ(TQtSetupStore::Place(), "\\HKEY_CURRENT_USER\\Software\\Kelvane\\Kelvane");
#else
    ASSERT_EQ(TQtSetupStore::Place(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kelvane/Kelvane.conf"));
    fFolder = QFileInfo(TQtSetupStore::Place()).absolutePath();
    chmod(QFile::encodeName(fFolder).constData(), 0755);
    QFile::remove(fFolder);
    QDir(fFolder).removeRecursively();
#endif
    TQtSetupStore().Write({});
  }
  void TearDown() override {
#ifndef _WIN32
    chmod(QFile::encodeName(fFolder).constData(), 0755);
#endif
  }

  std::unique_ptr<TMainWindow> Open() {
    auto window = std::make_unique<TMainWindow>(FindD2XXDriver, MachineSourceCID());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  template <class TWidget>
  static TWidget* Find(TMainWindow& window, const char* name) {
    auto* widget = window.findChild<TWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void Choose(TMainWindow& window, const char* adapter) {
    Find<QAction>(window, adapter)->trigger();
  }
  static void Exit(TMainWindow& window) {
    Find<QAction>(window, "mnExit")->trigger();
  }
  static TStoredValues Stored() {
    return TQtSetupStore().Read();
  }

  // The defaults of a first run, as the window shows them.
  static void ExpectDefaults(TMainWindow& window) {
    EXPECT_TRUE(Find<QAction>(window, "mnDMXOpen")->isChecked());
    EXPECT_EQ(Find<QComboBox>(window, "edBoardType")->currentText(), "Quenta Q3");
    EXPECT_EQ(Find<QSpinBox>(window, "edAddress")->value(), 1);
    EXPECT_EQ(Find<QSpinBox>(window, "edUniverse")->value(), 1);
    EXPECT_EQ(Find<QLineEdit>(window, "edDestination")->text(), "");
  }

#ifndef _WIN32
  // The program runs with nothing kept, and says once that the setup cannot be kept, though
  // it tries twice: when the output opens and when the window closes.
  void ExpectSaidOnce() {
    TErrorOutput errors;
    {
      auto window = Open();
      ExpectDefaults(*window);
      Choose(*window, "mnE131");
      Find<QPushButton>(*window, "btE131Port")->click();
      EXPECT_TRUE(window->Form().E131OutputEnabled());
      Exit(*window);
    }
    // The program's own lines, without what Qt's offscreen platform says.
    std::string said;
    for (const QByteArray& line : QByteArray::fromStdString(errors.Text()).split('\n')) {
      if (line.startsWith("kelvane:")) said += line.toStdString() + "\n";
    }
    EXPECT_EQ(said, "kelvane: the setup cannot be kept: " + TQtSetupStore::Place().toStdString() +
                        " cannot be written\n");
    EXPECT_EQ(Stored().count("Adapter"), 0u);
  }
#endif

  QString fFolder;
};

// The setup of a morning at the bench, set by keyboard, is back in the next window, stopped.
TEST_F(SetupStoreTest, TheNextWindowShowsWhatTheLastOneWasClosedWith) {
  {
    auto window = Open();
    QLineEdit* board = Find<QComboBox>(*window, "edBoardType")->lineEdit();
    board->selectAll();
    QTest::keyClicks(board, QStringLiteral("Olbrin DMX36"));
    Find<QSpinBox>(*window, "edAddress")->setValue(300);
    Choose(*window, "mnE131");
    Find<QSpinBox>(*window, "edUniverse")->setValue(2);
    auto* destination = Find<QLineEdit>(*window, "edDestination");
    destination->setFocus();
    QTest::keyClicks(destination, QStringLiteral("127.0.0.1"));
    Exit(*window);
  }
#ifndef _WIN32
  ASSERT_TRUE(QFileInfo(TQtSetupStore::Place()).isFile());
#endif
  const TStoredValues expected = {
      {"Adapter", "E1.31"}, {"BoardType", "Olbrin DMX36"}, {"StartAddress", "300"},
      {"Universe", "2"},    {"Destination", "127.0.0.1"},  {"Interface", ""},
      {"Dongle", ""},
  };
  EXPECT_EQ(Stored(), expected);
  auto window = Open();
  EXPECT_TRUE(Find<QAction>(*window, "mnE131")->isChecked());
  EXPECT_EQ(Find<QComboBox>(*window, "edBoardType")->currentText(), "Olbrin DMX36");
  EXPECT_EQ(Find<QSpinBox>(*window, "edAddress")->value(), 300);
  EXPECT_EQ(Find<QSpinBox>(*window, "edUniverse")->value(), 2);
  EXPECT_EQ(Find<QLineEdit>(*window, "edDestination")->text(), "127.0.0.1");
  EXPECT_EQ(Find<QPushButton>(*window, "btE131Port")->text(), "Open Port");
  EXPECT_FALSE(window->Form().E131OutputEnabled());
  EXPECT_EQ(window->Form().StartAddress(), 300);
  Exit(*window);
  EXPECT_EQ(Stored(), expected);
}

// The dongle chosen in the list comes back by its serial number, also when it is no longer the
// first row.
TEST_F(SetupStoreTest, TheChosenDongleComesBackByItsSerialNumber) {
  const TFakeD2XXFiles dongles;
  dongles.Attach({{"FT232R USB UART", "A6008isP"}, {"USB-DMX512 Interface", "BG01DMX7"}});
  {
    auto window = Open();
    Find<QComboBox>(*window, "edDongleList")->setCurrentIndex(1);
    Exit(*window);
  }
  EXPECT_EQ(Stored().at("Dongle"), "BG01DMX7");
  dongles.Attach({{"FT4232H", "FT9X7Z"},
                  {"FT232R USB UART", "A6008isP"},
                  {"USB-DMX512 Interface", "BG01DMX7"}});
  {
    auto window = Open();
    EXPECT_EQ(Find<QComboBox>(*window, "edDongleList")->currentIndex(), 2);
    Exit(*window);
  }
  dongles.Attach({{"FT232R USB UART", "A6008isP"}});
  auto window = Open();
  EXPECT_EQ(Find<QComboBox>(*window, "edDongleList")->currentIndex(), 0);
}

#ifndef _WIN32
// The chosen interface comes back by its name while it is there; gone, "Default".
TEST_F(SetupStoreTest, TheInterfaceComesBackByItsName) {
  if (std::system(
          "ip link add kv0 type veth peer name kv1 2>/dev/null && "
          "ip addr add 10.213.0.1/24 dev kv0 && ip link set kv0 up && ip link set kv1 up") != 0) {
    GTEST_SKIP() << "cannot add an interface in this namespace";
  }
  {
    auto window = Open();
    Choose(*window, "mnE131");
    auto* list = Find<QComboBox>(*window, "edInterface");
    list->setCurrentIndex(list->findText(QStringLiteral("kv0  10.213.0.1")));
    ASSERT_GT(list->currentIndex(), 0);
    Exit(*window);
  }
  EXPECT_EQ(Stored().at("Interface"), "kv0");
  {
    auto window = Open();
    EXPECT_EQ(Find<QComboBox>(*window, "edInterface")->currentText(), "kv0  10.213.0.1");
    Exit(*window);
  }
  ASSERT_EQ(std::system("ip link del kv0"), 0);
  auto window = Open();
  EXPECT_EQ(Find<QComboBox>(*window, "edInterface")->currentText(), "Default");
}
#endif

#ifndef _WIN32
// Whatever is found where the file should be, the program starts with the defaults and no box,
// and the next close puts a whole, valid file in its place.
TEST_F(SetupStoreTest, AFileOfJunkGivesTheDefaultsAndIsReplaced) {
  QDir().mkpath(fFolder);
  {
    QFile junk(TQtSetupStore::Place());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i) bytes.append(static_cast<char>((i * 7919 + 13) % 256));
    // After the junk, values that read as something other than text: a serialised number
    // (300) and a list.
    bytes.append(
        "\n[General]\nAdapter=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n"
        "StartAddress=@Variant(\\0\\0\\0\\x2\\0\\0\\x1,)\nUniverse=2,3\n");
    junk.write(bytes);
  }
  int boxes = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        ++boxes;
        box->accept();
      }
    }
  });
  watch.start(20);
  {
    auto window = Open();
    QTest::qWait(100);
    ExpectDefaults(*window);
    Exit(*window);
  }
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(Stored().at("Adapter"), "DMX Open");
  EXPECT_EQ(Stored().size(), 7u);
}

// A file of junk with values under no name, which QSettings reads but cannot remove by name (a
// key, and a group that holds a whole other setup): the window's setup replaces the file whole,
// and the next run reads that setup and nothing else.
TEST_F(SetupStoreTest, AFileWithValuesUnderNoNameIsReplacedByTheWindowsSetup) {
  QDir().mkpath(fFolder);
  {
    QFile junk(TQtSetupStore::Place());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("=E1.31\n[\nAdapter=Art-Net\nUniverse=9\nInterface=eth9\n");
  }
  {
    auto window = Open();
    ExpectDefaults(*window);
    Choose(*window, "mnE131");
    Exit(*window);
  }
  // This program's QSettings keeps what it wrote; a copy of the file is read as the next run
  // reads it.
  const QString copy = fFolder + QStringLiteral("/copy.conf");
  ASSERT_TRUE(QFile::copy(TQtSetupStore::Place(), copy));
  QSettings next(copy, QSettings::IniFormat);
  TStoredValues read;
  for (const QString& key : next.childKeys()) {
    read[key.toStdString()] = next.value(key).toString().toStdString();
  }
  EXPECT_EQ(next.childGroups(), QStringList());
  EXPECT_EQ(read, Stored());
  EXPECT_EQ(read.size(), 7u);
  EXPECT_EQ(read["Adapter"], "E1.31");
  EXPECT_EQ(read["Universe"], "1");
}

// A folder where the file should be, or a folder that cannot be made: the program runs as it
// would with nothing kept, and says once that the setup cannot be kept.
TEST_F(SetupStoreTest, APlaceThatCannotBeWrittenIsSaidOnceAndNothingElseChanges) {
  struct TCase {
    const char* Name;
    const char* Make;  // what stands in the way, made in the config folder
  };
  const TCase cases[] = {
      {"AFolderInTheFilesPlace", "mkdir -p \"$F\"/Kelvane.conf"},
      {"AFileInTheFoldersPlace", "rmdir \"$F\" && touch \"$F\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    QDir().mkpath(fFolder);
    ASSERT_EQ(std::system(("F='" + fFolder.toStdString() + "'; " + c.Make).c_str()), 0);
    ExpectSaidOnce();
    std::system(("rm -rf '" + fFolder.toStdString() + "'").c_str());
  }
}

// A folder that cannot be written, for root too: mounted read-only, in the test's own mount
// namespace.
TEST_F(SetupStoreTest, AReadOnlyFolderIsSaidOnceAndNothingElseChanges) {
  std::array<char, 64> self{};
  std::array<char, 64> first{};
  readlink("/proc/self/ns/mnt", self.data(), self.size() - 1);
  readlink("/proc/1/ns/mnt", first.data(), first.size() - 1);
  if (std::string(self.data()) == std::string(first.data())) {
    GTEST_SKIP() << "mounts a folder read-only: runs only in a mount namespace of its own";
  }
  QDir().mkpath(fFolder);
  const std::string folder = "'" + fFolder.toStdString() + "'";
  ASSERT_EQ(std::system(("mount --bind " + folder + " " + folder + " && mount -o remount,bind,ro " +
                         folder + " " + folder)
                            .c_str()),
            0);
  ExpectSaidOnce();
  std::system(("umount " + folder).c_str());
}

// The program ended from outside, as the desktop ends it at a logout, keeps its setup as when
// its window is closed.
TEST_F(SetupStoreTest, ASignalThatEndsTheProgramKeepsItsSetup) {
  const TFakeD2XXFiles dongles;
  dongles.Attach({{"FT232R USB UART", "A6008isP"}});
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    QFile::remove(TQtSetupStore::Place());
    const std::size_t callsBefore = dongles.Calls().size();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KELVANE_PROGRAM),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The window lists the dongles when it is shown: from then on the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dongles.Calls().size() > callsBefore; }, 10000));
    QTest::qWait(200);
    ::kill(static_cast<pid_t>(program.processId()), signal);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Stored().at("Dongle"), "A6008isP");
  }
}

// The file is written beside the old one and then put in its place: the old file stays whole
// until the new one is, and a reader never meets a file half written.
TEST_F(SetupStoreTest, WritingReplacesTheFileWholeNeverInPlace) {
  TQtSetupStore store;
  store.Write({{"Adapter", "DMX Pro"}, {"Destination", std::string(2000, 'x')}});
  const QByteArray before = [] {
    QFile file(TQtSetupStore::Place());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }();
  ASSERT_GT(before.size(), 2000);
  const int held = ::open(QFile::encodeName(TQtSetupStore::Place()).constData(), O_RDONLY);
  ASSERT_GE(held, 0);
  struct stat old {};
  fstat(held, &old);
  store.Write({{"Adapter", "E1.31"}});
  struct stat now {};
  ASSERT_EQ(stat(QFile::encodeName(TQtSetupStore::Place()).constData(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino) << "a new file took the old one's place";
  QByteArray still(static_cast<int>(before.size()) + 16, '\0');
  const ssize_t read = pread(held, still.data(), static_cast<std::size_t>(still.size()), 0);
  ::close(held);
  EXPECT_EQ(still.left(static_cast<int>(read)), before) << "the old file was not touched";
  EXPECT_EQ(Stored(), (TStoredValues{{"Adapter", "E1.31"}}));
  // Nothing is left beside it.
  EXPECT_EQ(QDir(fFolder).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("Kelvane.conf")}));
}
#endif

// Two windows at once: the one that ends last wins, and the file is whole either way.
TEST_F(SetupStoreTest, OfTwoWindowsTheOneThatEndsLastWins) {
  auto first = Open();
  auto second = Open();
  Choose(*first, "mnE131");
  Choose(*second, "mnDMXPro");
  Find<QSpinBox>(*second, "edAddress")->setValue(42);
  Exit(*second);
  EXPECT_EQ(Stored().at("Adapter"), "DMX Pro");
  Exit(*first);
  const TStoredValues stored = Stored();
  EXPECT_EQ(stored.at("Adapter"), "E1.31");
  EXPECT_EQ(stored.at("StartAddress"), "1");
}

}  // namespace

int main(int argc, char* argv[]) {
  // The program's own store, but never the user's: a config folder that goes with this run, and
  // under wine the registry of a prefix that the tests made for themselves.
#ifdef _WIN32
  if (qEnvironmentVariable("KELVANE_TESTS_OWN_PREFIX") != QStringLiteral("1")) {
    std::fprintf(stderr, "setup_store_tests: runs only in a wine prefix of the tests' own\n");
    return 77;
  }
#else
  const QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
#endif
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsEmpty("KELVANE_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("KELVANE_QPA_FONTDIR"));
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
