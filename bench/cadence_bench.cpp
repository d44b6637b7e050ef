// SPDX-License-Identifier: MIT
// The cadence of the frame clock on a real socket: the real window streams E1.31, then Art-Net,
// at its 50 ms interval, and a real receiver times the arrivals. Runs only inside
// scripts/netns-run.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/e131_receiver.h"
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
  std::vector<double> periods;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    periods.push_back(static_cast<double>(arrivals[i] - arrivals[i - 1]) / 1e6);
  }
  std::sort(periods.begin(), periods.end());
  const double shortest = periods.front();
  const double median = Percentile(periods, 0.5);
  std::printf("%s: periods between arrivals: %zu at an interval of %.0f ms\n", output.Name,
              periods.size(), IntervalMs);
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
  return held ? 0 : 1;
}
