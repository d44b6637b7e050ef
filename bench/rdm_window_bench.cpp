// SPDX-License-Identifier: MIT
// The RDM window at work, as a user works it: the real main window and RDM window (offscreen),
// "DMX Pro" open on the tests' widget behind the fake driver library at real wire timing, with 8
// devices of footprints from 1 to 48. Times "Discover" (the discovery, then what the window
// reads of each device) and "Address in a Row" from the click to the state line's word, counts
// their requests (the widget's label 7 and 11 messages in the driver's log), sets the line's own
// minimum for those requests and the widget's words on them against it, and takes the window's
// longest event-loop pause (a 1 ms clock's longest gap). Run it with the fake library on the search
// path (scripts/bench does).
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/event_loop.h"
#include "platform/main_window.h"
#include "platform/rdm_window.h"
#include "platform/source_cid.h"
#include "rdm/rdm_packets.h"
#include "tests/support/fake_d2xx.h"
#include "tests/support/fake_pro_widget.h"
#include "tests/support/kept_setup_apart.h"
#include "usb/d2xx_loader.h"

namespace {

using namespace std::chrono_literals;

constexpr int Devices = 8;
constexpr std::chrono::microseconds Turnaround{500};
constexpr int Runs = 5;

double Ms(qint64 ns) {
  return static_cast<double>(ns) / 1e6;
}

std::vector<std::uint8_t> LoggedBytes(const std::string& call) {
  // "FT_Write(h1, 4: 7E 07 1C 00)": the bytes after the count, a run of four or more as "00*513".
  std::vector<std::uint8_t> bytes;
  std::size_t at = call.find(": ");
  if (at == std::string::npos) return bytes;
  at += 2;
  while (at + 1 < call.size() && call[at] != ')') {
    const auto byte = static_cast<std::uint8_t>(std::stoul(call.substr(at, 2), nullptr, 16));
    at += 2;
    std::size_t run = 1;
    if (call[at] == '*') {
      std::size_t digits = 0;
      run = std::stoul(call.substr(at + 1), &digits);
      at += 1 + digits;
    }
    bytes.insert(bytes.end(), run, byte);
    if (call[at] == ' ') ++at;
  }
  return bytes;
}

// What went over the line from the call at `from` on, as the driver's log shows it: the
// widget's RDM requests (label 7, label 11 for a branch) and its word on each (label 5 with an
// answer, label 12 without), and the least time the line needs for them.
struct TLine {
  int Requests = 0;
  double MinimumMs = 0;
  bool Paired = false;
};

TLine LineOf(const TFakeD2XXFiles& files, std::size_t from) {
  struct TRequest {
    std::size_t Bytes = 0;
    bool Branch = false;
    bool Broadcast = false;
  };
  std::vector<TRequest> requests;
  std::vector<std::uint8_t> read;
  const std::vector<std::string> calls = files.Calls();
  for (std::size_t i = from; i < calls.size(); ++i) {
    const std::vector<std::uint8_t> bytes = LoggedBytes(calls[i]);
    if (calls[i].starts_with("FT_Read(")) {
      read.insert(read.end(), bytes.begin(), bytes.end());
    } else if (calls[i].starts_with("FT_Write(") && bytes.size() == 4 && bytes[0] == 0x7E &&
               (bytes[1] == 7 || bytes[1] == 11) && i + 1 < calls.size()) {
      const std::vector<std::uint8_t> request = LoggedBytes(calls[i + 1]);
      requests.push_back({request.size(), bytes[1] == 11,
                          request.size() >= 9 && request[5] == 0xFF && request[6] == 0xFF &&
                              request[7] == 0xFF && request[8] == 0xFF});
    }
  }
  // The widget's words in the order it sent them: label 5's data less its status byte, or none.
  std::vector<std::optional<std::size_t>> words;
  for (std::size_t at = 0; at + 4 <= read.size();) {
    const std::size_t length = read[at + 2] | static_cast<std::size_t>(read[at + 3]) << 8;
    if (read[at] != 0x7E || at + 5 + length > read.size()) break;
    if (read[at + 1] == 5) words.emplace_back(length - 1);
    if (read[at + 1] == 12) words.emplace_back();
    at += 5 + length;
  }
  TLine line;
  line.Requests = static_cast<int>(requests.size());
  line.Paired = words.size() == requests.size();
  std::chrono::microseconds minimum{0};
  for (std::size_t i = 0; i < requests.size() && i < words.size(); ++i) {
    minimum += RdmLineTime(requests[i].Bytes);
    if (requests[i].Branch) {
      minimum += TFakeProWidget::BranchWindow;
    } else if (words[i]) {
      minimum += Turnaround + RdmLineTime(*words[i]);
    } else {
      minimum +=
          requests[i].Broadcast ? TFakeProWidget::BroadcastGap : TFakeProWidget::AnswerTimeout;
    }
  }
  line.MinimumMs = std::chrono::duration<double, std::milli>(minimum).count();
  return line;
}

struct TRun {
  double DiscoverMs = 0;
  TLine Discover;
  double RowMs = 0;
  TLine Row;
  double LongestPauseMs = 0;
  bool Held = false;
};

TRun Run(const TD2XXDriver* (*driver)(), int index) {
  TRun run;
  const TFakeD2XXFiles files;
  files.Attach({{"DMX USB PRO", "EN055555"}});
  TFakeProWidget widget;
  widget.WireTiming = true;
  widget.Turnaround = Turnaround;
  const std::uint16_t footprints[Devices] = {1, 48, 16, 3, 24, 12, 8, 32};
  for (int device = 0; device < Devices; ++device) {
    TRdmResponder& responder =
        widget.Line.Devices.emplace_back(0x7FFE, 0x01000000u * static_cast<unsigned>(index + 1) +
                                                     0x00012345u * static_cast<unsigned>(device));
    responder.Footprint = footprints[device];
  }
  files.SetWidget(widget);

  ForgetKeptSetup();
  TMainWindow window(driver, MachineSourceCID());
  window.show();
  window.findChild<QAction*>(QStringLiteral("mnDMXPro"))->trigger();
  window.findChild<QPushButton*>(QStringLiteral("btUSBPort"))->click();
  window.findChild<QAction*>(QStringLiteral("mnRdmDevices"))->trigger();
  TRdmWindow& rdm = window.RdmWindow();
  auto* state = rdm.findChild<QLabel*>(QStringLiteral("laState"));
  auto* table = rdm.findChild<QTableWidget*>(QStringLiteral("lvDevices"));

  TEventLoopPauses pauses;
  pauses.Start();

  std::size_t from = files.Calls().size();
  QElapsedTimer timer;
  timer.start();
  rdm.findChild<QPushButton*>(QStringLiteral("btDiscover"))->click();
  const bool found = WaitUntil(
      [&] { return state->text().startsWith(QStringLiteral("8 devices found in ")); }, 30000);
  run.DiscoverMs = Ms(timer.nsecsElapsed());
  run.Discover = LineOf(files, from);
  if (!found || table->rowCount() != Devices) {
    std::fprintf(stderr, "discovery: %s\n", state->text().toLocal8Bit().constData());
    return run;
  }

  rdm.findChild<QSpinBox*>(QStringLiteral("edStartAddress"))->setValue(1);
  from = files.Calls().size();
  timer.restart();
  rdm.findChild<QPushButton*>(QStringLiteral("btAddressInARow"))->click();
  const bool set = WaitUntil(
      [&] {
        return state->text() == QStringLiteral("Address in a Row: 8 devices set and read back.");
      },
      30000);
  run.RowMs = Ms(timer.nsecsElapsed());
  run.Row = LineOf(files, from);
  pauses.Stop();
  run.LongestPauseMs = pauses.LongestMs();
  if (!set) {
    std::fprintf(stderr, "address in a row: %s\n", state->text().toLocal8Bit().constData());
    return run;
  }
  // The row as the devices read it back.
  int next = 1;
  run.Held = true;
  for (int row = 0; row < table->rowCount(); ++row) {
    run.Held = run.Held && table->item(row, 5)->text().toInt() == next;
    next += table->item(row, 4)->text().toInt();
  }
  rdm.close();
  window.findChild<QPushButton*>(QStringLiteral("btUSBPort"))->click();
  window.close();
  return run;
}

}  // namespace

int main(int argc, char* argv[]) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  KeepSetupApart();
  if (LoadD2XXLibrary() == nullptr) {
    std::printf("rdm_window_bench: no fake driver library on the search path\n");
    return 1;
  }
  std::printf(
      "The RDM window on DMX Pro (fake driver library, wire timing, turnaround %lld us, frames "
      "going on), %d devices, %d runs:\n",
      static_cast<long long>(Turnaround.count()), Devices, Runs);
  std::vector<TRun> runs;
  bool held = true;
  for (int i = 0; i < Runs; ++i) {
    runs.push_back(Run(FindD2XXDriver, i));
    held = held && runs.back().Held;
  }
  double longestPause = 0;
  for (const TRun& run : runs) longestPause = std::max(longestPause, run.LongestPauseMs);
  const auto print = [&](const char* what, double TRun::*ms, TLine TRun::*line) {
    std::sort(runs.begin(), runs.end(),
              [&](const TRun& a, const TRun& b) { return a.*ms < b.*ms; });
    const TRun& median = runs[runs.size() / 2];
    const TLine& wire = median.*line;
    std::printf(
        "  %s: median %7.1f ms (runs %.1f-%.1f), %3d requests, line's minimum %7.1f ms, ratio "
        "%.2f%s\n",
        what, median.*ms, runs.front().*ms, runs.back().*ms, wire.Requests, wire.MinimumMs,
        median.*ms / wire.MinimumMs, wire.Paired ? "" : " (words and requests unpaired)");
  };
  print("Discover (discovery, then 4 GETs a device)", &TRun::DiscoverMs, &TRun::Discover);
  print("Address in a Row (a SET and a GET a device)", &TRun::RowMs, &TRun::Row);
  std::printf("  longest event-loop pause %.3f ms (a 1 ms clock's longest gap), %s one frame%s\n",
              longestPause, longestPause < 50 ? "within" : "PAST", held ? "" : "  ROW NOT AS SET");
  return held && longestPause < 50 ? 0 : 1;
}
