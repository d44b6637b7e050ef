// SPDX-License-Identifier: MIT
// The USB outputs' timing, from the driver's side: the real window streams to the fake driver
// library, which logs every call with the time of a monotonic clock. Prints the frame periods of
// "DMX Open" and "DMX Pro", and the break and mark-after-break lengths of "DMX Open". Run it with
// the fake library on the search path (scripts/bench does).
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "tests/support/fake_d2xx.h"
#include "tests/support/kept_setup_apart.h"
#include "usb/d2xx_loader.h"

namespace {

constexpr std::size_t Frames = 101;  // 100 periods

struct TSeries {
  const char* Name;
  double FloorMs;
  std::vector<double> Values;
};

double Percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

bool Print(TSeries series) {
  if (series.Values.empty()) {
    std::printf("%s: nothing measured\n", series.Name);
    return false;
  }
  std::sort(series.Values.begin(), series.Values.end());
  const bool held = series.Values.front() >= series.FloorMs;
  std::printf("%-28s n=%3zu  min %8.3f  median %8.3f  p99 %8.3f  max %8.3f ms  (%s %.0f ms)\n",
              series.Name, series.Values.size(), series.Values.front(),
              Percentile(series.Values, 0.5), Percentile(series.Values, 0.99), series.Values.back(),
              held ? "never below" : "BELOW", series.FloorMs);
  return held;
}

double Ms(long long from, long long to) {
  return static_cast<double>(to - from) / 1e6;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Runs one output on the real window until the driver has seen enough frames.
std::vector<TFakeD2XXFiles::TLoggedCall> Stream(QApplication& application, const char* adapter,
                                                const char* frameStart) {
  const TFakeD2XXFiles files;
  files.Attach({{"FT232R USB UART", "A6008isP"}, {"DMX USB PRO", "EN055555"}});
  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  window.show();
  window.findChild<QAction*>(QString::fromLatin1(adapter))->trigger();
  window.findChild<QPushButton*>(QStringLiteral("btUSBPort"))->click();

  const auto frames = [&] {
    const auto calls = files.LoggedCalls();
    return std::count_if(calls.begin(), calls.end(),
                         [&](const auto& c) { return StartsWith(c.Call, frameStart); });
  };
  QTimer watchdog;  // bounds the run: 100 "DMX Pro" periods take about 50 s
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &application, &QApplication::quit);
  watchdog.start(90000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (static_cast<std::size_t>(frames()) >= Frames) application.quit();
  });
  poll.start(100);
  application.exec();
  window.close();
  return files.LoggedCalls();
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  KeepSetupApart();

  TSeries openPeriods{"DMX Open period", 50, {}};
  TSeries breaks{"DMX Open break", 1, {}};
  TSeries marks{"DMX Open mark after break", 1, {}};
  long long previous = -1;
  long long breakOn = 0;
  long long breakOff = 0;
  for (const auto& logged : Stream(application, "mnDMXOpen", "FT_SetBreakOn")) {
    if (StartsWith(logged.Call, "FT_SetBreakOn")) {
      if (previous >= 0) openPeriods.Values.push_back(Ms(previous, logged.Nanoseconds));
      previous = breakOn = logged.Nanoseconds;
    } else if (StartsWith(logged.Call, "FT_SetBreakOff")) {
      breakOff = logged.Nanoseconds;
      breaks.Values.push_back(Ms(breakOn, breakOff));
    } else if (StartsWith(logged.Call, "FT_Write") && breakOff > 0) {
      marks.Values.push_back(Ms(breakOff, logged.Nanoseconds));
    }
  }

  TSeries proPeriods{"DMX Pro period", 500, {}};
  previous = -1;
  for (const auto& logged : Stream(application, "mnDMXPro", "FT_Write(h1, 4: 7E 06")) {
    if (!StartsWith(logged.Call, "FT_Write(h1, 4: 7E 06")) continue;
    if (previous >= 0) proPeriods.Values.push_back(Ms(previous, logged.Nanoseconds));
    previous = logged.Nanoseconds;
  }

  bool held = true;
  for (const TSeries& series : {openPeriods, breaks, marks, proPeriods}) {
    held = Print(series) && held;
  }
  return held ? 0 : 1;
}
