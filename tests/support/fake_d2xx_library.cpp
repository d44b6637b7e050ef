// SPDX-License-Identifier: MIT
// The fake D2XX driver as a shared object under the vendor library's standard name, so that the
// program finds and loads it as it would the real one.
//
// KELVANE_FAKE_D2XX_DEVICES names a file of the attached devices, one a line: the description,
// a tab, the serial number (raw 8-bit bytes), and for a device the user may not open a further
// tab and "no access", for a chip that does not answer a tab and "silent". It is read again at
// every call, so a device can be unplugged and plugged back by editing the file while the program
// runs. KELVANE_FAKE_D2XX_LOG names a file to which every call is appended as one line, behind the
// time of a monotonic clock in nanoseconds. KELVANE_FAKE_D2XX_WIDGET names a file with a DMX Pro
// widget's setup (FakeProWidgetText: its firmware, timing and RDM devices): a device opened for
// the first time gets such a widget behind it, read then, which keeps its devices' state while
// the program runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_d2xx.h"

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Append(const std::string& call) {
  static std::string openPath;
  static std::FILE* log = nullptr;
  const std::string path = Environment("KELVANE_FAKE_D2XX_LOG");
  if (path != openPath) {
    if (log) std::fclose(log);
    log = path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
    openPath = path;
  }
  if (!log) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(
      log, "%lld %s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
      call.c_str());
  std::fflush(log);
}

// The fake of the current devices file; a test that names another file starts afresh.
TFakeD2XX& Fake() {
  static std::unique_ptr<TFakeD2XX> fake;
  static std::string devicesPath;
  const std::string path = Environment("KELVANE_FAKE_D2XX_DEVICES");
  if (!fake || path != devicesPath) {
    fake = std::make_unique<TFakeD2XX>();
    fake->OnCall = Append;
    fake->MakeWidget = [](const TFakeD2XX::TDevice&) -> std::shared_ptr<TFakeProWidget> {
      const std::string widgetPath = Environment("KELVANE_FAKE_D2XX_WIDGET");
      if (widgetPath.empty()) return nullptr;
      std::ifstream file(widgetPath, std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      return FakeProWidgetFromText(text.str());
    };
    devicesPath = path;
  }
  std::vector<TFakeD2XX::TDevice> devices;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    const std::string serialNumber = tab == std::string::npos ? "" : line.substr(tab + 1);
    const std::size_t flag = serialNumber.find('\t');
    const std::string flags = flag == std::string::npos ? "" : serialNumber.substr(flag);
    devices.push_back({line.substr(0, tab), serialNumber.substr(0, flag),
                       flags.find("\tno access") == std::string::npos,
                       flags.find("\tsilent") == std::string::npos});
  }
  fake->Sync(devices);
  return *fake;
}

}  // namespace

FAKE_EXPORT FT_STATUS FT_API FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  return Fake().ListDevices(arg1, arg2, flags);
}
FAKE_EXPORT FT_STATUS FT_API FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  return Fake().OpenEx(arg1, flags, handle);
}
FAKE_EXPORT FT_STATUS FT_API FT_SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
  return Fake().SetBaudRate(handle, baudRate);
}
FAKE_EXPORT FT_STATUS FT_API FT_SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength,
                                                       FT_UCHAR stopBits, FT_UCHAR parity) {
  return Fake().SetDataCharacteristics(handle, wordLength, stopBits, parity);
}
FAKE_EXPORT FT_STATUS FT_API FT_SetBreakOn(FT_HANDLE handle) {
  return Fake().SetBreakOn(handle);
}
FAKE_EXPORT FT_STATUS FT_API FT_SetBreakOff(FT_HANDLE handle) {
  return Fake().SetBreakOff(handle);
}
FAKE_EXPORT FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite,
                                      FT_DWORD* bytesWritten) {
  return Fake().Write(handle, buffer, bytesToWrite, bytesWritten);
}
FAKE_EXPORT FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* bytesQueued) {
  return Fake().GetQueueStatus(handle, bytesQueued);
}
FAKE_EXPORT FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead,
                                     FT_DWORD* bytesReturned) {
  return Fake().Read(handle, buffer, bytesToRead, bytesReturned);
}
// The incomplete library of the loader's tests lacks this one call.
#ifndef KELVANE_FAKE_D2XX_WITHOUT_CLOSE
FAKE_EXPORT FT_STATUS FT_API FT_Close(FT_HANDLE handle) {
  return Fake().Close(handle);
}
#endif
