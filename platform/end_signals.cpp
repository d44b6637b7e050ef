// SPDX-License-Identifier: MIT
// The signals that end a program from outside, as an event of the event loop.
#include "platform/end_signals.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler may only write to a pipe; the event loop reads it. It keeps errno for the code it
// interrupted.
int EndPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(EndPipe[1], &byte, 1);
  errno = saved;
}

// A signal ignored when the program started stays ignored, as for every program: nohup ignores
// SIGHUP, and a shell SIGINT for a program it runs in the background.
bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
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
  for (const int signal : EndingSignals) {
    if (!IgnoredAtStart(signal)) ::sigaction(signal, &action, nullptr);
  }
}

TEndSignals::~TEndSignals() {
  if (!fNotifier) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : EndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnSignal) {
      ::sigaction(signal, &action, nullptr);
    }
  }
  fNotifier.reset();
  ::close(EndPipe[0]);
  ::close(EndPipe[1]);
  EndPipe[0] = EndPipe[1] = -1;
}

#else

TEndSignals::TEndSignals(std::function<void()> onEnd) : fOnEnd(std::move(onEnd)) {}
TEndSignals::~TEndSignals() = default;

#endif
