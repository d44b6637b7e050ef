// SPDX-License-Identifier: MIT
// Bounded waits that keep the Qt event loop running.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// Dispatches events until the condition holds or the time is up; returns the condition.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return condition();
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Dispatches events for the given time, for checks that something does not happen.
inline void DispatchFor(int milliseconds) {
  WaitUntil([] { return false; }, milliseconds);
}
