// SPDX-License-Identifier: MIT
// The Windows tests' named mutexes: holds one under a given name, as a running Kelvane holds its
// own, until its standard input ends, on request with a security that denies this user every
// access to it; and looks for one by name with the access that the setup asks for.
//   named_mutex hold NAME open|denied   prints "held" once it holds NAME; exit code 0
//   named_mutex look NAME               prints "exists", "denied" or "absent"; exit code 0
// Anything else (NAME taken already, an unexpected error) prints what failed, exit code 1.
#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Wide(const char* text) {
  const std::string narrow(text);
  return std::wstring(narrow.begin(), narrow.end());
}

int Fail(const char* what) {
  std::printf("%s failed with error %lu\n", what, GetLastError());
  return 1;
}

// Denied: owned by SYSTEM and with an empty DACL, the mutex grants this user nothing, as that of
// a Kelvane started as administrator grants a setup that is not. The owner is another because
// wine gives an object's owner SYNCHRONIZE whatever the DACL says (Windows gives it READ_CONTROL
// and WRITE_DAC alone), and lets a program name another owner, which Windows does not.
int Hold(const std::wstring& name, bool denied) {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (denied && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                    L"O:SYD:", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    return Fail("ConvertStringSecurityDescriptorToSecurityDescriptorW");
  }
  HANDLE mutex = CreateMutexW(denied ? &attributes : nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (attributes.lpSecurityDescriptor != nullptr) LocalFree(attributes.lpSecurityDescriptor);
  if (mutex == nullptr) return Fail("CreateMutexW");
  if (error == ERROR_ALREADY_EXISTS) {
    std::printf("the mutex exists already\n");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  // Until whoever started it closes its standard input.
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
         read > 0) {
  }
  CloseHandle(mutex);
  return 0;
}

// With the access right the setup asks for.
int Look(const std::wstring& name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    std::printf("exists\n");
    return 0;
  }
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
      std::printf("denied\n");
      return 0;
    case ERROR_FILE_NOT_FOUND:
      std::printf("absent\n");
      return 0;
    default:
      return Fail("OpenMutexW");
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::strcmp(argv[1], "look") == 0) return Look(Wide(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    if (std::strcmp(argv[3], "open") == 0) return Hold(Wide(argv[2]), false);
    if (std::strcmp(argv[3], "denied") == 0) return Hold(Wide(argv[2]), true);
  }
  std::printf("usage: named_mutex hold NAME open|denied | named_mutex look NAME\n");
  return 1;
}
