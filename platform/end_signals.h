// SPDX-License-Identifier: MIT
// The signals that end a program from outside (SIGTERM when the desktop session ends, SIGHUP when
// its terminal goes, SIGINT for Ctrl+C), turned into an event of the event loop, so that the
// program ends as when its window is closed: its output stopped and its setup kept. A signal
// that was ignored when the program started (nohup's SIGHUP) stays ignored. Nothing on Windows,
// which ends a session through the window system's own messages.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class TEndSignals {
 public:
  // OnEnd runs on the user-interface thread, once for each signal that arrives.
  explicit TEndSignals(std::function<void()> onEnd);
  ~TEndSignals();
  TEndSignals(const TEndSignals&) = delete;
  TEndSignals& operator=(const TEndSignals&) = delete;

 private:
  std::function<void()> fOnEnd;
  std::unique_ptr<QSocketNotifier> fNotifier;
};
