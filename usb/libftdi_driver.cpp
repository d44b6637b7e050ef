// SPDX-License-Identifier: MIT
// The D2XX calls on libftdi1. Listing reads the devices' strings only; opening detaches the
// kernel's serial driver from that one device, and closing gives it back.
#include "usb/libftdi_driver.h"

#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct TContextFree {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using TContext = std::unique_ptr<ftdi_context, TContextFree>;

// What an FT_HANDLE points to: the open device and the line it was last given, which the break
// calls repeat with the break bit set or cleared.
struct TFtdiHandle {
  TContext Context;
  TFtdiLine Line{BITS_8, STOP_BIT_1, NONE};
  ftdi_break_type Break = BREAK_OFF;
};

// The FTDI devices attached now, with the product ids that libftdi1 knows. The devices belong
// to this context: one of them is opened through it, and the context then goes with the handle.
class TAttached {
 public:
  TAttached() : fContext(ftdi_new()) {
    if (fContext && ftdi_usb_find_all(fContext.get(), &fList, 0, 0) > 0) {
      for (ftdi_device_list* node = fList; node; node = node->next) fDevices.push_back(node->dev);
    }
  }
  ~TAttached() {
    if (fList) ftdi_list_free(&fList);
  }
  TAttached(const TAttached&) = delete;
  TAttached& operator=(const TAttached&) = delete;

  ftdi_context* Context() const { return fContext.get(); }
  const std::vector<libusb_device*>& Devices() const { return fDevices; }
  // An open device keeps its own reference, so the list may go while the context lives on.
  TContext TakeContext() { return std::move(fContext); }

 private:
  TContext fContext;
  ftdi_device_list* fList = nullptr;
  std::vector<libusb_device*> fDevices;
};

enum class TText { Description, SerialNumber };

// Reads one string of a device into a buffer of the listing's size, zero-terminated.
void ReadText(ftdi_context* context, libusb_device* device, TText which, char* buffer, int size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  char* description = which == TText::Description ? buffer : nullptr;
  char* serialNumber = which == TText::SerialNumber ? buffer : nullptr;
  const int status =
      ftdi_usb_get_strings(context, device, nullptr, 0, description, size, serialNumber, size);
  if (status == 0) return;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  if (status != -4 || which != TText::Description) return;
  // The device could not be opened to read its strings: say so when rights are missing.
  libusb_device_handle* probe = nullptr;
  const int opened = libusb_open(device, &probe);
  if (opened == 0) {
    libusb_close(probe);
  } else if (opened == LIBUSB_ERROR_ACCESS) {
    std::strncpy(buffer, NoAccessDescription, static_cast<std::size_t>(size) - 1);
  }
}

TFtdiHandle* HandleOf(FT_HANDLE handle) {
  return static_cast<TFtdiHandle*>(handle);
}

FT_STATUS ApplyLine(TFtdiHandle& handle) {
  return ftdi_set_line_property2(handle.Context.get(), handle.Line.Bits, handle.Line.StopBits,
                                 handle.Line.Parity, handle.Break) == 0
             ? FT_OK
             : FT_IO_ERROR;
}

FT_STATUS SetBreak(FT_HANDLE handle, ftdi_break_type state) {
  if (!handle) return FT_INVALID_HANDLE;
  HandleOf(handle)->Break = state;
  return ApplyLine(*HandleOf(handle));
}

FT_STATUS FT_API ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  const TAttached attached;
  const auto count = static_cast<FT_DWORD>(attached.Devices().size());
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (!arg1) return FT_INVALID_PARAMETER;
    *static_cast<FT_DWORD*>(arg1) = count;
    return FT_OK;
  }
  if (!(flags & FT_LIST_BY_INDEX) || !arg2) return FT_INVALID_PARAMETER;
  const auto index = static_cast<FT_DWORD>(reinterpret_cast<std::uintptr_t>(arg1));
  if (index >= count) return FT_DEVICE_NOT_FOUND;
  libusb_device* device = attached.Devices()[index];
  if (flags & FT_OPEN_BY_DESCRIPTION) {
    ReadText(attached.Context(), device, TText::Description, static_cast<char*>(arg2),
             FTDescriptionSize);
  } else if (flags & FT_OPEN_BY_SERIAL_NUMBER) {
    ReadText(attached.Context(), device, TText::SerialNumber, static_cast<char*>(arg2),
             FTSerialNumberSize);
  } else {
    return FT_INVALID_PARAMETER;
  }
  return FT_OK;
}

FT_STATUS FT_API OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  if (!arg1 || !handle) return FT_INVALID_PARAMETER;
  TText which{};
  int size = 0;
  if (flags == FT_OPEN_BY_SERIAL_NUMBER) {
    which = TText::SerialNumber;
    size = FTSerialNumberSize;
  } else if (flags == FT_OPEN_BY_DESCRIPTION) {
    which = TText::Description;
    size = FTDescriptionSize;
  } else {
    return FT_INVALID_PARAMETER;
  }
  const std::string_view name(static_cast<const char*>(arg1));
  TAttached attached;
  if (!attached.Context()) return FT_INSUFFICIENT_RESOURCES;
  for (libusb_device* device : attached.Devices()) {
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    ReadText(attached.Context(), device, which, text.data(), size);
    if (name != std::string_view(text.data()) || name == NoAccessDescription) continue;
    attached.Context()->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    if (ftdi_usb_open_dev(attached.Context(), device) != 0) return FT_DEVICE_NOT_OPENED;
    *handle = new TFtdiHandle{attached.TakeContext()};
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
  if (!handle) return FT_INVALID_HANDLE;
  return ftdi_set_baudrate(HandleOf(handle)->Context.get(), static_cast<int>(baudRate)) == 0
             ? FT_OK
             : FT_INVALID_BAUD_RATE;
}

FT_STATUS FT_API SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                        FT_UCHAR parity) {
  if (!handle) return FT_INVALID_HANDLE;
  const std::optional<TFtdiLine> line = FtdiLineSettings(wordLength, stopBits, parity);
  if (!line) return FT_INVALID_PARAMETER;
  HandleOf(handle)->Line = *line;
  return ApplyLine(*HandleOf(handle));
}

FT_STATUS FT_API SetBreakOn(FT_HANDLE handle) {
  return SetBreak(handle, BREAK_ON);
}

FT_STATUS FT_API SetBreakOff(FT_HANDLE handle) {
  return SetBreak(handle, BREAK_OFF);
}

FT_STATUS FT_API Write(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite,
                       FT_DWORD* bytesWritten) {
  if (!handle) return FT_INVALID_HANDLE;
  if (bytesWritten) *bytesWritten = 0;
  const int written =
      ftdi_write_data(HandleOf(handle)->Context.get(), static_cast<const unsigned char*>(buffer),
                      static_cast<int>(bytesToWrite));
  if (written < 0) return FT_IO_ERROR;
  if (bytesWritten) *bytesWritten = static_cast<FT_DWORD>(written);
  return FT_OK;
}

FT_STATUS FT_API Close(FT_HANDLE handle) {
  if (!handle) return FT_INVALID_HANDLE;
  std::unique_ptr<TFtdiHandle> owned(HandleOf(handle));
  // Releases the device, and the kernel's serial driver takes it back.
  ftdi_usb_close(owned->Context.get());
  return FT_OK;
}

constexpr TD2XXDriver LibFtdiCalls{ListDevices, OpenEx,      SetBaudRate, SetDataCharacteristics,
                                   SetBreakOn,  SetBreakOff, Write,       Close};

}  // namespace

std::optional<TFtdiLine> FtdiLineSettings(FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity) {
  TFtdiLine line{};
  switch (wordLength) {
    case FT_BITS_7:
      line.Bits = BITS_7;
      break;
    case FT_BITS_8:
      line.Bits = BITS_8;
      break;
    default:
      return std::nullopt;
  }
  // D2XX codes 0, 1 and 2: one, one and a half, two stop bits.
  constexpr ftdi_stopbits_type StopBits[] = {STOP_BIT_1, STOP_BIT_15, STOP_BIT_2};
  if (stopBits >= std::size(StopBits)) return std::nullopt;
  line.StopBits = StopBits[stopBits];
  // D2XX parity codes 0 to 4: none, odd, even, mark, space.
  constexpr ftdi_parity_type Parities[] = {NONE, ODD, EVEN, MARK, SPACE};
  if (parity >= std::size(Parities)) return std::nullopt;
  line.Parity = Parities[parity];
  return line;
}

const TD2XXDriver* LibFtdiDriver() {
  // ftdi_new fails when libusb cannot start (no USB support at all): then there is no driver.
  if (!TContext(ftdi_new())) return nullptr;
  return &LibFtdiCalls;
}
