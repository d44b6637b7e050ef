// SPDX-License-Identifier: MIT
// Which running Kelvane this is on the computer: the first takes number 0, one started while it
// runs number 1, and so on; a number is free again when its program ends, however it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TInstanceLock {
 public:
  // Kelvanes running at once that each get a number; one more gets none.
  static constexpr int Limit = 64;

  // Takes the lowest free number and holds it until the object goes. Where (on Linux and
  // macOS: a folder that every user of the computer can write, by default /tmp; on Windows:
  // the prefix of the names of mutexes, by default in the namespace of every session) is for
  // the tests.
  explicit TInstanceLock(const std::string& where = DefaultPlace());
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // None when every number is taken, or the system cannot tell which are.
  std::optional<int> Number() const { return fNumber; }

  static std::string DefaultPlace();

 private:
  std::optional<int> fNumber;
  // The open lock file (a descriptor) or the mutex (a handle) that holds the number.
  std::intptr_t fHold = -1;
};
