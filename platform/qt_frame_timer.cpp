// SPDX-License-Identifier: MIT
// The frame clock on a QTimer.
#include "platform/qt_frame_timer.h"

TQtFrameTimer::TQtFrameTimer() {
  // A coarse timer may fire up to 5 % early; a period must never be shorter than the interval.
  fTimer.setTimerType(Qt::PreciseTimer);
  fTimer.setInterval(50);
}

void TQtFrameTimer::SetEnabled(bool enabled) {
  // QTimer::start() on a running timer restarts its period; an enable that changes nothing
  // must leave the pending tick alone.
  if (enabled == fTimer.isActive()) return;
  if (enabled) {
    fTimer.start();
  } else {
    fTimer.stop();
  }
}

void TQtFrameTimer::SetInterval(int milliseconds) {
  // The clock counts in steps of 10 ms, rounding up so that no period is shorter than asked.
  const int interval = (milliseconds + 9) / 10 * 10;
  if (interval != fTimer.interval()) fTimer.setInterval(interval);
}
