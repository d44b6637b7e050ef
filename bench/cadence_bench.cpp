// SPDX-License-Identifier: MIT
// The cadence of the frame clock on a real socket: the real window streams E1.31 at its 50 ms
// interval and a real receiver times the arrivals. Runs only inside scripts/netns-run.
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/e131_receiver.h"
#include "usb/d2xx_loader.h"

namespace {

constexpr std::size_t Periods = 200;
constexpr double IntervalMs = 50.0;

double Percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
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
  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  window.show();
  TE131Receiver receiver(QStringLiteral("239.255.0.1"));
  if (!receiver.Ready) {
    std::fprintf(stderr, "cannot join 239.255.0.1 on loopback\n");
    return 1;
  }
  window.findChild<QAction*>(QStringLiteral("mnE131"))->trigger();
  window.findChild<QPushButton*>(QStringLiteral("btE131Port"))->click();

  QTimer watchdog;  // bounds the run: 200 periods take about 10 s
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &application, &QApplication::quit);
  watchdog.start(60000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (receiver.Datagrams.size() > Periods) application.quit();
  });
  poll.start(100);
  application.exec();
  window.close();

  if (receiver.Datagrams.size() <= Periods) {
    std::fprintf(stderr, "only %zu datagrams arrived\n", receiver.Datagrams.size());
    return 1;
  }
  std::vector<double> periods;
  for (std::size_t i = 1; i < receiver.Datagrams.size(); ++i) {
    periods.push_back(
        static_cast<double>(receiver.Datagrams[i].ArrivedNs - receiver.Datagrams[i - 1].ArrivedNs) /
        1e6);
  }
  std::sort(periods.begin(), periods.end());
  const double shortest = periods.front();
  std::printf("periods between arrivals: %zu at an interval of %.0f ms\n", periods.size(),
              IntervalMs);
  std::printf("  min    %7.3f ms\n", shortest);
  std::printf("  median %7.3f ms\n", Percentile(periods, 0.5));
  std::printf("  p99    %7.3f ms\n", Percentile(periods, 0.99));
  std::printf("  max    %7.3f ms\n", periods.back());
  std::printf("  median / interval %.3f\n", Percentile(periods, 0.5) / IntervalMs);
  std::printf("shortest gap %s the interval\n",
              shortest >= IntervalMs ? "is not below" : "IS BELOW");
  return shortest >= IntervalMs ? 0 : 1;
}
