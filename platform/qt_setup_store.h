// SPDX-License-Identifier: MIT
// The kept setup in QSettings: ~/.config/Kelvane/Kelvane.conf on Linux (under XDG_CONFIG_HOME
// when it is set), HKEY_CURRENT_USER\Software\Kelvane\Kelvane on Windows. Written on a thread of
// its own, so that a slow disk never holds the window.
#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "main/seams.h"

class TQtSetupStore final : public ISetupStore {
 public:
  static constexpr const char* Organisation = "Kelvane";
  static constexpr const char* Application = "Kelvane";

  TQtSetupStore();
  // Waits until what was handed in is written.
  ~TQtSetupStore() override;
  TQtSetupStore(const TQtSetupStore&) = delete;
  TQtSetupStore& operator=(const TQtSetupStore&) = delete;

  // What was handed in is written first.
  TStoredValues Read() override;
  // Returns at once; the store's writer sets each value, leaving the names it is not given
  // alone (a newer Kelvane's among them). One write at a time, and of values handed in while
  // one is under way only the latest are written after it. A file is written beside the old one
  // and then put in its place, so that it is never found half written. A place that cannot be
  // written is said once on the standard error output.
  void Write(const TStoredValues& values) override;
  // Returns once every value handed in so far is written, or found unwritable.
  void Wait();

  // Where the setup is kept: a file's path, or the registry key.
  static QString Place();

  // For tests and benchmarks: runs on the writer before each write, and may hold it there.
  static void SetBeforeWrite(std::function<void()> hook);

 private:
  void Run();
  void Store(const TStoredValues& values);

  std::mutex fLock;
  std::condition_variable fChanged;
  std::optional<TStoredValues> fPending;
  bool fWriting = false;
  bool fEnding = false;
  bool fToldUnwritable = false;  // the writer's alone
  std::thread fWriter;
};
