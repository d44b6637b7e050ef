// SPDX-License-Identifier: MIT
// How soon the first frame leaves after "Open Port" while the kept setup goes to the disk: the
// real window opens E1.31 again and again with its setup kept in a folder on the disk named on
// the command line: on a quiet disk, while dd writes to the same disk with a sync after every
// block, and with every write of the setup held half a second. A real receiver takes the
// kernel's arrival time of the first frame. Runs only inside scripts/netns-run.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/e131_receiver.h"
#include "usb/d2xx_loader.h"

namespace {

constexpr int Rounds = 20;
constexpr std::size_t DataPacketSize = 638;

std::int64_t RealtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

void Print(const char* name, std::vector<double> values) {
  if (values.empty()) {
    std::printf("  %-36s nothing measured\n", name);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("  %-36s n=%2zu  min %7.2f  median %7.2f  p90 %7.2f  max %7.2f ms\n", name,
              values.size(), values.front(), Percentile(values, 0.5), Percentile(values, 0.9),
              values.back());
}

// Runs the events until the test holds or the time is up.
template <class TTest>
bool WaitFor(TTest test, int milliseconds) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!test()) {
    if (elapsed.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Opens and closes E1.31 on a new window Rounds times; prints how long each "Open Port" held the
// window's thread and when the first frame arrived, both from the click.
bool Measure(const char* condition) {
  TE131Receiver receiver(QStringLiteral("239.255.0.1"));
  if (!receiver.Ready) {
    std::fprintf(stderr, "cannot receive on 239.255.0.1\n");
    return false;
  }
  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  window.show();
  window.findChild<QAction*>(QStringLiteral("mnE131"))->trigger();
  auto* port = window.findChild<QPushButton*>(QStringLiteral("btE131Port"));
  std::vector<double> held;
  std::vector<double> firstFrame;
  for (int round = 0; round < Rounds; ++round) {
    receiver.Datagrams.clear();
    const std::int64_t clicked = RealtimeNs();
    port->click();
    held.push_back(static_cast<double>(RealtimeNs() - clicked) / 1e6);
    std::int64_t arrived = 0;
    WaitFor(
        [&] {
          for (const TReceivedDatagram& datagram : receiver.Datagrams) {
            if (datagram.Bytes.size() == DataPacketSize && datagram.ArrivedNs >= clicked) {
              arrived = datagram.ArrivedNs;
              return true;
            }
          }
          return false;
        },
        5000);
    if (arrived != 0) firstFrame.push_back(static_cast<double>(arrived - clicked) / 1e6);
    port->click();
    WaitFor([] { return false; }, 100);
  }
  window.close();
  std::printf("%s\n", condition);
  Print("Open Port held the window", held);
  Print("first frame arrived after the click", firstFrame);
  return static_cast<int>(firstFrame.size()) == Rounds;
}

// dd writing to the disk of the folder with a sync after every block, over and over the same
// 256 MB, until Stop. It runs in a process group of its own, which Stop ends.
class TDiskLoad {
 public:
  explicit TDiskLoad(const QString& folder) : fFile(folder + QStringLiteral("/disk-load")) {
    fLoad.setChildProcessModifier([] { ::setsid(); });
    fLoad.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("while :; do dd if=/dev/zero of=\"$0\" bs=4M count=64 oflag=sync "
                                "conv=notrunc 2>/dev/null; done"),
                 fFile});
    fLoad.waitForStarted();
    // The disk's queue fills before the first measurement.
    QThread::msleep(1000);
  }
  ~TDiskLoad() {
    if (fLoad.processId() > 0) ::kill(-static_cast<pid_t>(fLoad.processId()), SIGKILL);
    fLoad.waitForFinished();
    QFile::remove(fFile);
  }
  TDiskLoad(const TDiskLoad&) = delete;
  TDiskLoad& operator=(const TDiskLoad&) = delete;

 private:
  QString fFile;
  QProcess fLoad;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (!InsidePrivateNetworkNamespace() || argc < 2) {
    std::fprintf(stderr,
                 "open_port_bench sends multicast: run it as scripts/netns-run %s FOLDER, with "
                 "FOLDER on the disk to measure\n",
                 argv[0]);
    return 77;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // The window keeps its setup in the folder given, not in the user's.
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(folder);
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  std::printf("Open Port to the first E1.31 frame, the setup kept in %s\n", qPrintable(folder));
  bool measured = Measure("a quiet disk:");
  {
    const TDiskLoad load(folder);
    measured = Measure("dd writing to the same disk with oflag=sync:") && measured;
  }
  // A disk that takes half a second for each write: the store's writer held by its hook.
  TQtSetupStore::SetBeforeWrite([] { QThread::msleep(500); });
  measured = Measure("every write of the setup held 500 ms:") && measured;
  TQtSetupStore::SetBeforeWrite({});
  return measured ? 0 : 1;
}
