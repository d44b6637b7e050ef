// SPDX-License-Identifier: MIT
// RDM over Art-Net to the tests' node at the far end of a virtual cable, with 1, 8 and 32
// devices behind it: from the flush to the tables heard, then the GETs the RDM window makes of
// each device, timed and counted; with the node answering at once and at a line's pace. Runs
// only inside scripts/netns-run.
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
#include <string>
#include <vector>

#include "bench/event_loop.h"
#include "platform/main_window.h"
#include "platform/source_cid.h"
#include "rdm/rdm_transaction.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/far_namespace.h"
#include "tests/support/kept_setup_apart.h"
#include "tests/support/rdm_port_loop.h"
#include "usb/d2xx_loader.h"

namespace {

constexpr std::uint32_t FarNode = 0xC000020A;  // 192.0.2.10
// What the window reads of each device once its table is in.
constexpr std::uint16_t DevicePids[] = {RdmPidDeviceInfo, RdmPidManufacturerLabel,
                                        RdmPidDeviceModelDescription, RdmPidDeviceLabel};
// The node's line time per answer in the wire-like runs: a request of about 26 slots (1.3 ms
// with its break), the device's turnaround (up to 2 ms) and an answer of up to 57 slots (2.5 ms).
constexpr int LineDelayMs = 5;

double Ms(qint64 nanoseconds) {
  return static_cast<double>(nanoseconds) / 1e6;
}

// One run: a fresh node with the devices, a fresh window streaming to it, the discovery and the
// GETs. False when something did not come.
bool Measure(const TFarNamespace& far, int devices, int delayMs) {
  std::vector<std::string> argv =
      far.Command({KELVANE_ARTNET_NODE, "--port-address", "1", "--rdm-devices",
                   std::to_string(devices), "--rdm-delay-ms", std::to_string(delayMs)});
  QStringList arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromStdString(argv[i]);
  QProcess node;
  int flushes = 0;
  int tableRequests = 0;
  int tables = 0;
  int artRdm = 0;
  bool ready = false;
  QObject::connect(&node, &QProcess::readyReadStandardOutput, [&] {
    while (node.canReadLine()) {
      const QList<QByteArray> parts = node.readLine().trimmed().split(' ');
      if (parts[0] == "READY") ready = true;
      if (parts[0] == "TODCONTROL") ++flushes;
      if (parts[0] == "TODREQUEST") ++tableRequests;
      if (parts[0] == "RDM") ++artRdm;
      if (parts.size() > 1 && parts[0] == "SENT" && parts[1] == "TODDATA") ++tables;
    }
  });
  node.start(QString::fromStdString(argv[0]), arguments);
  if (!node.waitForStarted(5000) || !WaitUntil([&] { return ready; }, 5000)) {
    std::fprintf(stderr, "the far node did not start\n");
    return false;
  }

  ForgetKeptSetup();
  bool held = true;
  {
    TMainWindow window(FindD2XXDriver, MachineSourceCID());
    window.show();
    window.findChild<QAction*>(QStringLiteral("mnArtNet"))->trigger();
    auto* destination = window.findChild<QLineEdit*>(QStringLiteral("edDestination"));
    if (!WaitUntil([&] { return destination->placeholderText() == "1 node takes 0:0:1"; }, 5000)) {
      std::fprintf(stderr, "the node did not answer the poll\n");
      return false;
    }
    window.findChild<QPushButton*>(QStringLiteral("btE131Port"))->click();
    IRdmPort* port = window.Form().RdmPort();
    if (port == nullptr) return false;

    TEventLoopPauses pauses;
    pauses.Start();

    QElapsedTimer clock;
    clock.start();
    port->AskForTables(true);
    std::vector<TRdmUid> uids;
    const bool listed = WaitUntil(
        [&] {
          for (const TRdmHeard& heard : port->Collect()) {
            for (const TRdmUid uid : heard.Uids) {
              if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(uid);
            }
          }
          return uids.size() >= static_cast<std::size_t>(devices);
        },
        10000);
    const qint64 tablesNs = clock.nsecsElapsed();
    if (!listed) {
      std::fprintf(stderr, "%d devices: only %zu UIDs heard\n", devices, uids.size());
      return false;
    }

    // The GETs one after another, the event loop turning between the port's polls: a timer
    // wakes it every millisecond.
    TRdmPortLoop loop(*port, *RdmControllerUid(MachineSourceCID()));
    loop.Node = FarNode;
    QTimer wake;
    wake.start(1);
    loop.Wait = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
    std::vector<double> gets;
    clock.restart();
    for (const TRdmUid uid : uids) {
      for (const std::uint16_t pid : DevicePids) {
        QElapsedTimer one;
        one.start();
        const TRdmOutcome outcome = loop.Run({uid, TRdmCommandClass::Get, pid, {}});
        gets.push_back(Ms(one.nsecsElapsed()));
        if (outcome.Kind != TRdmOutcomeKind::Data) {
          std::fprintf(stderr, "%s PID 0x%04X: %s\n", uid.Text().c_str(), pid,
                       outcome.Text.c_str());
          held = false;
        }
      }
    }
    const int requests = static_cast<int>(loop.Exchanges.size());
    const qint64 getsNs = clock.nsecsElapsed();
    pauses.Stop();
    window.findChild<QPushButton*>(QStringLiteral("btE131Port"))->click();
    window.close();

    std::sort(gets.begin(), gets.end());
    std::printf("Art-Net RDM, %2d device%s, node %s:\n", devices, devices == 1 ? "" : "s",
                delayMs == 0 ? "answering at once" : "at a line's pace (5 ms an answer)");
    std::printf(
        "  flush to tables heard %9.3f ms  (sent: %d flush, %d table request; the node "
        "sent %d ArtTodData",
        Ms(tablesNs), flushes, tableRequests, tables);
    if (delayMs > 0) {
      std::printf(", the last %d ms after the flush: its discovery", (5 * devices + 2) * delayMs);
    }
    std::printf(")\n");
    std::printf(
        "  %3zu GETs             %9.3f ms  (%d requests, %d ArtRdm heard by the node; "
        "one GET: median %.3f ms, longest %.3f ms)\n",
        gets.size(), Ms(getsNs), requests, artRdm, gets[gets.size() / 2], gets.back());
    if (pauses.Gaps() > 0) {
      std::printf(
          "  longest event-loop pause %.3f ms (the longest of %d gaps of a 1 ms clock), "
          "%s one frame\n",
          pauses.LongestMs(), pauses.Gaps(), pauses.LongestMs() < 50 ? "within" : "PAST");
    } else {
      std::printf("  longest event-loop pause: too short a run to time\n");
    }
    held = held && pauses.LongestMs() < 50 && requests == static_cast<int>(gets.size());
  }
  node.write("quit\n");
  if (!node.waitForFinished(3000)) node.kill();
  return held;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!InsidePrivateNetworkNamespace()) {
    std::fprintf(stderr, "artnet_rdm_bench sends broadcasts: run it as scripts/netns-run %s\n",
                 argv[0]);
    return 77;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  KeepSetupApart();
  TFarNamespace far;
  if (!far.Ready) {
    std::fprintf(stderr, "no second namespace with a cable: %s\n", far.Why.c_str());
    return 1;
  }
  bool held = true;
  for (const int delayMs : {0, LineDelayMs}) {
    for (const int devices : {1, 8, 32}) held = Measure(far, devices, delayMs) && held;
  }
  return held ? 0 : 1;
}
