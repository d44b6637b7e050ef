// SPDX-License-Identifier: MIT
// The named mutexes that a running Kelvane holds on Windows for its setup and uninstaller.
#include "platform/running_mark.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <memory>
#include <string>

namespace {

// The string form of the SID of the process's user ("S-1-5-21-..."), empty if unknown.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  const auto buffer = std::make_unique<unsigned char[]>(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// The Global name for this user: "Global\Kelvane.Running.S-1-5-21-...".
std::wstring UserName() {
  const std::wstring sid = UserSid();
  return sid.empty() ? sid : L"Global\\Kelvane.Running." + sid;
}

HANDLE Hold(const std::wstring& name) {
  return name.empty() ? nullptr : CreateMutexW(nullptr, FALSE, name.c_str());
}

void Release(void* mutex) {
  if (mutex != nullptr) CloseHandle(mutex);
}

}  // namespace

TRunningMark::TRunningMark()
    : fSessionMutex(Hold(L"Kelvane.Running")), fUserMutex(Hold(UserName())) {}

TRunningMark::~TRunningMark() {
  Release(fUserMutex);
  Release(fSessionMutex);
}
