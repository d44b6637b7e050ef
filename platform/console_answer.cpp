// SPDX-License-Identifier: MIT
// The answer to the command line, on a terminal, a Windows console or in a message box.
#include "platform/console_answer.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace {

std::wstring Wide(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// A standard handle that leads somewhere: a file or a pipe it was redirected to, or a console.
bool Leads(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The text as UTF-8 bytes to a redirected handle, or in the console's own characters.
void Write(DWORD which, const std::string& text) {
  if (text.empty()) return;
  const HANDLE handle = GetStdHandle(which);
  DWORD written = 0;
  if (GetFileType(handle) == FILE_TYPE_CHAR) {
    const std::wstring wide = Wide(text);
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return;
    }
  }
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int Deliver(const TCommandLineAnswer& answer) {
  const bool redirected = Leads(STD_OUTPUT_HANDLE) || Leads(STD_ERROR_HANDLE);
  // A GUI program started from a command prompt has the prompt's console to write to, once it
  // attaches to it; the prompt has already shown its next line by then, so the answer starts on
  // a line of its own.
  bool attached = false;
  if (!redirected && AttachConsole(ATTACH_PARENT_PROCESS)) {
    attached = true;
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE console =
          CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      SetStdHandle(which, console);
    }
    Write(STD_OUTPUT_HANDLE, "\n");
  }
  if (redirected || attached) {
    if (Leads(STD_OUTPUT_HANDLE)) Write(STD_OUTPUT_HANDLE, answer.Output);
    if (Leads(STD_ERROR_HANDLE)) Write(STD_ERROR_HANDLE, answer.Error);
    return answer.ExitCode;
  }
  // Started from the desktop (a file dropped on the icon, a shortcut with an option): the
  // answer in a message box.
  const std::string& text = answer.Error.empty() ? answer.Output : answer.Error;
  MessageBoxW(nullptr, Wide(text).c_str(), L"Kelvane",
              MB_OK | (answer.ExitCode == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
  return answer.ExitCode;
}

#else

int Deliver(const TCommandLineAnswer& answer) {
  std::fputs(answer.Output.c_str(), stdout);
  std::fputs(answer.Error.c_str(), stderr);
  return answer.ExitCode;
}

#endif
