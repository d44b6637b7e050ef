// SPDX-License-Identifier: MIT
// The cadence of the frame clock on a real socket: the real window streams E1.31, then Art-Net,
// at its 50 ms interval, and a real receiver times the arrivals; then Art-Net to a live node at
// the far end of a virtual cable while eight nodes that answered have gone away, with the
// longest pause of the window's event loop. Runs only inside scripts/netns-run.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/event_loop.h"
#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/far_namespace.h"
#include "tests/support/kept_setup_apart.h"
#include "usb/d2xx_loader.h"

namespace {

constexpr std::size_t Periods = 200;
constexpr double IntervalMs = 50.0;
// The median period may exceed the interval by the time one send and the timer's wake-up take.
constexpr double MedianAllowanceMs = 0.5;

double Percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

struct TOutput {
  const char* Name;
  const char* Adapter;      // the menu item
  const char* Destination;  // typed into the destination field
  const char* ReceiverAddress;
  std::uint16_t Port;
  std::size_t FrameSize;  // Art-Net's port also carries the window's answer to its own poll
};

// Prints the periods between arrivals; false when a gap is shorter than the interval or the
// median too long.
bool Report(const char* name, const std::vector<std::int64_t>& arrivals) {
  std::vector<double> periods;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    periods.push_back(static_cast<double>(arrivals[i] - arrivals[i - 1]) / 1e6);
  }
  std::sort(periods.begin(), periods.end());
  const double shortest = periods.front();
  const double median = Percentile(periods, 0.5);
  std::printf("%s: periods between arrivals: %zu at an interval of %.0f ms\n", name, periods.size(),
              IntervalMs);
  std::printf("  min    %7.3f ms\n", shortest);
  std::printf("  median %7.3f ms\n", median);
  std::printf("  p99    %7.3f ms\n", Percentile(periods, 0.99));
  std::printf("  max    %7.3f ms\n", periods.back());
  std::printf("  median / interval %.3f\n", median / IntervalMs);
  std::printf("  shortest gap %s the interval\n",
              shortest >= IntervalMs ? "is not below" : "IS BELOW");
  std::printf("  median %s %.1f ms of the interval\n",
              median - IntervalMs <= MedianAllowanceMs ? "within" : "NOT WITHIN",
              MedianAllowanceMs);
  return shortest >= IntervalMs && median - IntervalMs <= MedianAllowanceMs;
}

// Streams one output of a new window into the receiver for 200 periods and prints the periods
// between the arrivals of its frames. False when a gap is shorter than the interval or the
// median too long.
bool Measure(QApplication& application, const TOutput& output) {
  ForgetKeptSetup();
  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  window.show();
  TE131Receiver receiver(QString::fromLatin1(output.ReceiverAddress), output.Port);
  if (!receiver.Ready) {
    std::fprintf(stderr, "cannot receive on %s port %u\n", output.ReceiverAddress, output.Port);
    return false;
  }
  window.findChild<QAction*>(QString::fromLatin1(output.Adapter))->trigger();
  window.findChild<QLineEdit*>(QStringLiteral("edDestination"))
      ->setText(QString::fromLatin1(output.Destination));
  window.findChild<QPushButton*>(QStringLiteral("btE131Port"))->click();

  QTimer watchdog;  // bounds the run: 200 periods take about 10 s
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &application, &QApplication::quit);
  watchdog.start(60000);
  std::vector<std::int64_t> arrivals;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    arrivals.clear();
    for (const TReceivedDatagram& datagram : receiver.Datagrams) {
      if (datagram.Bytes.size() == output.FrameSize) arrivals.push_back(datagram.ArrivedNs);
    }
    if (arrivals.size() > Periods) application.quit();
  });
  poll.start(100);
  application.exec();
  window.close();

  if (arrivals.size() <= Periods) {
    std::fprintf(stderr, "%s: only %zu frames arrived\n", output.Name, arrivals.size());
    return false;
  }
  return Report(output.Name, arrivals);
}

// Art-Net to the node at the far end of the cable, which also answers for eight addresses that
// no host on the cable has: nodes gone away, whose datagrams wait seconds for an ARP answer that
// never comes. Times the live node's frames as they arrive there, and the longest pause of this
// program's event loop (a 1 ms clock's longest gap). False when the live node's cadence does
// not hold or a pause passes one frame interval.
bool MeasureGoneNodes(QApplication& application) {
  TFarNamespace far;
  if (!far.Ready) {
    std::fprintf(stderr, "no second namespace with a cable: %s\n", far.Why.c_str());
    return false;
  }
  std::vector<std::string> argv = far.Command({KELVANE_ARTNET_NODE, "--port-address", "1"});
  for (int last = 20; last < 28; ++last) {
    argv.insert(argv.end(), {"--also-answer-as", "192.0.2." + std::to_string(last)});
  }
  QStringList arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
  QProcess node;
  std::vector<std::int64_t> arrivals;
  QObject::connect(&node, &QProcess::readyReadStandardOutput, [&] {
    while (node.canReadLine()) {
      const QList<QByteArray> parts = node.readLine().trimmed().split(' ');
      if (parts.size() == 5 && parts[0] == "DMX") arrivals.push_back(parts[4].toLongLong());
    }
  });
  node.start(QString::fromStdString(argv[0]), arguments);
  if (!node.waitForStarted(5000)) {
    std::fprintf(stderr, "the far node did not start\n");
    return false;
  }

  ForgetKeptSetup();
  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  window.show();
  window.findChild<QAction*>(QStringLiteral("mnArtNet"))->trigger();
  auto* destination = window.findChild<QLineEdit*>(QStringLiteral("edDestination"));
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &application, &QApplication::quit);
  watchdog.start(90000);
  QTimer answered;
  QObject::connect(&answered, &QTimer::timeout, [&] {
    if (destination->placeholderText() == QStringLiteral("9 nodes take 0:0:1")) application.quit();
  });
  answered.start(20);
  application.exec();
  answered.stop();
  if (destination->placeholderText() != QStringLiteral("9 nodes take 0:0:1")) {
    std::fprintf(stderr, "the nodes did not answer: %s\n",
                 destination->placeholderText().toLocal8Bit().constData());
    return false;
  }

  // The event loop's pauses while the frames go.
  TEventLoopPauses pauses;
  arrivals.clear();
  window.findChild<QPushButton*>(QStringLiteral("btE131Port"))->click();
  pauses.Start();
  QTimer enough;
  QObject::connect(&enough, &QTimer::timeout, [&] {
    if (arrivals.size() > Periods) application.quit();
  });
  enough.start(100);
  application.exec();
  pauses.Stop();
  window.close();
  node.write("quit\n");
  if (!node.waitForFinished(3000)) node.kill();

  if (arrivals.size() <= Periods) {
    std::fprintf(stderr, "Art-Net with 8 nodes gone: only %zu frames reached the live node\n",
                 arrivals.size());
    return false;
  }
  const bool cadence = Report("Art-Net to a live node, 8 nodes gone", arrivals);
  const double pauseMs = pauses.LongestMs();
  std::printf("  longest event-loop pause %.3f ms (a 1 ms clock's longest gap), %s one frame\n",
              pauseMs, pauseMs < IntervalMs ? "within" : "PAST");
  return cadence && pauseMs < IntervalMs;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!InsidePrivateNetworkNamespace()) {
    std::fprintf(stderr, "cadence_bench sends multicast: run it as scripts/netns-run %s\n",
                 argv[0]);
    return 77;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  KeepSetupApart();
  // E1.31 to the universe's group; Art-Net as ArtDmx to a node at a typed address on this
  // computer.
  const TOutput outputs[] = {
      {"E1.31", "mnE131", "", "239.255.0.1", 5568, 638},
      {"Art-Net", "mnArtNet", "127.0.0.1", "127.0.0.1", 6454, 530},
  };
  bool held = true;
  for (const TOutput& output : outputs) held = Measure(application, output) && held;
  held = MeasureGoneNodes(application) && held;
  return held ? 0 : 1;
}
