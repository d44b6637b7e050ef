// SPDX-License-Identifier: MIT
// RDM discovery through the DMX Pro widget against the wire's own minimum. The tests' widget sits
// behind the fake driver library, loaded by the real loader as the program loads a driver, and
// answers at real wire timing (250 kbaud, the break and mark, the devices' turnaround, the
// branch's 5.8 ms window, the frames of label 6 on the same line). A loop polls the port every
// millisecond, as the RDM window's logic does, while the output's frames go on every 500 ms.
// Prints, for 1, 8 and 32 devices with random UIDs, the time of discovery, its requests, the
// minimum the line itself needs for those requests and their answers, and the ratio. Run it with
// the fake library on the search path (scripts/bench does).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "rdm/rdm_discovery.h"
#include "tests/support/fake_d2xx.h"
#include "tests/support/fake_pro_widget.h"
#include "tests/support/rdm_port_loop.h"
#include "usb/d2xx_access.h"
#include "usb/d2xx_loader.h"
#include "usb/pro_widget_rdm.h"

namespace {

using TClock = std::chrono::steady_clock;
using TMicroseconds = std::chrono::microseconds;
using namespace std::chrono_literals;

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
constexpr TMicroseconds Turnaround{500};
constexpr auto FrameInterval = 500ms;
constexpr int Runs = 5;

bool IsBroadcast(const std::vector<std::uint8_t>& request) {
  return request.size() >= 9 && std::all_of(request.begin() + 5, request.begin() + 9,
                                            [](std::uint8_t b) { return b == 0xFF; });
}

// What the line needs at least for each request and its answer, as the widget's line does it.
TMicroseconds WireMinimum(const std::vector<TRdmPortLoop::TExchange>& exchanges) {
  TMicroseconds total{0};
  for (const TRdmPortLoop::TExchange& exchange : exchanges) {
    total += RdmLineTime(exchange.Request.size());
    if (exchange.Branch) {
      total += TFakeProWidget::BranchWindow;
    } else if (exchange.Heard == TRdmHeard::TKind::Answer) {
      total += Turnaround + RdmLineTime(exchange.Answer.size());
    } else if (IsBroadcast(exchange.Request)) {
      total += TFakeProWidget::BroadcastGap;
    } else {
      total += TFakeProWidget::AnswerTimeout;
    }
  }
  return total;
}

struct TRun {
  double Ms = 0;
  double MinimumMs = 0;
  std::size_t Requests = 0;
  std::size_t Found = 0;
  int Frames = 0;
};

TRun Discover(const TD2XXDriver* driver, int devices, std::mt19937_64& random) {
  const TFakeD2XXFiles files;
  files.Attach({{"DMX USB PRO", "EN055555"}});
  TFakeProWidget widget;
  widget.WireTiming = true;
  widget.Turnaround = Turnaround;
  std::uniform_int_distribution<std::uint64_t> uids(1, 0xFFFEFFFFFFFEull);
  while (static_cast<int>(widget.Line.Devices.size()) < devices) {
    const TRdmUid uid = TRdmUid::FromValue(uids(random));
    if (uid.IsBroadcast()) continue;
    widget.Line.Devices.emplace_back(uid.Manufacturer, uid.Device);
  }
  files.SetWidget(widget);

  TD2XXAccess access;
  access.SetDriver(driver);
  if (!access.Open("EN055555", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro) ||
      !access.SetLineSettings(FT_STOP_BITS_15)) {
    return {};
  }
  // The output's first frame goes at its open; discovery starts once the line has sent it, as a
  // user starts it from the RDM window afterwards. Later frames on their clock count in.
  std::array<std::uint8_t, 513> frame{};
  access.SendProFrame(frame);
  TClock::time_point nextFrame = TClock::now() + FrameInterval;
  std::this_thread::sleep_for(RdmLineTime(frame.size()) + 1ms);
  TRun run;
  TProWidgetRdmPort port(access);
  TRdmPortLoop loop(port, Controller);
  // The poll clock ticks every millisecond, however long a poll took.
  TClock::time_point tick = TClock::now();
  loop.Wait = [&] {
    tick = std::max(tick + 1ms, TClock::now() - 1ms);
    std::this_thread::sleep_until(tick);
  };
  loop.EachPoll = [&] {
    if (TClock::now() < nextFrame) return;
    access.SendProFrame(frame);
    ++run.Frames;
    nextFrame += FrameInterval;
  };
  const TClock::time_point start = TClock::now();
  const TRdmDiscovery discovery = loop.Discover();
  run.Ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  run.MinimumMs = std::chrono::duration<double, std::milli>(WireMinimum(loop.Exchanges)).count();
  run.Requests = discovery.Requests();
  run.Found = discovery.Found().size();
  access.CloseUSBOutput();
  return run;
}

}  // namespace

int main() {
  const TD2XXDriver* driver = LoadD2XXLibrary();
  if (!driver) {
    std::printf("rdm_usb_bench: no fake driver library on the search path\n");
    return 1;
  }
  std::printf(
      "RDM discovery through the DMX Pro widget (fake driver library, wire timing, "
      "turnaround %lld us, polled every 1 ms, frames every 500 ms), %d runs each:\n",
      static_cast<long long>(Turnaround.count()), Runs);
  std::mt19937_64 random(20261218);
  bool allFound = true;
  for (const int devices : {1, 8, 32}) {
    std::vector<TRun> runs;
    for (int i = 0; i < Runs; ++i) runs.push_back(Discover(driver, devices, random));
    std::sort(runs.begin(), runs.end(),
              [](const TRun& a, const TRun& b) { return a.Ms / a.MinimumMs < b.Ms / b.MinimumMs; });
    const TRun& median = runs[runs.size() / 2];
    for (const TRun& run : runs)
      allFound = allFound && run.Found == static_cast<std::size_t>(devices);
    int frames = 0;
    for (const TRun& run : runs) frames += run.Frames;
    std::printf(
        "  %2d responders: median %7.1f ms, %3zu requests, wire minimum %7.1f ms, ratio %.2f "
        "(runs %.2f-%.2f; %d frames between requests in all)%s\n",
        devices, median.Ms, median.Requests, median.MinimumMs, median.Ms / median.MinimumMs,
        runs.front().Ms / runs.front().MinimumMs, runs.back().Ms / runs.back().MinimumMs, frames,
        allFound ? "" : "  NOT ALL FOUND");
  }
  return allFound ? 0 : 1;
}
