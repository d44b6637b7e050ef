// SPDX-License-Identifier: MIT
// The D2XX calls on libftdi1. Every listing and every open enumerates the bus once. A listing
// reads each FTDI chip's strings (one open of the chip) and lists each of its serial channels as
// a device, named as the vendor's driver names them. Opening reads again only the chips whose
// strings are unknown or can match the name, detaches the kernel's serial driver from the chosen
// channel's interface alone, and closing gives that interface back.
#include "usb/libftdi_driver.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A frame of 513 bytes drains in under 25 ms at 250 kbaud; a chip that takes nothing for twice
// that long has stopped, and the write fails instead of holding the window's thread (libftdi1
// would wait 5 s). Control requests (line settings, break) get the same bound.
constexpr int WriteTimeoutMs = 50;
// FT2232 chips have two channels, FT4232 chips four: A to D.
constexpr int MaxChannels = 4;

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

// The FTDI devices attached now, with the product ids that libftdi1 knows: one enumeration of
// the bus. The devices belong to this context: one of them is opened through it, and the
// context then goes with the handle.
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

// Where a chip is and what it is, as the bus tells without opening it. Linux gives a chip that
// is plugged in again a new address, so the same place stands for the same chip.
struct TChipPlace {
  std::uint8_t Bus = 0;
  std::vector<std::uint8_t> Ports;
  std::uint8_t Address = 0;
  std::uint16_t ProductId = 0;
  std::uint16_t Release = 0;
  auto operator<=>(const TChipPlace&) const = default;
};

struct TChip {
  TChipPlace Place;
  int Channels = 1;
  std::uint8_t DescriptionIndex = 0;
  std::uint8_t SerialNumberIndex = 0;
  libusb_device* Device = nullptr;  // of the enumeration that found it
};

// The two strings of a chip, or of one of its channels as the listing gives it; none when the
// user has no right to open the chip.
struct TTexts {
  bool Readable = true;
  std::string Description;
  std::string SerialNumber;
};

// What the calls keep between them, under one lock: the devices of the last listing, which the
// index calls answer from, and the strings of the chips attached at the last enumeration.
struct TState {
  std::mutex Lock;
  bool Listed = false;
  std::vector<TTexts> Listing;
  std::map<TChipPlace, TTexts> Known;
};

TState& State() {
  static TState state;
  return state;
}

TChip Describe(libusb_device* device) {
  TChip chip;
  chip.Device = device;
  chip.Place.Bus = libusb_get_bus_number(device);
  std::array<std::uint8_t, 7> ports{};  // USB 3 allows seven tiers of hubs
  const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
  if (depth > 0) chip.Place.Ports.assign(ports.begin(), ports.begin() + depth);
  chip.Place.Address = libusb_get_device_address(device);
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) == 0) {
    chip.Place.ProductId = descriptor.idProduct;
    chip.Place.Release = descriptor.bcdDevice;
    chip.DescriptionIndex = descriptor.iProduct;
    chip.SerialNumberIndex = descriptor.iSerialNumber;
  }
  libusb_config_descriptor* configuration = nullptr;
  if (libusb_get_config_descriptor(device, 0, &configuration) == 0) {
    chip.Channels = std::clamp(static_cast<int>(configuration->bNumInterfaces), 1, MaxChannels);
    libusb_free_config_descriptor(configuration);
  }
  return chip;
}

// One string descriptor in ASCII, as long as a listing buffer of the given size can hold; none
// when the chip did not give it.
std::optional<std::string> ReadString(libusb_device_handle* handle, std::uint8_t index, int size) {
  if (index == 0) return std::string();
  std::vector<unsigned char> text(static_cast<std::size_t>(size), 0);
  const int length = libusb_get_string_descriptor_ascii(handle, index, text.data(), size);
  if (length < 0) return std::nullopt;
  return std::string(text.begin(), text.begin() + std::min(length, size - 1));
}

// Opens the chip once to read both strings. None when that failed for another reason than
// rights (the chip went away meanwhile, or did not answer): such a read is not remembered, so
// the next attempt reads the chip again.
std::optional<TTexts> ReadTexts(const TChip& chip) {
  libusb_device_handle* handle = nullptr;
  const int opened = libusb_open(chip.Device, &handle);
  if (opened == LIBUSB_ERROR_ACCESS) return TTexts{false, {}, {}};
  if (opened != 0) return std::nullopt;
  const std::optional<std::string> description =
      ReadString(handle, chip.DescriptionIndex, FTDescriptionSize);
  const std::optional<std::string> serialNumber =
      ReadString(handle, chip.SerialNumberIndex, FTSerialNumberSize);
  libusb_close(handle);
  if (!description || !serialNumber) return std::nullopt;
  return TTexts{true, *description, *serialNumber};
}

// Reads the chip and remembers what it read; a failed read lists as empty texts and is
// forgotten.
TTexts ReadAndRemember(TState& state, const TChip& chip) {
  const std::optional<TTexts> texts = ReadTexts(chip);
  if (!texts) {
    state.Known.erase(chip.Place);
    return {};
  }
  return state.Known[chip.Place] = *texts;
}

// A channel's text as the vendor's driver gives it: on a chip of several channels the channel's
// letter follows the description after a blank and the serial number directly ("... A",
// "XXXXA"). An empty text stays empty; the listing's buffer bounds the length.
std::string ChannelText(const std::string& chipText, int channel, int channels, bool description) {
  std::string text = chipText;
  if (channels > 1 && !text.empty()) {
    if (description) text += ' ';
    text += static_cast<char>('A' + channel);
  }
  const int size = description ? FTDescriptionSize : FTSerialNumberSize;
  if (text.size() >= static_cast<std::size_t>(size))
    text.resize(static_cast<std::size_t>(size) - 1);
  return text;
}

TTexts ListedChannel(const TTexts& texts, int channel, int channels) {
  if (!texts.Readable) return {false, {}, {}};
  return {true, ChannelText(texts.Description, channel, channels, true),
          ChannelText(texts.SerialNumber, channel, channels, false)};
}

// The channel of the chip that the name opens, or -1.
int MatchingChannel(const TTexts& texts, int channels, std::string_view name, bool byDescription) {
  if (!texts.Readable) return -1;
  for (int channel = 0; channel < channels; ++channel) {
    const TTexts listed = ListedChannel(texts, channel, channels);
    if ((byDescription ? listed.Description : listed.SerialNumber) == name) return channel;
  }
  return -1;
}

// Lists the attached chips' channels afresh; the caller holds the lock.
void TakeListing(TState& state) {
  state.Listed = true;
  state.Listing.clear();
  state.Known.clear();
  const TAttached attached;
  for (libusb_device* device : attached.Devices()) {
    const TChip chip = Describe(device);
    const TTexts texts = ReadAndRemember(state, chip);
    // A chip that cannot be read is one row, whatever its channels: none of them can be opened.
    const int rows = texts.Readable ? chip.Channels : 1;
    for (int channel = 0; channel < rows; ++channel) {
      state.Listing.push_back(ListedChannel(texts, channel, chip.Channels));
    }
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

// The count call lists the devices; the index calls answer from that listing. A device the user
// may not open is listed with empty texts and the status FT_DEVICE_NOT_OPENED.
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
  TAttached attached;
  if (!attached.Context()) return FT_INSUFFICIENT_RESOURCES;
  std::vector<TChip> chips;
  for (libusb_device* device : attached.Devices()) chips.push_back(Describe(device));

  TState& state = State();
  const std::lock_guard lock(state.Lock);
  std::erase_if(state.Known, [&](const auto& known) {
    return std::none_of(chips.begin(), chips.end(),
                        [&](const TChip& chip) { return chip.Place == known.first; });
  });
  for (const TChip& chip : chips) {
    // A chip whose strings are known and cannot match is left alone: while a dongle is away,
    // the others attached are not opened on every attempt.
    const auto known = state.Known.find(chip.Place);
    if (known != state.Known.end() && known->second.Readable &&
        MatchingChannel(known->second, chip.Channels, name, byDescription) < 0) {
      continue;
    }
    const TTexts texts = ReadAndRemember(state, chip);
    const int channel = MatchingChannel(texts, chip.Channels, name, byDescription);
    if (channel < 0) continue;
    ftdi_context* context = attached.Context();
    if (ftdi_set_interface(context, static_cast<ftdi_interface>(INTERFACE_A + channel)) != 0) {
      return FT_DEVICE_NOT_OPENED;
    }
    // Only the chosen channel's interface is taken from the kernel's serial driver.
    context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    // Set before the open, which sends requests of its own (reset, baud rate).
    context->usb_write_timeout = WriteTimeoutMs;
    if (ftdi_usb_open_dev(context, chip.Device) != 0) return FT_DEVICE_NOT_OPENED;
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

int LibFtdiWriteTimeoutMs(FT_HANDLE handle) {
  return handle ? HandleOf(handle)->Context->usb_write_timeout : 0;
}
