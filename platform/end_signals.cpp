// SPDX-License-Identifier: MIT
// The signals that end a program from outside, as an event of the event loop.
#include "platform/end_signals.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

// The handler may only write to a pipe; the event loop reads it.
int EndPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(EndPipe[1], &byte, 1);
}

}  // namespace

TEndSignals::TEndSignals(std::function<void()> onEnd) : fOnEnd(std::move(onEnd)) {
  if (::pipe2(EndPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  fNotifier = std::make_unique<QSocketNotifier>(EndPipe[0], QSocketNotifier::Read);
  QObject::connect(fNotifier.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    while (::read(EndPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (fOnEnd) fOnEnd();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

TEndSignals::~TEndSignals() {
  if (!fNotifier) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  fNotifier.reset();
  ::close(EndPipe[0]);
  ::close(EndPipe[1]);
  EndPipe[0] = EndPipe[1] = -1;
}

#else

TEndSignals::TEndSignals(std::function<void()> onEnd) : fOnEnd(std::move(onEnd)) {}
TEndSignals::~TEndSignals() = default;

#endif
