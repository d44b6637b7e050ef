// SPDX-License-Identifier: MIT
// The libftdi1 back end's reading of the attached FTDI chips within the time of one attempt.
#include "usb/libftdi_chips.h"

#include <algorithm>
#include <array>

namespace {

// The timeout of a request that must be done by `end`, in libusb's whole milliseconds; at
// least 1, since libusb takes 0 for no timeout at all.
unsigned int TimeoutUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<Milliseconds>(end - Clock::now()).count();
  return static_cast<unsigned int>(std::max<long long>(left, 1));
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
// give it in time. A zero character ends it, as it ends the text in the listing's buffer: the
// device is opened by that text.
std::optional<std::string> ReadString(libusb_device_handle* handle, std::uint8_t index,
                                      std::uint16_t language, int size, Clock::time_point end) {
  if (index == 0) return std::string();
  std::array<unsigned char, 255> descriptor{};
  const int length = StringDescriptor(handle, index, language, descriptor, end);
  if (length < 0) return std::nullopt;
  std::string text;
  for (int at = 2; at + 1 < length && static_cast<int>(text.size()) < size - 1; at += 2) {
    if (descriptor[at] == 0 && descriptor[at + 1] == 0) break;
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
  if (!texts.Answered) return NotAnswered();
  return {true, ChannelText(texts.Description, channel, channels, true),
          ChannelText(texts.SerialNumber, channel, channels, false)};
}

}  // namespace

TState& State() {
  static TState state;
  return state;
}

std::optional<TTexts> TChipReader::Read(const TChip& chip) {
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
    return NotAnswered();
  }
  fState.Failing.erase(chip.Place);
  // The chip answers: the channels it owes the kernel's driver go back now.
  if (const auto owed = fState.Owed.find(chip.Place); owed != fState.Owed.end()) {
    for (const int channel : owed->second) GiveBackChannel(chip.Device, channel);
    fState.Owed.erase(owed);
  }
  return fState.Known[chip.Place] = *texts;
}

int TChipReader::OpenRequestTimeout() const {
  const auto half = std::chrono::ceil<Milliseconds>((fEnd - Clock::now()) / 2);
  return static_cast<int>(std::max(half, OpenRequestTime).count());
}

void ForgetGone(TState& state, const std::vector<TChip>& chips) {
  const auto gone = [&](const TChipPlace& place) {
    return std::none_of(chips.begin(), chips.end(),
                        [&](const TChip& chip) { return chip.Place == place; });
  };
  std::erase_if(state.Known, [&](const auto& known) { return gone(known.first); });
  std::erase_if(state.Failing, gone);
  std::erase_if(state.Owed, [&](const auto& owed) { return gone(owed.first); });
}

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

int MatchingChannel(const TTexts& texts, int channels, std::string_view name, bool byDescription) {
  if (!texts.Readable || !texts.Answered) return -1;
  for (int channel = 0; channel < channels; ++channel) {
    const TTexts listed = ListedChannel(texts, channel, channels);
    if ((byDescription ? listed.Description : listed.SerialNumber) == name) return channel;
  }
  return -1;
}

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
                                                      : NotAnswered();
    // A chip that cannot be read is one row, whatever its channels: none of them can be opened.
    const int rows = texts.Readable && texts.Answered ? chip.Channels : 1;
    for (int channel = 0; channel < rows; ++channel) {
      state.Listing.push_back(ListedChannel(texts, channel, chip.Channels));
    }
  }
}

void GiveBackChannel(libusb_device* device, int channel) {
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != 0) return;
  libusb_attach_kernel_driver(handle, channel);
  libusb_close(handle);
}
