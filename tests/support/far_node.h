// SPDX-License-Identifier: MIT
// The tests' Art-Net node (artnet_node) run in the far namespace: what it heard, byte for byte,
// and commands for it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/far_namespace.h"

// One datagram as the node printed it: one it heard, or one it sent.
struct TNodeDatagram {
  // Heard: POLL, DMX, REPLY, TODREQUEST, TODCONTROL, TODDATA, RDM, OTHER; sent: TODDATA, RDM.
  std::string Kind;
  // For a SENT line this holds the destination, and SourcePort and ArrivedNs stay 0 because Read
  // never fills them for sent datagrams.
  std::string Source;  // of what it sent: the destination
  int SourcePort = 0;
  std::vector<std::uint8_t> Bytes;
  long long ArrivedNs = 0;  // the far system's time of its arrival
};

// The node program in the far namespace.
class TFarNode {
 public:
  // Command({program}) yields nsenter, its options, "--" and then the program. argv[0] is started,
  // and every later entry, the program included, goes ahead of the caller's arguments. Ready needs
  // the process started within 5 s and then a READY line within another 5 s.
  TFarNode(const TFarNamespace& far, const std::string& program, const QStringList& arguments) {
    std::vector<std::string> argv = far.Command({program});
    QStringList list;
    for (std::size_t i = 1; i < argv.size(); ++i) list << QString::fromStdString(argv[i]);
    list << arguments;
    // The handler is connected before start, so it is in place for the node's first line, READY
    // included.
    QObject::connect(&fProcess, &QProcess::readyReadStandardOutput, [this] { Read(); });
    fProcess.start(QString::fromStdString(argv[0]), list);
    Ready = fProcess.waitForStarted(5000) && QTest::qWaitFor([this] { return fReady; }, 5000);
  }
  ~TFarNode() {
    // The node is asked to quit. If it is still running after 3 s it is killed, and the second
    // wait lets the kill take effect.
    fProcess.write("quit\n");
    if (!fProcess.waitForFinished(3000)) fProcess.kill();
    fProcess.waitForFinished(3000);
  }
  TFarNode(const TFarNode&) = delete;
  TFarNode& operator=(const TFarNode&) = delete;

  void Say(const char* command) {
    fProcess.write(QByteArray(command) + "\n");
    // The node acknowledges "silent" with SILENT and every other command with ANSWERING. The check
    // looks in fLines, which holds every line read so far.
    const QByteArray answer = QByteArray(command) == "silent" ? "SILENT" : "ANSWERING";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fLines.contains(answer); }, 3000)) << command;
  }
  std::vector<TNodeDatagram> Of(const std::string& kind) const {
    std::vector<TNodeDatagram> found;
    for (const TNodeDatagram& datagram : Heard) {
      if (datagram.Kind == kind) found.push_back(datagram);
    }
    return found;
  }
  // This counts every datagram of the kind heard since the node started, not since the call. After
  // two POLLs, WaitFor("POLL", 3) waits for one more.
  bool WaitFor(const std::string& kind, std::size_t count, int milliseconds = 5000) {
    return QTest::qWaitFor([&] { return Of(kind).size() >= count; }, milliseconds);
  }
  std::vector<TNodeDatagram> SentOf(const std::string& kind) const {
    std::vector<TNodeDatagram> found;
    for (const TNodeDatagram& datagram : Sent) {
      if (datagram.Kind == kind) found.push_back(datagram);
    }
    return found;
  }
  bool WaitForSent(const std::string& kind, std::size_t count, int milliseconds = 5000) {
    return QTest::qWaitFor([&] { return SentOf(kind).size() >= count; }, milliseconds);
  }

  bool Ready = false;
  std::vector<TNodeDatagram> Heard;
  std::vector<TNodeDatagram> Sent;

 private:
  // A sent datagram arrives as exactly five fields: SENT, kind, destination, an unread field, and
  // hex bytes. A heard datagram arrives as kind, address:port, an unread field, hex bytes and
  // arrival nanoseconds, of which the last two may be missing. value() then gives empty bytes and
  // 0.
  void Read() {
    while (fProcess.canReadLine()) {
      const QByteArray line = fProcess.readLine().trimmed();
      fLines << line;
      // READY is also split below, but with fewer than three fields it is dropped as no datagram.
      if (line == "READY") fReady = true;
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() == 5 && parts[0] == "SENT") {
        TNodeDatagram datagram;
        datagram.Kind = parts[1].toStdString();
        datagram.Source = parts[2].toStdString();
        const QByteArray bytes = QByteArray::fromHex(parts[4]);
        datagram.Bytes.assign(bytes.begin(), bytes.end());
        Sent.push_back(std::move(datagram));
        continue;
      }
      // ANSWERING, SILENT and any line with an unknown first word or under three fields add no
      // datagram.
      if (parts.size() < 3 || !QList<QByteArray>{"POLL", "DMX", "REPLY", "TODREQUEST", "TODCONTROL",
                                                 "TODDATA", "RDM", "OTHER"}
                                   .contains(parts[0])) {
        continue;
      }
      TNodeDatagram datagram;
      datagram.Kind = parts[0].toStdString();
      const QList<QByteArray> source = parts[1].split(':');
      datagram.Source = source.value(0).toStdString();
      datagram.SourcePort = source.value(1).toInt();
      const QByteArray bytes = QByteArray::fromHex(parts.value(3));
      datagram.Bytes.assign(bytes.begin(), bytes.end());
      datagram.ArrivedNs = parts.value(4).toLongLong();
      Heard.push_back(std::move(datagram));
    }
  }

  QProcess fProcess;
  // This holds every trimmed line ever read, never cleared, and it is what Say searches.
  QList<QByteArray> fLines;
  bool fReady = false;
};
