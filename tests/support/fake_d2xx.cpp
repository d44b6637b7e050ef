// SPDX-License-Identifier: MIT
// A scripted D2XX driver for the tests.
#include "tests/support/fake_d2xx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

namespace {

// The fake that the plain driver functions below forward to. Driver() sets it, and only one fake
// receives calls at a time, so Driver() must run before any call through the table.
TFakeD2XX* gCurrent = nullptr;

// A new folder of our own under the system's temporary folder; empty when none can be made.
std::string MakeTemporaryFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // mingw-w64 has no mkdtemp: a random name, retried while it is taken.
  std::random_device random;
  // Up to 100 random names are tried. create_directory returns false when the name is already
  // taken, which moves on to the next number; after 100 misses the result is empty.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("kelvane-fake-d2xx-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  return {};
#else
  // mkdtemp fills in the six X's of pattern in place, so on success pattern itself names the
  // folder it made. On failure mkdtemp returns null and the result is empty.
  std::string pattern = (base / "kelvane-fake-d2xx-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
#endif
}

// On both platforms an empty value removes the variable, which lets the destructor of
// TFakeD2XXFiles clear its variables by passing "".
void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// Two uppercase hex digits: 10 gives "0A". The buffer holds two digits and the terminator.
std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The first size bytes of a name, as a fixed-size driver field would hold it. OpenEx compares
// names in this cut form.
std::string Text(const std::string& bytes, std::size_t size) {
  return std::string(bytes.data(), std::min(bytes.size(), size));
}

// Plain functions, since the TD2XXDriver table holds function pointers and cannot point at
// members. Each one forwards to whichever fake last called Driver().
FT_STATUS FT_API CurrentListDevices(void* a, void* b, FT_DWORD f) {
  return gCurrent->ListDevices(a, b, f);
}
FT_STATUS FT_API CurrentOpenEx(void* a, FT_DWORD f, FT_HANDLE* h) {
  return gCurrent->OpenEx(a, f, h);
}
FT_STATUS FT_API CurrentSetBaudRate(FT_HANDLE h, FT_ULONG b) {
  return gCurrent->SetBaudRate(h, b);
}
FT_STATUS FT_API CurrentSetDataCharacteristics(FT_HANDLE h, FT_UCHAR w, FT_UCHAR s, FT_UCHAR p) {
  return gCurrent->SetDataCharacteristics(h, w, s, p);
}
FT_STATUS FT_API CurrentSetBreakOn(FT_HANDLE h) {
  return gCurrent->SetBreakOn(h);
}
FT_STATUS FT_API CurrentSetBreakOff(FT_HANDLE h) {
  return gCurrent->SetBreakOff(h);
}
FT_STATUS FT_API CurrentWrite(FT_HANDLE h, void* b, FT_DWORD n, FT_DWORD* w) {
  return gCurrent->Write(h, b, n, w);
}
FT_STATUS FT_API CurrentClose(FT_HANDLE h) {
  return gCurrent->Close(h);
}
FT_STATUS FT_API CurrentGetQueueStatus(FT_HANDLE h, FT_DWORD* n) {
  return gCurrent->GetQueueStatus(h, n);
}
FT_STATUS FT_API CurrentRead(FT_HANDLE h, void* b, FT_DWORD n, FT_DWORD* r) {
  return gCurrent->Read(h, b, n, r);
}

// Positional aggregate initialisation, so this order must follow the field order of TD2XXDriver.
constexpr TD2XXDriver CurrentDriver{
    CurrentListDevices,    CurrentOpenEx,      CurrentSetBaudRate, CurrentSetDataCharacteristics,
    CurrentSetBreakOn,     CurrentSetBreakOff, CurrentWrite,       CurrentClose,
    CurrentGetQueueStatus, CurrentRead};

}  // namespace

// Printable ASCII is kept and every other byte becomes \xHH, so "A\tB" is written as "A\x09B" in
// quotes. A quote or backslash inside the name stays as it is.
std::string FakeD2XXQuoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + Hex(byte);
  }
  return text + "\"";
}

// Runs of four or more equal bytes are shown as HH*N. The bytes 00 00 00 00 00 01 give "00*5 01",
// while 01 01 02 gives "01 01 02".
std::string FakeD2XXBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count;) {
    std::size_t run = 1;
    while (i + run < count && bytes[i + run] == bytes[i]) ++run;
    if (!text.empty()) text += ' ';
    if (run >= 4) {
      text += Hex(bytes[i]) + "*" + std::to_string(run);
    } else {
      // A run of two or three is printed one byte at a time. The next byte starts a fresh scan,
      // which counts the rest of that run again.
      run = 1;
      text += Hex(bytes[i]);
    }
    i += run;
  }
  return text;
}

// The last fake to call this receives every call made through the returned table.
const TD2XXDriver* TFakeD2XX::Driver() {
  gCurrent = this;
  return &CurrentDriver;
}

// The list is replaced, and each device gets a fresh identity. Handles opened earlier then fail
// with FT_IO_ERROR in Reach, even for a device that is equal to an old one.
void TFakeD2XX::Attach(const std::vector<TDevice>& devices) {
  fAttached.clear();
  for (const TDevice& device : devices) Plug(device);
}

// A new identity is given even when an equal device is already attached.
void TFakeD2XX::Plug(const TDevice& device) {
  fAttached.push_back({device, fNextIdentity++});
}

// Removes every device with this serial number and power-cycles its widget, if it has one. Handles
// open on that device then fail with FT_IO_ERROR.
void TFakeD2XX::Unplug(const std::string& serialNumber) {
  std::erase_if(fAttached,
                [&](const TAttached& a) { return a.Device.SerialNumber == serialNumber; });
  if (const auto widget = Widgets.find(serialNumber); widget != Widgets.end()) {
    widget->second->PowerCycle();
  }
}

// A device equal to one already attached keeps that device's identity, so its open handles keep
// working. A new or changed device gets a new identity. Two equal devices in the list both match
// the same old entry and share its identity.
void TFakeD2XX::Sync(const std::vector<TDevice>& devices) {
  std::vector<TAttached> attached;
  for (const TDevice& device : devices) {
    const auto kept = std::find_if(fAttached.begin(), fAttached.end(),
                                   [&](const TAttached& a) { return a.Device == device; });
    attached.push_back({device, kept != fAttached.end() ? kept->Identity : fNextIdentity++});
  }
  fAttached = std::move(attached);
}

// CallTimes is cut or padded to one less than Calls before the push, so that entry i of both
// always describes the same call. OnCall runs only after the call is recorded.
void TFakeD2XX::Log(const std::string& call) {
  Calls.push_back(call);
  CallTimes.resize(Calls.size() - 1);  // in step with Calls, also after a test cleared them
  CallTimes.push_back(std::chrono::steady_clock::now());
  if (OnCall) OnCall(call);
}

// The handle's number with "h" in front: handle 3 is "h3".
std::string TFakeD2XX::HandleName(FT_HANDLE handle) const {
  std::string name = "h";
  name += std::to_string(reinterpret_cast<std::uintptr_t>(handle));
  return name;
}

// FT_INVALID_HANDLE for a handle that was never opened or was closed. FT_IO_ERROR for an open
// handle whose device identity is no longer attached, after an unplug, Attach or change. FT_OK
// otherwise.
FT_STATUS TFakeD2XX::Reach(FT_HANDLE handle) const {
  const auto open = std::find_if(fOpen.begin(), fOpen.end(), [&](const TOpen& o) {
    return o.Handle == static_cast<int>(reinterpret_cast<std::uintptr_t>(handle));
  });
  if (open == fOpen.end()) return FT_INVALID_HANDLE;
  const bool attached = std::any_of(fAttached.begin(), fAttached.end(), [&](const TAttached& a) {
    return a.Identity == open->Identity;
  });
  return attached ? FT_OK : FT_IO_ERROR;
}

// The call is logged before it is checked, so failing calls are recorded too. Failing turns a call
// of that name into FT_IO_ERROR only when the handle is reachable, so an invalid handle still
// reports FT_INVALID_HANDLE.
FT_STATUS TFakeD2XX::HandleCall(const char* name, FT_HANDLE handle, const std::string& arguments) {
  Log(std::string(name) + "(" + HandleName(handle) + arguments + ")");
  const FT_STATUS status = Reach(handle);
  return status == FT_OK && Failing == name ? FT_IO_ERROR : status;
}

// With FT_LIST_NUMBER_ONLY, arg1 points at the count. Otherwise arg1 carries the index in its
// pointer value and arg2 is the buffer for the text. Only the two by-index combinations are
// accepted; any other flags are logged in hex and rejected.
FT_STATUS TFakeD2XX::ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  if (flags == FT_LIST_NUMBER_ONLY) {
    Log("FT_ListDevices(count)");
    *static_cast<FT_DWORD*>(arg1) = static_cast<FT_DWORD>(fAttached.size());
    return FT_OK;
  }
  const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(arg1));
  const bool description = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
  const bool serialNumber = flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
  if (!description && !serialNumber) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(flags));
    Log("FT_ListDevices(" + std::to_string(index) + ", flags " + hex + ")");
    return FT_INVALID_PARAMETER;
  }
  Log("FT_ListDevices(" + std::to_string(index) + ", " +
      (description ? "description" : "serial number") + ")");
  if (index >= fAttached.size()) return FT_DEVICE_NOT_FOUND;
  const TDevice& device = fAttached[index].Device;
  // The buffer is emptied in both cases. A device that cannot be read gives FT_DEVICE_NOT_OPENED,
  // and a readable but silent one gives FT_IO_ERROR.
  if (!device.Readable || !device.Answering) {
    *static_cast<char*>(arg2) = '\0';
    return device.Readable ? FT_IO_ERROR : FT_DEVICE_NOT_OPENED;
  }
  const std::string& text = description ? device.Description : device.SerialNumber;
  const std::size_t size = description ? FTDescriptionSize : FTSerialNumberSize;
  // A text that fills its buffer gets no terminator, as the real driver does.
  auto* buffer = static_cast<char*>(arg2);
  // The text is cut to its field size. A serial number exactly as long as its field fills the
  // field and gets no terminator.
  const std::size_t length = std::min(text.size(), size);
  std::memcpy(buffer, text.data(), length);
  if (length < size) buffer[length] = '\0';
  return FT_OK;
}

// Finds the first attached device that is readable, answering, and whose cut serial number
// (FT_OPEN_BY_SERIAL_NUMBER) or cut description (any other flags) equals the name. The call is
// logged only once its outcome is known.
FT_STATUS TFakeD2XX::OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  const char* name = static_cast<const char*>(arg1);
  const std::string call = "FT_OpenEx(" + FakeD2XXQuoted(name) + ", " + std::to_string(flags) + ")";
  const auto match = std::find_if(fAttached.begin(), fAttached.end(), [&](const TAttached& a) {
    if (!a.Device.Readable || !a.Device.Answering) return false;
    return flags == FT_OPEN_BY_SERIAL_NUMBER
               ? Text(a.Device.SerialNumber, FTSerialNumberSize) == name
               : Text(a.Device.Description, FTDescriptionSize) == name;
  });
  if (match == fAttached.end()) {
    Log(call + " -> " + std::to_string(FT_DEVICE_NOT_FOUND));
    return FT_DEVICE_NOT_FOUND;
  }
  // Handle numbers come from a counter and are never given out twice by one fake.
  const int number = fNextHandle++;
  fOpen.push_back({number, match->Identity});
  // MakeWidget runs only on the first open of a serial number that has no widget yet. A widget
  // made earlier, by Widget() or a previous open, is kept.
  if (MakeWidget && !Widgets.contains(match->Device.SerialNumber)) {
    if (auto widget = MakeWidget(match->Device)) Widgets[match->Device.SerialNumber] = widget;
  }
  *handle = reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(number));
  Log(call + " -> " + HandleName(*handle));
  return FT_OK;
}

FT_STATUS TFakeD2XX::SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
  return HandleCall("FT_SetBaudRate", handle, ", " + std::to_string(baudRate));
}

FT_STATUS TFakeD2XX::SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength,
                                            FT_UCHAR stopBits, FT_UCHAR parity) {
  return HandleCall("FT_SetDataCharacteristics", handle,
                    ", " + std::to_string(wordLength) + ", " + std::to_string(stopBits) + ", " +
                        std::to_string(parity));
}

FT_STATUS TFakeD2XX::SetBreakOn(FT_HANDLE handle) {
  return HandleCall("FT_SetBreakOn", handle, "");
}

FT_STATUS TFakeD2XX::SetBreakOff(FT_HANDLE handle) {
  return HandleCall("FT_SetBreakOff", handle, "");
}

// The bytes are logged even when the write fails. A failed write reports zero bytes written and
// gives the widget nothing; a successful one hands all the bytes to the widget, stamped with
// Clock().
FT_STATUS TFakeD2XX::Write(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite,
                           FT_DWORD* bytesWritten) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const FT_STATUS status =
      HandleCall("FT_Write", handle,
                 ", " + std::to_string(bytesToWrite) + ": " + FakeD2XXBytes(bytes, bytesToWrite));
  *bytesWritten = status == FT_OK ? bytesToWrite : 0;
  if (status != FT_OK) return status;
  if (TFakeProWidget* widget = WidgetOf(handle)) widget->Take({bytes, bytesToWrite}, Clock());
  return status;
}

// The handle is forgotten whatever the status. FT_OK is returned even for an unplugged device or
// when Failing names FT_Close; only an invalid handle is reported.
FT_STATUS TFakeD2XX::Close(FT_HANDLE handle) {
  const FT_STATUS status = HandleCall("FT_Close", handle, "");
  std::erase_if(fOpen, [&](const TOpen& o) {
    return o.Handle == static_cast<int>(reinterpret_cast<std::uintptr_t>(handle));
  });
  return status == FT_INVALID_HANDLE ? status : FT_OK;
}

// Creates a default widget for the serial number when it has none, so a test can prepare the
// widget before the device is opened.
TFakeProWidget& TFakeD2XX::Widget(const std::string& serialNumber) {
  std::shared_ptr<TFakeProWidget>& widget = Widgets[serialNumber];
  if (!widget) widget = std::make_shared<TFakeProWidget>();
  return *widget;
}

// Null when the handle is not open, its device is no longer attached, or that serial number has no
// widget.
TFakeProWidget* TFakeD2XX::WidgetOf(FT_HANDLE handle) {
  const auto open = std::find_if(fOpen.begin(), fOpen.end(), [&](const TOpen& o) {
    return o.Handle == static_cast<int>(reinterpret_cast<std::uintptr_t>(handle));
  });
  if (open == fOpen.end()) return nullptr;
  const auto attached = std::find_if(fAttached.begin(), fAttached.end(), [&](const TAttached& a) {
    return a.Identity == open->Identity;
  });
  if (attached == fAttached.end()) return nullptr;
  const auto widget = Widgets.find(attached->Device.SerialNumber);
  return widget == Widgets.end() ? nullptr : widget->second.get();
}

// This bypasses HandleCall because the log line carries the result, which is known only
// afterwards. On failure, or with no widget, zero bytes are reported.
FT_STATUS TFakeD2XX::GetQueueStatus(FT_HANDLE handle, FT_DWORD* bytesQueued) {
  FT_STATUS status = Reach(handle);
  if (status == FT_OK && Failing == "FT_GetQueueStatus") status = FT_IO_ERROR;
  FT_DWORD queued = 0;
  if (status == FT_OK) {
    if (TFakeProWidget* widget = WidgetOf(handle)) {
      queued = static_cast<FT_DWORD>(widget->Readable(Clock()));
    }
  }
  *bytesQueued = queued;
  Log("FT_GetQueueStatus(" + HandleName(handle) + ") -> " +
      (status == FT_OK ? std::to_string(queued) : "status " + std::to_string(status)));
  return status;
}

FT_STATUS TFakeD2XX::Read(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead,
                          FT_DWORD* bytesReturned) {
  FT_STATUS status = Reach(handle);
  if (status == FT_OK && Failing == "FT_Read") status = FT_IO_ERROR;
  std::vector<std::uint8_t> bytes;
  if (status == FT_OK) {
    // Never waits: what the widget has sent by now, at most what was asked for.
    if (TFakeProWidget* widget = WidgetOf(handle)) bytes = widget->Read(bytesToRead, Clock());
  }
  // A failed read copies nothing and returns zero bytes, and its log line ends with the status.
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(buffer));
  *bytesReturned = static_cast<FT_DWORD>(bytes.size());
  Log("FT_Read(" + HandleName(handle) + ", " + std::to_string(bytesToRead) + ": " +
      FakeD2XXBytes(bytes.data(), bytes.size()) + ")" +
      (status == FT_OK ? "" : " -> status " + std::to_string(status)));
  return status;
}

// The environment variables point the library at files in a folder of the fake's own. Attach({})
// writes an empty device list, so the devices file exists before anything reads it.
TFakeD2XXFiles::TFakeD2XXFiles() {
  Folder = MakeTemporaryFolder();
  DevicesPath = Folder + "/devices";
  LogPath = Folder + "/calls.log";
  WidgetPath = Folder + "/widget";
  Attach({});
  SetEnvironment("KELVANE_FAKE_D2XX_DEVICES", DevicesPath);
  SetEnvironment("KELVANE_FAKE_D2XX_LOG", LogPath);
  SetEnvironment("KELVANE_FAKE_D2XX_WIDGET", WidgetPath);
}

// The variables are cleared first, then the folder and everything in it are removed; removal
// errors are ignored.
TFakeD2XXFiles::~TFakeD2XXFiles() {
  SetEnvironment("KELVANE_FAKE_D2XX_DEVICES", "");
  SetEnvironment("KELVANE_FAKE_D2XX_LOG", "");
  SetEnvironment("KELVANE_FAKE_D2XX_WIDGET", "");
  std::error_code ignored;
  if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
}

void TFakeD2XXFiles::Attach(const std::vector<TFakeD2XX::TDevice>& devices) const {
  // Written aside and renamed, so that the library never reads half a file.
  const std::string next = DevicesPath + ".next";
  {
    std::ofstream file(next, std::ios::binary | std::ios::trunc);
    for (const auto& device : devices) {
      // One line per device: the description, a tab, the serial number, then "\tno access" and
      // "\tsilent" for the flags that are off.
      file << device.Description << '\t' << device.SerialNumber
           << (device.Readable ? "" : "\tno access") << (device.Answering ? "" : "\tsilent")
           << '\n';
    }
  }
  std::filesystem::rename(next, DevicesPath);
}

// Uses the same write-aside-then-rename scheme as Attach, with the widget's text form.
void TFakeD2XXFiles::SetWidget(const TFakeProWidget& widget) const {
  const std::string next = WidgetPath + ".next";
  {
    std::ofstream file(next, std::ios::binary | std::ios::trunc);
    file << FakeProWidgetText(widget);
  }
  std::filesystem::rename(next, WidgetPath);
}

// Each log line is a number, a space, then the call text: "1500 FT_Close(h1)" gives {1500,
// "FT_Close(h1)"}. Lines without a space are skipped, and std::stoll throws if the leading part is
// not a number.
std::vector<TFakeD2XXFiles::TLoggedCall> TFakeD2XXFiles::LoggedCalls() const {
  std::vector<TLoggedCall> calls;
  std::ifstream file(LogPath, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    calls.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return calls;
}

// Only the call texts, in log order, without their numbers.
std::vector<std::string> TFakeD2XXFiles::Calls() const {
  std::vector<std::string> calls;
  for (const TLoggedCall& logged : LoggedCalls()) calls.push_back(logged.Call);
  return calls;
}
