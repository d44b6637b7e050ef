// SPDX-License-Identifier: MIT
// The D2XX calls on libftdi1. Every listing and every open enumerates the bus once. A listing
// reads each FTDI chip's strings (one open of the chip) and lists each of its serial channels as
// a device, named as the vendor's driver names them. Opening reads only the chips whose strings
// are unknown or unreadable, detaches the kernel's serial driver from the chosen channel's
// interface alone, and closing gives that interface back, once its chip answers. Whatever the
// chips on the bus do, one listing, one open, one request or one close holds its caller (the
// window's thread) about one frame interval at most.
#include "usb/libftdi_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb/libftdi_chips.h"

namespace {

// A frame of 513 bytes drains in under 25 ms at 250 kbaud; a chip that takes nothing for twice
// that long has stopped, and the write fails instead of holding the window's thread (libftdi1
// would wait 5 s). Control requests (line settings, break) get the same bound.
constexpr int WriteTimeoutMs = 50;

// An FTDI chip answers a bulk read when it has data or when its latency timer runs out, with its
// two modem-status bytes at the head of every packet (libftdi1 strips them). Before the first
// read the timer goes from the chip's 16 ms to 1 ms, so that a read which finds nothing returns
// within about a millisecond; one that the chip does not answer within WriteTimeoutMs fails, as
// a chip that has stopped.
constexpr unsigned char ReadLatencyMs = 1;
// libftdi1 has no queue status: what one read brought waits here for FT_Read.
constexpr std::size_t ReceivedSize = 1024;

// What an FT_HANDLE points to: the open device and the line it was last given, which the break
// calls repeat with the break bit set or cleared.
struct TFtdiHandle {
  TContext Context;
  // The chip and the channel it was opened on.
  TChipPlace Place;
  int Channel = 0;
  TFtdiLine Line{BITS_8, STOP_BIT_1, NONE};
  ftdi_break_type Break = BREAK_OFF;
  // A request or a write failed since the open: the chip may have stopped answering.
  bool Failed = false;
  // The latency timer was set for reading.
  bool Reading = false;
  std::vector<std::uint8_t> Received{};
};

TFtdiHandle* HandleOf(FT_HANDLE handle) {
  return static_cast<TFtdiHandle*>(handle);
}

FT_STATUS ApplyLine(TFtdiHandle& handle) {
  if (ftdi_set_line_property2(handle.Context.get(), handle.Line.Bits, handle.Line.StopBits,
                              handle.Line.Parity, handle.Break) == 0) {
    return FT_OK;
  }
  handle.Failed = true;
  return FT_IO_ERROR;
}

FT_STATUS SetBreak(FT_HANDLE handle, ftdi_break_type state) {
  if (!handle) return FT_INVALID_HANDLE;
  HandleOf(handle)->Break = state;
  return ApplyLine(*HandleOf(handle));
}

// The count call lists the devices; the index calls answer from that listing. A device the user
// may not open is listed with empty texts and the status FT_DEVICE_NOT_OPENED; a chip that does
// not answer, once, with empty texts and FT_IO_ERROR.
FT_STATUS FT_API ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  TState& state = State();
  const std::lock_guard lock(state.Lock);
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (!arg1) return FT_INVALID_PARAMETER;
    TakeListing(state);
    *static_cast<FT_DWORD*>(arg1) = static_cast<FT_DWORD>(state.Listing.size());
    return FT_OK;
  }
  const bool description = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
  if (!(flags & FT_LIST_BY_INDEX) || !arg2 ||
      description == ((flags & FT_OPEN_BY_SERIAL_NUMBER) != 0)) {
    return FT_INVALID_PARAMETER;
  }
  if (!state.Listed) TakeListing(state);
  const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(arg1));
  if (index >= state.Listing.size()) return FT_DEVICE_NOT_FOUND;
  const TTexts& listed = state.Listing[index];
  const std::string& text = description ? listed.Description : listed.SerialNumber;
  const int size = description ? FTDescriptionSize : FTSerialNumberSize;
  auto* buffer = static_cast<char*>(arg2);
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  if (!listed.Readable) return FT_DEVICE_NOT_OPENED;
  if (!listed.Answered) return FT_IO_ERROR;
  std::memcpy(buffer, text.data(), text.size());
  return FT_OK;
}

FT_STATUS FT_API OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  if (!arg1 || !handle) return FT_INVALID_PARAMETER;
  if (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION) {
    return FT_INVALID_PARAMETER;
  }
  const bool byDescription = flags == FT_OPEN_BY_DESCRIPTION;
  const std::string_view name(static_cast<const char*>(arg1));
  const Clock::time_point start = Clock::now();
  TAttached attached;
  if (!attached.Context()) return FT_INSUFFICIENT_RESOURCES;
  const std::vector<TChip> chips = DescribeAll(attached);

  TState& state = State();
  const std::lock_guard lock(state.Lock);
  ForgetGone(state, chips);
  // The chips that must be read: those whose strings are not known. A chip known not to match
  // is left alone, so that while a dongle is away the others are not opened on every attempt.
  const std::vector<const TChip*> order = ReadingOrder(state, chips);
  const auto known = [&](const TChip* chip) -> const TTexts* {
    const auto found = state.Known.find(chip->Place);
    return found != state.Known.end() && found->second.Readable ? &found->second : nullptr;
  };
  const auto unread = std::count_if(order.begin(), order.end(),
                                    [&](const TChip* chip) { return known(chip) == nullptr; });
  TChipReader reader(state, static_cast<int>(unread), start);
  for (const TChip* chip : order) {
    int channel = -1;
    if (const TTexts* remembered = known(chip)) {
      channel = MatchingChannel(*remembered, chip->Channels, name, byDescription);
    } else if (const std::optional<TTexts> read = reader.Read(*chip)) {
      // A chip whose reading failed has no names to match, not empty ones.
      if (!state.Failing.contains(chip->Place)) {
        channel = MatchingChannel(*read, chip->Channels, name, byDescription);
      }
    }
    if (channel < 0) continue;
    ftdi_context* context = attached.Context();
    if (ftdi_set_interface(context, static_cast<ftdi_interface>(INTERFACE_A + channel)) != 0) {
      return FT_DEVICE_NOT_OPENED;
    }
    // Only the chosen channel's interface is taken from the kernel's serial driver.
    context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    // The open's own requests (reset, baud rate) share what is left of the time, set before the
    // open sends them; the writes then get their own bound.
    context->usb_write_timeout = reader.OpenRequestTimeout();
    if (ftdi_usb_open_dev(context, chip->Device) != 0) {
      // libftdi1 closes the device then without giving the channel back to the kernel's driver,
      // perhaps after it had taken it. A chip that took the open but did not answer it is read,
      // within the time, before it is opened again, and its channel goes back once it answers:
      // while it stays silent, no attempt opens it, nor does the kernel's driver question it.
      state.Owed[chip->Place].insert(channel);
      state.Known.erase(chip->Place);
      state.Failing.insert(chip->Place);
      return FT_DEVICE_NOT_OPENED;
    }
    context->usb_write_timeout = WriteTimeoutMs;
    // Held again: the channel goes back when this handle closes.
    if (const auto owed = state.Owed.find(chip->Place); owed != state.Owed.end()) {
      owed->second.erase(channel);
      if (owed->second.empty()) state.Owed.erase(owed);
    }
    *handle = new TFtdiHandle{attached.TakeContext(), chip->Place, channel};
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
  if (!handle) return FT_INVALID_HANDLE;
  if (ftdi_set_baudrate(HandleOf(handle)->Context.get(), static_cast<int>(baudRate)) == 0) {
    return FT_OK;
  }
  HandleOf(handle)->Failed = true;
  return FT_INVALID_BAUD_RATE;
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
  if (written < 0) {
    HandleOf(handle)->Failed = true;
    return FT_IO_ERROR;
  }
  if (bytesWritten) *bytesWritten = static_cast<FT_DWORD>(written);
  return FT_OK;
}

// One bounded read into the handle's buffer, as much as it has room for.
FT_STATUS Receive(TFtdiHandle& handle) {
  ftdi_context* context = handle.Context.get();
  if (!handle.Reading) {
    if (ftdi_set_latency_timer(context, ReadLatencyMs) != 0) {
      handle.Failed = true;
      return FT_IO_ERROR;
    }
    handle.Reading = true;
  }
  const std::size_t room = ReceivedSize - handle.Received.size();
  if (room == 0) return FT_OK;
  std::array<unsigned char, ReceivedSize> chunk{};
  context->usb_read_timeout = WriteTimeoutMs;
  const int read = ftdi_read_data(context, chunk.data(), static_cast<int>(room));
  if (read < 0) {
    handle.Failed = true;
    return FT_IO_ERROR;
  }
  handle.Received.insert(handle.Received.end(), chunk.begin(), chunk.begin() + read);
  return FT_OK;
}

FT_STATUS FT_API GetQueueStatus(FT_HANDLE handle, FT_DWORD* bytesQueued) {
  if (!handle) return FT_INVALID_HANDLE;
  if (!bytesQueued) return FT_INVALID_PARAMETER;
  const FT_STATUS status = Receive(*HandleOf(handle));
  *bytesQueued = static_cast<FT_DWORD>(HandleOf(handle)->Received.size());
  return status;
}

// What the buffer holds, after one more bounded read when it holds less than asked for: never
// more than one read, whatever is asked.
FT_STATUS FT_API Read(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead,
                      FT_DWORD* bytesReturned) {
  if (!handle) return FT_INVALID_HANDLE;
  if (!bytesReturned || (!buffer && bytesToRead > 0)) return FT_INVALID_PARAMETER;
  *bytesReturned = 0;
  TFtdiHandle& open = *HandleOf(handle);
  if (open.Received.size() < bytesToRead) {
    if (const FT_STATUS status = Receive(open); status != FT_OK) return status;
  }
  const std::size_t count = std::min<std::size_t>(bytesToRead, open.Received.size());
  std::copy_n(open.Received.begin(), count, static_cast<std::uint8_t*>(buffer));
  open.Received.erase(open.Received.begin(),
                      open.Received.begin() + static_cast<std::ptrdiff_t>(count));
  *bytesReturned = static_cast<FT_DWORD>(count);
  return FT_OK;
}

// Releases the device, and the kernel's serial driver takes the channel back; but not from a
// chip that may have stopped answering (one of its requests failed, or it does not answer one
// more, bounded like the others): its channel is owed until a reading finds it answers, and it
// is read before it is opened again.
FT_STATUS FT_API Close(FT_HANDLE handle) {
  if (!handle) return FT_INVALID_HANDLE;
  std::unique_ptr<TFtdiHandle> owned(HandleOf(handle));
  if (!owned->Failed) {
    owned->Context->usb_read_timeout = WriteTimeoutMs;
    unsigned short modemStatus = 0;
    owned->Failed = ftdi_poll_modem_status(owned->Context.get(), &modemStatus) != 0;
  }
  if (owned->Failed) {
    libusb_set_auto_detach_kernel_driver(owned->Context->usb_dev, 0);
    TState& state = State();
    const std::lock_guard lock(state.Lock);
    state.Owed[owned->Place].insert(owned->Channel);
    state.Known.erase(owned->Place);
    state.Failing.insert(owned->Place);
  }
  ftdi_usb_close(owned->Context.get());
  return FT_OK;
}

constexpr TD2XXDriver LibFtdiCalls{ListDevices,    OpenEx,      SetBaudRate, SetDataCharacteristics,
                                   SetBreakOn,     SetBreakOff, Write,       Close,
                                   GetQueueStatus, Read};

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

void LibFtdiSetAttemptTime(std::chrono::milliseconds time) {
  TState& state = State();
  const std::lock_guard lock(state.Lock);
  state.AttemptTime = time;
}

void LibFtdiForgetChips() {
  TState& state = State();
  const std::lock_guard lock(state.Lock);
  state.Listed = false;
  state.Listing.clear();
  state.Known.clear();
  state.Failing.clear();
  state.Owed.clear();
}

void LibFtdiGiveBackOwed() {
  TState& state = State();
  const std::lock_guard lock(state.Lock);
  if (state.Owed.empty()) return;
  const Clock::time_point start = Clock::now();
  const TAttached attached;
  const std::vector<TChip> chips = DescribeAll(attached);
  ForgetGone(state, chips);
  // Only the chips that owe are read: each that answers gives its channels back as it is read.
  std::vector<const TChip*> owing;
  for (const TChip* chip : ReadingOrder(state, chips)) {
    if (state.Owed.contains(chip->Place)) owing.push_back(chip);
  }
  TChipReader reader(state, static_cast<int>(owing.size()), start);
  for (const TChip* chip : owing) reader.Read(*chip);
}

int LibFtdiWriteTimeoutMs(FT_HANDLE handle) {
  return handle ? HandleOf(handle)->Context->usb_write_timeout : 0;
}
