// SPDX-License-Identifier: MIT
// The frame clock on a QTimer.
#include "platform/qt_frame_timer.h"

TQtFrameTimer::TQtFrameTimer(int stepMs) : fStepMs(stepMs) {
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
  // The clock counts in its steps, rounding up so that no period is shorter than asked.
  const int interval = (milliseconds + fStepMs - 1) / fStepMs * fStepMs;
  if (interval != fTimer.interval()) fTimer.setInterval(interval);
}
