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
#include <cstdlib>
#endif

namespace {

#ifdef _WIN32

// A mutex that exists is held by a running Kelvane; one made here is this program's. One that
// this user may not open counts as taken.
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

std::optional<std::uint32_t> OwnPlaceUser() {
  return std::nullopt;
}

#else

// A number's file is this user's own plain file, with no other name, locked while its Kelvane
// runs: the owner alone may remove a file from the shared folder (its sticky bit), so no other
// user can take a held number away and give it to a second Kelvane. Whatever else stands under
// the name counts as taken and is left alone: another user's file, a folder, a link (never
// followed), a FIFO (opened without waiting for a writer), a file that cannot be read. The file
// is opened for reading only and never written.
std::intptr_t TryNumber(const std::string& folder, int number) {
  const std::string path = folder + "/kelvane-instance-" + std::to_string(number) + ".lock";
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int file = ::open(path.c_str(), flags);
  if (file < 0 && errno == ENOENT) file = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (file < 0) return -1;
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      status.st_nlink != 1 || ::flock(file, LOCK_EX | LOCK_NB) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

void Release(std::intptr_t hold) {
  ::close(static_cast<int>(hold));
}

std::optional<std::uint32_t> OwnPlaceUser() {
  return ::geteuid();
}

// A folder of this user's that no one else may write, where no other user can put anything.
bool OnlyThisUserWrites(const std::string& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

#endif

}  // namespace

std::string TInstanceLock::SharedPlace() {
#ifdef _WIN32
  return "Global\\Kelvane.Instance.";
#else
  return "/tmp";
#endif
}

std::string TInstanceLock::OwnPlace() {
#ifdef _WIN32
  return "";
#else
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' ? runtime : "";
#endif
}

TInstanceLock::TInstanceLock(const std::string& shared, const std::string& own) {
  struct TPlace {
    const std::string& Where;
    std::optional<std::uint32_t> User;
  };
  const TPlace places[] = {{shared, std::nullopt}, {own, OwnPlaceUser()}};
  for (const TPlace& place : places) {
    if (place.Where.empty()) continue;
#ifndef _WIN32
    if (place.User && !OnlyThisUserWrites(place.Where)) continue;
#endif
    for (int number = 0; number < Limit; ++number) {
      const std::intptr_t hold = TryNumber(place.Where, number);
      if (hold >= 0) {
        fHold = hold;
        fInstance = TInstance{number, place.User};
        return;
      }
    }
  }
}

TInstanceLock::~TInstanceLock() {
  if (fInstance) Release(fHold);
}
