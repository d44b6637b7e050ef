// SPDX-License-Identifier: MIT
// What the window's benchmarks share: a wait with the event loop turning, and the event loop's
// longest pause, the longest gap of a precise 1 ms clock.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

// Turns the event loop (waking at least every millisecond) until `test` holds; false when it did
// not within the time.
inline bool WaitUntil(const std::function<bool()>& test, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;
  wake.start(1);
  while (!test()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class TEventLoopPauses {
 public:
  TEventLoopPauses() {
    fBeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fBeat, &QTimer::timeout, [this] {
      const qint64 now = fClock.nsecsElapsed();
      if (fBeats++ > 0) fLongest = std::max(fLongest, now - fLast);
      fLast = now;
    });
  }
  void Start() {
    fClock.start();
    fBeats = 0;
    fLongest = 0;
    fBeat.start(1);
  }
  void Stop() { fBeat.stop(); }
  double LongestMs() const { return static_cast<double>(fLongest) / 1e6; }
  // The gaps measured.
  int Gaps() const { return std::max(fBeats - 1, 0); }

 private:
  QTimer fBeat;
  QElapsedTimer fClock;
  qint64 fLast = 0;
  qint64 fLongest = 0;
  int fBeats = 0;
};
