// SPDX-License-Identifier: MIT
// The program's access to the FTDI D2XX driver.
#include "usb/d2xx_access.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it builds on.
#include <timeapi.h>
#endif

#include "usb/pro_message.h"

namespace {

constexpr FT_ULONG DMXBaudRate = 250000;

// The driver fills a fixed buffer and may leave it without a terminating zero.
template <std::size_t Size>
std::string BufferText(const std::array<char, Size>& buffer) {
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  return std::string(buffer.begin(), end);
}

void* IndexArgument(FT_DWORD index) {
  // The driver takes the index itself in the place of a pointer.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
}

}  // namespace

#ifdef _WIN32

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A sleep on Windows lasts a whole scheduler tick (up to 15.6 ms) unless the timer resolution is
// raised. A waitable timer of high resolution waits about the time asked, where Windows has one
// (Windows 10 1803 and later); elsewhere the resolution is raised to 1 ms for as long as this
// lives, and given back after.
TD2XXAccess::TLineTimer::TLineTimer()
    : fTimer(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS)) {
  if (fTimer == nullptr) fRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
}

TD2XXAccess::TLineTimer::~TLineTimer() {
  if (fTimer != nullptr) CloseHandle(fTimer);
  if (fRaised) timeEndPeriod(1);
}

void TD2XXAccess::TLineTimer::Hold() {
  if (fTimer != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -10000;  // 1 ms from now, in units of 100 ns
    if (SetWaitableTimer(fTimer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(fTimer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  Sleep(1);
}

#else

TD2XXAccess::TLineTimer::TLineTimer() = default;
TD2XXAccess::TLineTimer::~TLineTimer() = default;

void TD2XXAccess::TLineTimer::Hold() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

#endif

TD2XXAccess::~TD2XXAccess() {
  if (HoldsHandle()) fDriver->FT_Close(fHandle);
}

std::vector<TDeviceInfo> TD2XXAccess::ListDevices() const {
  std::vector<TDeviceInfo> devices;
  if (!fDriver) return devices;
  FT_DWORD count = 0;
  fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
  for (FT_DWORD index = 0; index < count; ++index) {
    std::array<char, FTDescriptionSize> description{};
    std::array<char, FTSerialNumberSize> serialNumber{};
    const FT_STATUS status = fDriver->FT_ListDevices(IndexArgument(index), description.data(),
                                                     FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    fDriver->FT_ListDevices(IndexArgument(index), serialNumber.data(),
                            FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    if (status == FT_DEVICE_NOT_OPENED) {
      devices.push_back({{}, {}, true});
    } else if (status == FT_IO_ERROR) {
      devices.push_back({{}, {}, false, true});
    } else {
      devices.push_back({BufferText(description), BufferText(serialNumber)});
    }
  }
  return devices;
}

bool TD2XXAccess::Open(std::string_view name, FT_DWORD flags, TWireForm wireForm) {
  if (!fDriver) return false;
  fWireForm = wireForm;
  fName.fill('\0');
  const std::size_t length = std::min(name.size(), MaxNameLength);
  std::copy_n(name.begin(), length, fName.begin());
  fFlags = flags;
  return OpenByName();
}

bool TD2XXAccess::OpenByName() {
  FT_HANDLE handle = nullptr;
  if (fDriver->FT_OpenEx(fName.data(), fFlags, &handle) != FT_OK) return false;
  fHandle = handle;
  fLink = TLink::Open;
  ++fOpens;
  return true;
}

bool TD2XXAccess::SetLineSettings(FT_UCHAR stopBitsCode) {
  if (!HoldsHandle()) return false;
  fStopBitsCode = stopBitsCode;
  if (fDriver->FT_SetBaudRate(fHandle, DMXBaudRate) == FT_OK &&
      fDriver->FT_SetDataCharacteristics(fHandle, FT_BITS_8, stopBitsCode, FT_PARITY_NONE) ==
          FT_OK) {
    return true;
  }
  fDriver->FT_Close(fHandle);
  fHandle = nullptr;
  fLink = TLink::None;
  return false;
}

bool TD2XXAccess::ReadyToSend() {
  switch (fLink) {
    case TLink::None:
      return false;
    case TLink::Open:
      return true;
    case TLink::Failed:
      // The device went away (unplugged, say): let the dead handle go before opening anew.
      fDriver->FT_Close(fHandle);
      fLink = TLink::Lost;
      break;
    case TLink::Lost:
      break;
  }
  if (!OpenByName()) return false;
  if (SetLineSettings(fStopBitsCode)) return true;
  // Closed again: tried anew on the next frame.
  fLink = TLink::Lost;
  return false;
}

bool TD2XXAccess::Check(FT_STATUS status) {
  if (status != FT_OK) fLink = TLink::Failed;
  return status == FT_OK;
}

bool TD2XXAccess::Write(const std::uint8_t* bytes, FT_DWORD count) {
  FT_DWORD written = 0;
  // The driver takes a non-const buffer but only reads it.
  return Check(fDriver->FT_Write(fHandle, const_cast<std::uint8_t*>(bytes), count, &written));
}

void TD2XXAccess::SendOpenDMXFrame(TDMXFrame frame) {
  if (!ReadyToSend()) return;
  // The break and the mark after it, each held for at least 1 ms. The timer is kept from the
  // first frame for as long as the output runs, through the reopens of a dongle that went away.
  if (!fLineTimer) fLineTimer.emplace();
  if (!Check(fDriver->FT_SetBreakOn(fHandle))) return;
  fLineTimer->Hold();
  if (!Check(fDriver->FT_SetBreakOff(fHandle))) return;
  fLineTimer->Hold();
  Write(frame.data(), static_cast<FT_DWORD>(frame.size()));
}

bool TD2XXAccess::WriteProMessage(std::uint8_t label, std::span<const std::uint8_t> payload) {
  const std::vector<std::uint8_t> message = ProMessage(label, payload);
  if (!Write(message.data(), ProHeaderSize)) return false;
  if (!payload.empty() &&
      !Write(message.data() + ProHeaderSize, static_cast<FT_DWORD>(payload.size()))) {
    return false;
  }
  return Write(&message.back(), 1);
}

bool TD2XXAccess::SendProMessage(std::uint8_t label, std::span<const std::uint8_t> payload) {
  if (!ProOpen()) return false;
  return WriteProMessage(label, payload);
}

bool TD2XXAccess::ReadQueued(std::vector<std::uint8_t>& into, std::size_t most) {
  if (!ProOpen()) return false;
  FT_DWORD queued = 0;
  if (!Check(fDriver->FT_GetQueueStatus(fHandle, &queued))) return false;
  const auto count = static_cast<FT_DWORD>(std::min<std::size_t>(queued, most));
  if (count == 0) return true;
  const std::size_t at = into.size();
  into.resize(at + count);
  FT_DWORD read = 0;
  const bool ok = Check(fDriver->FT_Read(fHandle, into.data() + at, count, &read));
  into.resize(ok ? at + std::min(read, count) : at);
  return ok;
}

void TD2XXAccess::SendProFrame(TDMXFrame frame) {
  if (!ReadyToSend()) return;
  WriteProMessage(ProLabelSendDMX, frame);
}

void TD2XXAccess::CloseUSBOutput() {
  if (HoldsHandle()) {
    // A framed widget is told that the stream ends before its device is closed, unless it
    // refused the last frame: then it would only be waited for again.
    if (fWireForm == TWireForm::Pro && fLink == TLink::Open) {
      WriteProMessage(ProLabelEndOfStream, {});
    }
    fDriver->FT_Close(fHandle);
  }
  fLink = TLink::None;
  fHandle = nullptr;
  fLineTimer.reset();
}
