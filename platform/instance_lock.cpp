// SPDX-License-Identifier: MIT
// The number of this running Kelvane: a lock held on one of numbered files, or one of numbered
// named mutexes on Windows. The system lets go of it when the program ends, also on a crash.
#include "platform/instance_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32

// A mutex that exists is held by a running Kelvane; one made here is this program's.
std::intptr_t TryNumber(const std::string& prefix, int number) {
  const std::string name = prefix + std::to_string(number);
  const std::wstring wide(name.begin(), name.end());
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (mutex == nullptr) return -1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(mutex);
}

void Release(std::intptr_t hold) {
  CloseHandle(reinterpret_cast<HANDLE>(hold));
}

#else

// A file that another running Kelvane holds a lock on is taken. The file is opened for reading
// only and never written, so that the files one user left behind serve the next; a link in
// their place is not followed.
std::intptr_t TryNumber(const std::string& folder, int number) {
  const std::string path = folder + "/kelvane-instance-" + std::to_string(number) + ".lock";
  int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0 && errno == ENOENT) {
    file = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Readable by every user whatever the umask, so that their Kelvanes count it too.
    if (file >= 0) ::fchmod(file, 0644);
  }
  if (file < 0) return -1;
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

void Release(std::intptr_t hold) {
  ::close(static_cast<int>(hold));
}

#endif

}  // namespace

std::string TInstanceLock::DefaultPlace() {
#ifdef _WIN32
  return "Global\\Kelvane.Instance.";
#else
  return "/tmp";
#endif
}

TInstanceLock::TInstanceLock(const std::string& where) {
  for (int number = 0; number < Limit; ++number) {
    const std::intptr_t hold = TryNumber(where, number);
    if (hold >= 0) {
      fHold = hold;
      fNumber = number;
      return;
    }
  }
}

TInstanceLock::~TInstanceLock() {
  if (fNumber) Release(fHold);
}
