// SPDX-License-Identifier: MIT
// A scripted D2XX driver for the tests: a table of attached devices that a test plugs in and
// out, and a log of every call with its arguments. Writes to a device that has been unplugged
// fail, as they do on a real driver; plugging it back in gives it a new identity, so only a new
// open reaches it. A DMX Pro widget of the tests' own (fake_pro_widget.h) may sit behind a
// device: it takes what is written to the device and gives what is read from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_pro_widget.h"
#include "usb/d2xx.h"

class TFakeD2XX {
 public:
  struct TDevice {
    std::string Description;   // up to 64 bytes; all 64 are handed over without a terminator
    std::string SerialNumber;  // up to 16 bytes, likewise
    // A device the user may not open: listed without texts (FT_DEVICE_NOT_OPENED), never opened.
    bool Readable = true;
    // A chip that does not answer: listed without texts (FT_IO_ERROR), never opened.
    bool Answering = true;
    bool operator==(const TDevice&) const = default;
  };

  // The devices attached now, in the driver's index order.
  void Attach(const std::vector<TDevice>& devices);
  void Plug(const TDevice& device);
  void Unplug(const std::string& serialNumber);
  // Makes the attached devices these: a device that was attached already keeps its identity.
  void Sync(const std::vector<TDevice>& devices);

  // Every call as one line, e.g. FT_Write(h1, 4: 7E 06 01 02); runs of four or more equal
  // bytes are written as 00*510.
  std::vector<std::string> Calls;
  // When each call of Calls was made, on the monotonic clock, index for index.
  std::vector<std::chrono::steady_clock::time_point> CallTimes;
  // Told of every call line as it is made (the shared-object fake writes them to a file).
  std::function<void(const std::string&)> OnCall;
  // Calls of this name on an open handle fail (FT_SetBreakOn, say), as long as it is set.
  std::string Failing;

  // The widgets behind the devices, by serial number; a device without one reads nothing.
  std::map<std::string, std::shared_ptr<TFakeProWidget>> Widgets;
  // The widget behind a device, made when there is none yet.
  TFakeProWidget& Widget(const std::string& serialNumber);
  // Asked at each open for the widget behind a device that has none yet (the shared-object fake
  // makes it from its files); may give none.
  std::function<std::shared_ptr<TFakeProWidget>(const TDevice&)> MakeWidget;
  // The time the widgets go by.
  std::function<std::chrono::steady_clock::time_point()> Clock = std::chrono::steady_clock::now;

  // The driver table whose calls reach this fake; one fake is current at a time.
  const TD2XXDriver* Driver();

  FT_STATUS ListDevices(void* arg1, void* arg2, FT_DWORD flags);
  FT_STATUS OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle);
  FT_STATUS SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate);
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                   FT_UCHAR parity);
  FT_STATUS SetBreakOn(FT_HANDLE handle);
  FT_STATUS SetBreakOff(FT_HANDLE handle);
  FT_STATUS Write(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite, FT_DWORD* bytesWritten);
  FT_STATUS Close(FT_HANDLE handle);
  FT_STATUS GetQueueStatus(FT_HANDLE handle, FT_DWORD* bytesQueued);
  FT_STATUS Read(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead, FT_DWORD* bytesReturned);

 private:
  struct TAttached {
    TDevice Device;
    int Identity;
  };
  struct TOpen {
    int Handle;
    int Identity;
  };

  void Log(const std::string& call);
  std::string HandleName(FT_HANDLE handle) const;
  // The status of a call on a handle: whether it is open and its device still attached.
  FT_STATUS Reach(FT_HANDLE handle) const;
  FT_STATUS HandleCall(const char* name, FT_HANDLE handle, const std::string& arguments);
  // The widget behind the device of an open handle, if any.
  TFakeProWidget* WidgetOf(FT_HANDLE handle);

  std::vector<TAttached> fAttached;
  std::vector<TOpen> fOpen;
  int fNextIdentity = 1;
  int fNextHandle = 1;
};

// A device name as the call log shows it, quoted: printable ASCII as it is, any other byte as
// \xNN.
std::string FakeD2XXQuoted(const std::string& name);
// The bytes of a write as the call log shows them.
std::string FakeD2XXBytes(const std::uint8_t* bytes, std::size_t count);

// The files through which a test talks to the fake driver library (see fake_d2xx_library.cpp):
// it names them in the environment, writes the attached devices and reads back the calls.
struct TFakeD2XXFiles {
  struct TLoggedCall {
    long long Nanoseconds;  // on the monotonic clock
    std::string Call;
  };

  // Files in a folder of their own under the system's temporary folder, named in the
  // environment for the library to find.
  TFakeD2XXFiles();
  ~TFakeD2XXFiles();
  TFakeD2XXFiles(const TFakeD2XXFiles&) = delete;
  TFakeD2XXFiles& operator=(const TFakeD2XXFiles&) = delete;

  void Attach(const std::vector<TFakeD2XX::TDevice>& devices) const;
  // The widget that each device gets at its first open from then on: its firmware, timing and
  // devices as they are set in `widget` now.
  void SetWidget(const TFakeProWidget& widget) const;
  std::vector<TLoggedCall> LoggedCalls() const;
  std::vector<std::string> Calls() const;

  std::string Folder;
  std::string DevicesPath;
  std::string LogPath;
  std::string WidgetPath;
};
