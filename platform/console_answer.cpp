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

// The text as UTF-8 bytes to a redirected handle, or in the console's own characters; false
// when it reached nothing.
bool Write(DWORD which, const std::string& text) {
  if (text.empty()) return true;
  const HANDLE handle = GetStdHandle(which);
  DWORD written = 0;
  if (GetFileType(handle) == FILE_TYPE_CHAR) {
    const std::wstring wide = Wide(text);
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return true;
    }
  }
  return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

}  // namespace

int Deliver(const TCommandLineAnswer& answer) {
  // Each of the two outputs goes where it was redirected. One that leads nowhere goes to the
  // console of the command prompt the program was started from, once it attaches to it.
  const bool output = Leads(STD_OUTPUT_HANDLE);
  const bool error = Leads(STD_ERROR_HANDLE);
  bool attached = false;
  if ((!output || !error) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    attached = true;
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      if (which == STD_OUTPUT_HANDLE ? output : error) continue;
      SetStdHandle(which, CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    }
  }
  // Each text to its output, where that leads somewhere and takes it. The prompt has already
  // shown its next line when the program reaches its console, so the first text there starts
  // on a line of its own: the line break goes with that text, in the same write to the same
  // handle, and a redirected output gets the text alone.
  bool onNewLine = !attached;
  const auto put = [&onNewLine](DWORD which, bool redirected, const std::string& text) {
    if (text.empty()) return true;
    if (!Leads(which)) return false;
    if (redirected || onNewLine) return Write(which, text);
    onNewLine = true;
    return Write(which, "\n" + text);
  };
  const bool outputShown = put(STD_OUTPUT_HANDLE, output, answer.Output);
  const bool errorShown = put(STD_ERROR_HANDLE, error, answer.Error);
  const bool shown = outputShown && errorShown;
  if (!shown) {
    // Started from the desktop (a file dropped on the icon, a shortcut with an option), or the
    // outputs lead nowhere: the answer in a message box.
    const std::string& text = answer.Error.empty() ? answer.Output : answer.Error;
    MessageBoxW(nullptr, Wide(text).c_str(), L"Kelvane",
                MB_OK | (answer.ExitCode == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
  }
  return answer.ExitCode;
}

#else

int Deliver(const TCommandLineAnswer& answer) {
  std::fputs(answer.Output.c_str(), stdout);
  std::fputs(answer.Error.c_str(), stderr);
  return answer.ExitCode;
}

#endif
