// SPDX-License-Identifier: MIT
// The frame clock on a QTimer.
#pragma once

#include <QTimer>

#include "main/seams.h"

class TQtFrameTimer final : public IFrameTimer {
 public:
  TQtFrameTimer();

  bool Enabled() const override { return fTimer.isActive(); }
  void SetEnabled(bool enabled) override;
  void SetInterval(int milliseconds) override;

  QTimer& Timer() { return fTimer; }

 private:
  QTimer fTimer;
};
