// SPDX-License-Identifier: MIT
// The frame clock on a QTimer.
#pragma once

#include <QTimer>

#include "main/seams.h"

class TQtFrameTimer final : public IFrameTimer {
 public:
  // The frame clock counts in steps of 10 ms; a poll clock (the RDM window's, 1 ms) in finer
  // ones.
  explicit TQtFrameTimer(int stepMs = 10);

  bool Enabled() const override { return fTimer.isActive(); }
  void SetEnabled(bool enabled) override;
  void SetInterval(int milliseconds) override;

  QTimer& Timer() { return fTimer; }

 private:
  int fStepMs;
  QTimer fTimer;
};
