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
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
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
    Settings()->clear();
  }
  void TearDown() override {
    TQtSetupStore::SetBeforeWrite({});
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
  static std::string Value(const QSettings& settings, const char* key) {
    return settings.value(QString::fromLatin1(key)).toString().toStdString();
  }
  // The store's own place, read and written directly.
  static std::unique_ptr<QSettings> Settings() {
    auto settings = std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                                QString::fromLatin1(TQtSetupStore::Organisation),
                                                QString::fromLatin1(TQtSetupStore::Application));
    settings->setFallbacksEnabled(false);
    return settings;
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
  window.reset();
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
// key, and a group that holds a whole other setup, where an empty name would stand for every
// value): the window's setup is written whole, and the next run reads that setup and nothing
// else.
TEST_F(SetupStoreTest, AFileWithValuesUnderNoNameTakesTheWindowsSetupWhole) {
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
  // A name Kelvane does not know stays, as any other would; an empty one is never read.
  read.erase("");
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

// A signal that was ignored when the program started stays ignored: nohup's SIGHUP, or SIGINT
// for a shell's job in the background. The program runs on, and still ends on SIGTERM as its
// close box ends it, keeping its setup.
TEST_F(SetupStoreTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const TFakeD2XXFiles dongles;
  dongles.Attach({{"FT232R USB UART", "A6008isP"}});
  struct TCase {
    const char* Name;
    int Signal;
    QStringList Command;  // the program with "-platform offscreen" follows
  };
  const TCase cases[] = {
      {"Nohup", SIGHUP, {QStringLiteral("nohup")}},
      {"ShellsBackgroundJob",
       SIGINT,
       {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("trap '' INT; exec \"$0\" \"$@\"")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(TQtSetupStore::Place());
    const std::size_t callsBefore = dongles.Calls().size();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(c.Command.front(), c.Command.mid(1) + QStringList{QStringLiteral(KELVANE_PROGRAM),
                                                                    QStringLiteral("-platform"),
                                                                    QStringLiteral("offscreen")});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dongles.Calls().size() > callsBefore; }, 10000));
    QTest::qWait(200);
    ::kill(static_cast<pid_t>(program.processId()), c.Signal);
    if (program.waitForFinished(2000)) {
      ADD_FAILURE() << "ended by a signal that it was told to ignore";
      continue;
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Stored().at("Dongle"), "A6008isP");
  }
}

// The program holds its instance number from its start to its end: a lock on its file in the
// shared folder, which no one else can take meanwhile and which is free once it has ended.
TEST_F(SetupStoreTest, TheProgramHoldsItsInstanceNumberWhileItRuns) {
  const TFakeD2XXFiles dongles;
  dongles.Attach({{"FT232R USB UART", "A6008isP"}});
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(KELVANE_PROGRAM),
                {QStringLiteral("-platform"), QStringLiteral("offscreen")});
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dongles.Calls().empty(); }, 10000));
  // Its lock file, found among the files it holds open.
  const QString open = QStringLiteral("/proc/%1/fd").arg(program.processId());
  std::string lockFile;
  for (const QString& entry : QDir(open).entryList(QDir::AllEntries | QDir::System)) {
    std::array<char, 4096> target{};
    const ssize_t size = ::readlink(QFile::encodeName(open + "/" + entry).constData(),
                                    target.data(), target.size() - 1);
    const std::string path(target.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
    if (path.find("/kelvane-instance-") != std::string::npos && path.ends_with(".lock")) {
      lockFile = path;
    }
  }
  ASSERT_FALSE(lockFile.empty()) << "the program holds no instance number";
  const int file = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(file, 0) << lockFile;
  EXPECT_NE(::flock(file, LOCK_EX | LOCK_NB), 0) << "another could take it";
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(::flock(file, LOCK_EX | LOCK_NB), 0) << "still held after the program's end";
  ::close(file);
}

// The file is written beside the old one and then put in its place: the old file stays whole
// until the new one is, and a reader never meets a file half written.
TEST_F(SetupStoreTest, WritingReplacesTheFileWholeNeverInPlace) {
  TQtSetupStore store;
  store.Write({{"Adapter", "DMX Pro"}, {"Destination", std::string(2000, 'x')}});
  store.Wait();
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
  store.Wait();
  struct stat now {};
  ASSERT_EQ(stat(QFile::encodeName(TQtSetupStore::Place()).constData(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino) << "a new file took the old one's place";
  QByteArray still(static_cast<int>(before.size()) + 16, '\0');
  const ssize_t read = pread(held, still.data(), static_cast<std::size_t>(still.size()), 0);
  ::close(held);
  EXPECT_EQ(still.left(static_cast<int>(read)), before) << "the old file was not touched";
  EXPECT_EQ(Stored(),
            (TStoredValues{{"Adapter", "E1.31"}, {"Destination", std::string(2000, 'x')}}));
  // Nothing is left beside it.
  EXPECT_EQ(QDir(fFolder).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("Kelvane.conf")}));
}
#endif

// Names that this Kelvane does not know are left as they are, with their groups: the values of
// a newer Kelvane outlive a run of an older one.
TEST_F(SetupStoreTest, NamesThisKelvaneDoesNotKnowOutliveARun) {
  {
    const auto settings = Settings();
    settings->setValue(QStringLiteral("Adapter"), QStringLiteral("DMX Pro"));
    settings->setValue(QStringLiteral("Colour"), QStringLiteral("amber"));
    settings->setValue(QStringLiteral("Window/Geometry"), QStringLiteral("10,20,300,400"));
    settings->setValue(QStringLiteral("Recent/1/Universe"), QStringLiteral("7"));
  }
  {
    auto window = Open();
    EXPECT_TRUE(Find<QAction>(*window, "mnDMXPro")->isChecked());
    Choose(*window, "mnE131");
    Exit(*window);
  }
  const auto settings = Settings();
  EXPECT_EQ(Value(*settings, "Adapter"), "E1.31");
  EXPECT_EQ(Value(*settings, "StartAddress"), "1");
  EXPECT_EQ(Value(*settings, "Colour"), "amber");
  EXPECT_EQ(Value(*settings, "Window/Geometry"), "10,20,300,400");
  EXPECT_EQ(Value(*settings, "Recent/1/Universe"), "7");
}

// Only the user's own file (or key) is read: neither the organisation's beside it nor a
// system-wide one (under XDG_CONFIG_DIRS) feeds the setup, and nothing is written there.
TEST_F(SetupStoreTest, NoOtherPlaceFeedsTheSetup) {
  const QTemporaryDir system;
  std::vector<std::unique_ptr<QSettings>> others;
  others.push_back(std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                               QString::fromLatin1(TQtSetupStore::Organisation)));
#ifndef _WIN32
  const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
  QDir(system.path()).mkpath(QStringLiteral("Kelvane"));
  for (const char* file : {"/Kelvane/Kelvane.conf", "/Kelvane.conf"}) {
    others.push_back(std::make_unique<QSettings>(system.path() + QString::fromLatin1(file),
                                                 QSettings::IniFormat));
  }
#endif
  for (const auto& other : others) {
    other->setValue(QStringLiteral("Adapter"), QStringLiteral("Art-Net"));
    other->setValue(QStringLiteral("BoardType"), QStringLiteral("Olbrin DMX36"));
    other->sync();
    ASSERT_EQ(other->status(), QSettings::NoError) << other->fileName().toStdString();
  }
  {
    auto window = Open();
    ExpectDefaults(*window);
    Exit(*window);
  }
  EXPECT_EQ(Stored().at("Adapter"), "DMX Open");
  EXPECT_EQ(Stored().at("BoardType"), "Quenta Q3");
  for (const auto& other : others) {
    other->sync();
    EXPECT_EQ(Value(*other, "Adapter"), "Art-Net");
    other->clear();
  }
#ifndef _WIN32
  qputenv("XDG_CONFIG_DIRS", configDirs);
#endif
}

// A write that the disk holds holds neither the first frame nor the window: the frames come
// while the store's writer waits, and what the window kept is in the file once it has ended.
TEST_F(SetupStoreTest, AWriteThatIsHeldHoldsNeitherTheFirstFrameNorTheWindow) {
  const TFakeD2XXFiles dongles;
  dongles.Attach({{"FT232R USB UART", "A6008isP"}});
  const auto frames = [&] {
    const std::vector<std::string> calls = dongles.Calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("FT_Write(") && call.find(", 513: ") != std::string::npos;
    });
  };
  // The writer waits until the test lets it go, or 5 s at the most.
  std::mutex lock;
  std::condition_variable changed;
  bool letGo = false;
  bool waiting = false;
  int writes = 0;
  TQtSetupStore::SetBeforeWrite([&] {
    std::unique_lock guard(lock);
    ++writes;
    waiting = true;
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return letGo; });
    waiting = false;
  });
  auto window = Open();
  Find<QPushButton>(*window, "btUSBPort")->click();
  // The clock's frames follow the first while the write is held: the window's events run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames() >= 3; }, 5000));
  {
    const std::lock_guard guard(lock);
    EXPECT_TRUE(waiting) << "the frames waited for the disk";
    EXPECT_EQ(writes, 1);
  }
  Find<QSpinBox>(*window, "edAddress")->setValue(42);
  Exit(*window);
  EXPECT_FALSE(QFileInfo::exists(TQtSetupStore::Place())) << "written while held";
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::lock_guard guard(lock);
    letGo = true;
    changed.notify_all();
  });
  // The window's end waits for what it handed to the store.
  window.reset();
  release.join();
  const auto settings = Settings();
  EXPECT_EQ(Value(*settings, "StartAddress"), "42");
  EXPECT_EQ(Value(*settings, "Dongle"), "A6008isP");
  EXPECT_EQ(writes, 2) << "the values of the open, then those of the close";
}

// Two windows at once: the one that ends last wins, and the file is whole either way.
TEST_F(SetupStoreTest, OfTwoWindowsTheOneThatEndsLastWins) {
  auto first = Open();
  auto second = Open();
  Choose(*first, "mnE131");
  Choose(*second, "mnDMXPro");
  Find<QSpinBox>(*second, "edAddress")->setValue(42);
  Exit(*second);
  second.reset();
  EXPECT_EQ(Stored().at("Adapter"), "DMX Pro");
  Exit(*first);
  first.reset();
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
