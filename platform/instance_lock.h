// SPDX-License-Identifier: MIT
// Which running Kelvane this is on the computer: the first takes number 0, one started while it
// runs number 1, and so on; a number is free again when its program ends, however it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number of a running Kelvane: in the place that every user of the computer shares, or, where
// that place has none left, among the Kelvanes of one user in a place of that user's alone.
struct TInstance {
  explicit TInstance(int number = 0, std::optional<std::uint32_t> user = std::nullopt)
      : Number(number), User(user) {}
  int Number;
  // The user whose own place holds the number; none in the shared place.
  std::optional<std::uint32_t> User;
  bool operator==(const TInstance&) const = default;
};

class TInstanceLock {
 public:
  // Kelvanes running at once that each get a number in one place; one more gets none there.
  static constexpr int Limit = 64;

  // Takes the lowest free number in the shared place and holds it until the object goes; when
  // none is free there, the lowest free one in the user's own place. On Linux and macOS the
  // shared place is a folder that every user can write (/tmp) and the own place one that only
  // the user can ($XDG_RUNTIME_DIR; not used unless it is the user's and no one else's); on
  // Windows the shared place is the prefix of the names of mutexes in the namespace of every
  // session, and there is no own place. Both places are for the tests.
  explicit TInstanceLock(const std::string& shared = SharedPlace(),
                         const std::string& own = OwnPlace());
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // None when every number of both places is taken, or the system cannot tell which are.
  std::optional<TInstance> Instance() const { return fInstance; }

  static std::string SharedPlace();
  // Empty where there is none.
  static std::string OwnPlace();

 private:
  std::optional<TInstance> fInstance;
  // The open lock file (a descriptor) or the mutex (a handle) that holds the number.
  std::intptr_t fHold = -1;
};
