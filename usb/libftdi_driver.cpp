// SPDX-License-Identifier: MIT
// The D2XX calls on libftdi1. Every listing and every open enumerates the bus once. A listing
// reads each FTDI chip's strings (one open of the chip) and lists each of its serial channels as
// a device, named as the vendor's driver names them. Opening reads only the chips whose strings
// are unknown or unreadable, detaches the kernel's serial driver from the chosen channel's
// interface alone, and closing gives that interface back. Whatever the chips on the bus do, one
// listing or one open holds its caller (the window's thread) about one frame interval at most.
#include "usb/libftdi_driver.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The time that one listing or one open may hold its caller, however many chips are attached
// and however they fail: one frame interval.
constexpr Milliseconds DefaultAttemptTime{50};
// What a chip that answers needs at most to give its three strings, and each of the open's own
// requests: a few milliseconds each on the bus.
constexpr Milliseconds ChipTime{15};
constexpr Milliseconds OpenRequestTime{10};

// The timeout of a request that must be done by `end`, in libusb's whole milliseconds; at
// least 1, since libusb takes 0 for no timeout at all.
unsigned int TimeoutUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<Milliseconds>(end - Clock::now()).count();
  return static_cast<unsigned int>(std::max<long long>(left, 1));
}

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
// index calls answer from, the strings of the chips attached at the last enumeration, and the
// chips whose last reading failed, which are read after the others.
struct TState {
  std::mutex Lock;
  bool Listed = false;
  std::vector<TTexts> Listing;
  std::map<TChipPlace, TTexts> Known;
  std::set<TChipPlace> Failing;
  Milliseconds AttemptTime = DefaultAttemptTime;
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

// A GET_DESCRIPTOR request for a string, as libusb's own string call makes it, but done by
// `end`: the length of the descriptor, or a negative libusb error.
int StringDescriptor(libusb_device_handle* handle, std::uint8_t index, std::uint16_t language,
                     std::array<unsigned char, 255>& descriptor, Clock::time_point end) {
  const int length = libusb_control_transfer(
      handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
      static_cast<std::uint16_t>(LIBUSB_DT_STRING << 8 | index), language, descriptor.data(),
      static_cast<std::uint16_t>(descriptor.size()), TimeoutUntil(end));
  if (length < 0) return length;
  if (length < 2 || descriptor[1] != LIBUSB_DT_STRING || descriptor[0] > length) {
    return LIBUSB_ERROR_IO;
  }
  return descriptor[0];
}

// One string in the chip's first language, in ASCII as libusb gives it ('?' for any other
// character), as long as a listing buffer of the given size can hold; none when the chip did not
// give it in time.
std::optional<std::string> ReadString(libusb_device_handle* handle, std::uint8_t index,
                                      std::uint16_t language, int size, Clock::time_point end) {
  if (index == 0) return std::string();
  std::array<unsigned char, 255> descriptor{};
  const int length = StringDescriptor(handle, index, language, descriptor, end);
  if (length < 0) return std::nullopt;
  std::string text;
  for (int at = 2; at + 1 < length && static_cast<int>(text.size()) < size - 1; at += 2) {
    const bool ascii = descriptor[at] < 0x80 && descriptor[at + 1] == 0;
    text += ascii ? static_cast<char>(descriptor[at]) : '?';
  }
  return text;
}

// Opens the chip once to read its language and both strings by `end`, stopping at the first
// that fails. None when the reading failed for another reason than rights (the chip went away
// meanwhile, or did not answer): such a read is not remembered, so the next attempt reads the
// chip again.
std::optional<TTexts> ReadTexts(const TChip& chip, Clock::time_point end) {
  libusb_device_handle* handle = nullptr;
  const int opened = libusb_open(chip.Device, &handle);
  if (opened == LIBUSB_ERROR_ACCESS) return TTexts{false, {}, {}};
  if (opened != 0) return std::nullopt;
  std::optional<TTexts> texts;
  std::array<unsigned char, 255> languages{};
  if (StringDescriptor(handle, 0, 0, languages, end) >= 4) {
    const auto language = static_cast<std::uint16_t>(languages[2] | languages[3] << 8);
    if (auto description =
            ReadString(handle, chip.DescriptionIndex, language, FTDescriptionSize, end)) {
      if (auto serialNumber =
              ReadString(handle, chip.SerialNumberIndex, language, FTSerialNumberSize, end)) {
        texts = TTexts{true, std::move(*description), std::move(*serialNumber)};
      }
    }
  }
  libusb_close(handle);
  return texts;
}

// Reads chips within the time of one listing or one open, and remembers what it read. Each chip
// gets an equal share of the time left, and at least ChipTime. Once the time is spent, no chip
// is read whose last reading failed, nor any after a chip that failed: chips that stopped
// answering hold the caller about one frame interval in all, whatever their number.
class TChipReader {
 public:
  // The time runs from `start`, when the call began.
  TChipReader(TState& state, int chips, Clock::time_point start)
      : fState(state), fEnd(start + state.AttemptTime), fLeft(chips) {}

  // The chip's texts; a failed read gives empty texts, is forgotten, and puts the chip after
  // the others next time. None when there was no time left to read it.
  std::optional<TTexts> Read(const TChip& chip) {
    const Clock::time_point now = Clock::now();
    if (now >= fEnd && (fFailed || fState.Failing.contains(chip.Place))) return std::nullopt;
    const Clock::duration share =
        std::max<Clock::duration>((fEnd - now) / std::max(fLeft, 1), ChipTime);
    --fLeft;
    const std::optional<TTexts> texts = ReadTexts(chip, now + share);
    if (!texts) {
      fFailed = true;
      fState.Known.erase(chip.Place);
      fState.Failing.insert(chip.Place);
      return TTexts{};
    }
    fState.Failing.erase(chip.Place);
    return fState.Known[chip.Place] = *texts;
  }

  // The bound of each of the open's own requests: their share of the time left.
  int OpenRequestTimeout() const {
    const auto half = std::chrono::ceil<Milliseconds>((fEnd - Clock::now()) / 2);
    return static_cast<int>(std::max(half, OpenRequestTime).count());
  }

 private:
  TState& fState;
  Clock::time_point fEnd;
  int fLeft;
  bool fFailed = false;
};

// Forgets the chips that are no longer attached.
void ForgetGone(TState& state, const std::vector<TChip>& chips) {
  const auto gone = [&](const TChipPlace& place) {
    return std::none_of(chips.begin(), chips.end(),
                        [&](const TChip& chip) { return chip.Place == place; });
  };
  std::erase_if(state.Known, [&](const auto& known) { return gone(known.first); });
  std::erase_if(state.Failing, gone);
}

// The chips in the order they are read: the bus's order, but those whose last reading failed
// last, so that a chip that stopped answering never takes the time of the others.
std::vector<const TChip*> ReadingOrder(const TState& state, const std::vector<TChip>& chips) {
  std::vector<const TChip*> order;
  for (const TChip& chip : chips) order.push_back(&chip);
  std::stable_partition(order.begin(), order.end(),
                        [&](const TChip* chip) { return !state.Failing.contains(chip->Place); });
  return order;
}

std::vector<TChip> DescribeAll(const TAttached& attached) {
  std::vector<TChip> chips;
  for (libusb_device* device : attached.Devices()) chips.push_back(Describe(device));
  return chips;
}

// A channel's text as the vendor's driver gives it: on a chip of several channels the channel's
// letter follows the description after a blank and the serial number directly ("... A",
// "XXXXA"). The chip's text is cut first, so that the letter always fits the listing's buffer
// and every channel keeps a name of its own. An empty text stays empty.
std::string ChannelText(const std::string& chipText, int channel, int channels, bool description) {
  const auto room =
      static_cast<std::size_t>(description ? FTDescriptionSize : FTSerialNumberSize) - 1;
  if (channels == 1 || chipText.empty()) return chipText.substr(0, room);
  std::string letter = description ? " " : "";
  letter += static_cast<char>('A' + channel);
  return chipText.substr(0, room - letter.size()) + letter;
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

// Lists the attached chips' channels afresh; the caller holds the lock. A chip that cannot be
// read within the listing's time is listed as it was last read, or without texts.
void TakeListing(TState& state) {
  const Clock::time_point start = Clock::now();
  const TAttached attached;
  const std::vector<TChip> chips = DescribeAll(attached);
  ForgetGone(state, chips);
  TChipReader reader(state, static_cast<int>(chips.size()), start);
  std::map<TChipPlace, TTexts> read;
  for (const TChip* chip : ReadingOrder(state, chips)) {
    if (const std::optional<TTexts> texts = reader.Read(*chip)) read[chip->Place] = *texts;
  }
  state.Listed = true;
  state.Listing.clear();
  for (const TChip& chip : chips) {
    const auto fresh = read.find(chip.Place);
    const auto known = state.Known.find(chip.Place);
    const TTexts texts = fresh != read.end()          ? fresh->second
                         : known != state.Known.end() ? known->second
                                                      : TTexts{};
    // A chip that cannot be read is one row, whatever its channels: none of them can be opened.
    const int rows = texts.Readable ? chip.Channels : 1;
    for (int channel = 0; channel < rows; ++channel) {
      state.Listing.push_back(ListedChannel(texts, channel, chip.Channels));
    }
  }
}

// Gives the channel back to the kernel's serial driver after an open that failed, perhaps after
// it had taken the channel: libftdi1 closes the device then without giving it back. Where the
// channel still has its driver, or another program holds it, nothing changes.
void GiveBackChannel(libusb_device* device, int channel) {
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != 0) return;
  libusb_attach_kernel_driver(handle, channel);
  libusb_close(handle);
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
      GiveBackChannel(chip->Device, channel);
      // A chip that took the open but did not answer it is read, within the time, before it is
      // opened again: while it stays silent, no attempt opens it, nor gives its channel back to
      // the kernel's driver, whose own requests to it would hold the caller.
      state.Known.erase(chip->Place);
      state.Failing.insert(chip->Place);
      return FT_DEVICE_NOT_OPENED;
    }
    context->usb_write_timeout = WriteTimeoutMs;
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
}

int LibFtdiWriteTimeoutMs(FT_HANDLE handle) {
  return handle ? HandleOf(handle)->Context->usb_write_timeout : 0;
}
