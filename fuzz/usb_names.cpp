// SPDX-License-Identifier: MIT
// Fuzz target: the names of USB devices as a driver gives them, turned into the dongle list and
// opened again by the names listed. The first byte chooses the driver: even, the vendor's D2XX
// library, which fills fixed buffers; odd, the libftdi1 back end, which reads the chips' string
// descriptors. Both are scripted by the rest of the input (see ReadVendorScript and
// ReadChipScript): this program defines the libusb and libftdi1 calls that the back end makes,
// so that they answer from the input and no real device is touched.
//
// Checked: each name fits the driver's buffer, with no zero in it; a device that cannot be read
// lists no name; every device listed with a name it can be opened by (49 bytes at most) opens,
// and the device that opens is one listed under that name; each channel of a chip keeps a name of
// its own; a second listing gives the same; every chip the back end opens to read is closed.
#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <ftdi.h>

#include "fuzz/check.h"
#include "usb/d2xx_access.h"
#include "usb/libftdi_driver.h"

namespace {

// The input, read from its start; once it is used up, zeros, or fewer bytes than asked.
class TReader {
 public:
  explicit TReader(std::span<const std::uint8_t> input) : fInput(input) {}
  bool Empty() const { return fInput.empty(); }
  std::uint8_t Byte() {
    if (fInput.empty()) return 0;
    const std::uint8_t byte = fInput.front();
    fInput = fInput.subspan(1);
    return byte;
  }
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    const std::span<const std::uint8_t> bytes = fInput.first(std::min(count, fInput.size()));
    fInput = fInput.subspan(bytes.size());
    return bytes;
  }

 private:
  std::span<const std::uint8_t> fInput;
};

// --- The vendor's library ---

// A device as the vendor's library lists it: the status of its description, and what it writes
// into the two buffers (without a terminating zero when it fills them).
struct TVendorDevice {
  FT_STATUS Status;
  std::vector<std::uint8_t> Description;
  std::vector<std::uint8_t> SerialNumber;
};
std::vector<TVendorDevice> VendorDevices;
constexpr std::size_t MaxVendorDevices = 8;

// Each device: a byte for the status (its value mod 4: 1 no access, 2 not answering, else
// read), then up to 64 bytes of description and up to 16 of serial number, as the buffers get
// them.
void ReadVendorScript(TReader& input) {
  VendorDevices.clear();
  while (!input.Empty() && VendorDevices.size() < MaxVendorDevices) {
    constexpr FT_STATUS Statuses[] = {FT_OK, FT_DEVICE_NOT_OPENED, FT_IO_ERROR, FT_OK};
    TVendorDevice device{Statuses[input.Byte() % 4], {}, {}};
    const auto description = input.Bytes(FTDescriptionSize);
    const auto serialNumber = input.Bytes(FTSerialNumberSize);
    device.Description.assign(description.begin(), description.end());
    device.SerialNumber.assign(serialNumber.begin(), serialNumber.end());
    VendorDevices.push_back(std::move(device));
  }
}

// A name as the vendor's library compares it: the buffer up to its first zero.
std::string BufferName(const std::vector<std::uint8_t>& buffer) {
  return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), 0));
}

std::optional<std::size_t> VendorOpened;

FT_STATUS FT_API VendorListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  if (flags & FT_LIST_NUMBER_ONLY) {
    *static_cast<FT_DWORD*>(arg1) = static_cast<FT_DWORD>(VendorDevices.size());
    return FT_OK;
  }
  const auto index = reinterpret_cast<std::uintptr_t>(arg1);
  if (index >= VendorDevices.size()) return FT_DEVICE_NOT_FOUND;
  const TVendorDevice& device = VendorDevices[index];
  const auto& text = flags & FT_OPEN_BY_DESCRIPTION ? device.Description : device.SerialNumber;
  std::copy(text.begin(), text.end(), static_cast<char*>(arg2));
  return device.Status;
}

FT_STATUS FT_API VendorOpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  const auto* name = static_cast<const char*>(arg1);
  Require(std::memchr(name, 0, TD2XXAccess::MaxNameLength + 1) != nullptr,
          "a name handed to FT_OpenEx without its terminating zero");
  for (std::size_t i = 0; i < VendorDevices.size(); ++i) {
    const TVendorDevice& device = VendorDevices[i];
    if (device.Status != FT_OK) continue;
    const auto& text = flags == FT_OPEN_BY_DESCRIPTION ? device.Description : device.SerialNumber;
    if (BufferName(text) != name) continue;
    VendorOpened = i;
    *handle = &VendorDevices[i];
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_API VendorClose(FT_HANDLE) {
  return FT_OK;
}
FT_STATUS FT_API VendorRefuse(FT_HANDLE) {
  return FT_IO_ERROR;
}

const TD2XXDriver VendorDriver{
    VendorListDevices,
    VendorOpenEx,
    [](FT_HANDLE, FT_ULONG) -> FT_STATUS { return FT_IO_ERROR; },
    [](FT_HANDLE, FT_UCHAR, FT_UCHAR, FT_UCHAR) -> FT_STATUS { return FT_IO_ERROR; },
    VendorRefuse,
    VendorRefuse,
    [](FT_HANDLE, void*, FT_DWORD, FT_DWORD*) -> FT_STATUS { return FT_IO_ERROR; },
    VendorClose,
    [](FT_HANDLE, FT_DWORD*) -> FT_STATUS { return FT_IO_ERROR; },
    [](FT_HANDLE, void*, FT_DWORD, FT_DWORD*) -> FT_STATUS { return FT_IO_ERROR; }};

// --- The libftdi1 back end: the chips on the bus ---

// A chip's answer to one string request: the bytes it sends, or none (it does not answer).
struct TAnswer {
  bool Answers = false;
  std::vector<std::uint8_t> Bytes;
};
struct TChipScript {
  int Interfaces = 1;  // bNumInterfaces, whatever it says
  int OpenResult = 0;
  std::uint8_t DescriptionIndex = 0;
  std::uint8_t SerialNumberIndex = 0;
  TAnswer Languages;
  TAnswer Description;
  TAnswer SerialNumber;
};
constexpr std::size_t MaxChips = 4;
std::vector<TChipScript> Chips;
// A chip's libusb_device, and its handle once opened: the address of its byte here.
std::array<char, MaxChips> ChipTokens;

struct TBusRecord {
  int OpenHandles = 0;
  int Interface = -1;  // the channel chosen for the next open, from 0
  std::optional<std::pair<std::size_t, int>> Opened;  // the chip and the channel
};
TBusRecord Bus;

std::size_t ChipOf(const void* device) {
  const auto index = static_cast<std::size_t>(static_cast<const char*>(device) - ChipTokens.data());
  Require(index < Chips.size(), "a device that is not on the bus");
  return index;
}

TAnswer ReadAnswer(TReader& input) {
  const std::uint8_t length = input.Byte();
  if (length == 0xFF) return {};
  const auto bytes = input.Bytes(length);
  return {true, {bytes.begin(), bytes.end()}};
}

// Each chip: its number of interfaces, how libusb_open answers (the byte mod 4: 1 no rights,
// 2 gone, else opened), the indices of its description and serial number, then its answers to
// the string requests for its languages, its description and its serial number, each a length
// and that many bytes (the descriptor as sent, its own length byte first), or 0xFF for no answer.
void ReadChipScript(TReader& input) {
  Chips.clear();
  while (!input.Empty() && Chips.size() < MaxChips) {
    TChipScript chip;
    chip.Interfaces = input.Byte();
    constexpr int OpenResults[] = {0, LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_NO_DEVICE, 0};
    chip.OpenResult = OpenResults[input.Byte() % 4];
    chip.DescriptionIndex = input.Byte();
    chip.SerialNumberIndex = input.Byte();
    chip.Languages = ReadAnswer(input);
    chip.Description = ReadAnswer(input);
    chip.SerialNumber = ReadAnswer(input);
    Chips.push_back(std::move(chip));
  }
}

}  // namespace

// The calls of libusb and libftdi1 that the back end makes, answered from the chips of the
// input. Defined here, they take the place of the libraries' own.
extern "C" {

ftdi_context* ftdi_new() {
  return new ftdi_context{};
}
void ftdi_free(ftdi_context* context) {
  delete context;
}
int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int, int) {
  *list = nullptr;
  for (std::size_t i = Chips.size(); i-- > 0;) {
    *list = new ftdi_device_list{*list, reinterpret_cast<libusb_device*>(&ChipTokens[i])};
  }
  return static_cast<int>(Chips.size());
}
void ftdi_list_free(ftdi_device_list** list) {
  while (*list) delete std::exchange(*list, (*list)->next);
}
int ftdi_set_interface(ftdi_context*, ftdi_interface interface) {
  Bus.Interface = interface - INTERFACE_A;
  return 0;
}
int ftdi_usb_open_dev(ftdi_context*, libusb_device* device) {
  Bus.Opened = {ChipOf(device), Bus.Interface};
  return 0;
}
int ftdi_usb_close(ftdi_context*) {
  return 0;
}
int ftdi_poll_modem_status(ftdi_context*, unsigned short* status) {
  *status = 0;
  return 0;
}

uint8_t libusb_get_bus_number(libusb_device*) {
  return 1;
}
int libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length) {
  if (length < 1) return LIBUSB_ERROR_OVERFLOW;
  ports[0] = static_cast<uint8_t>(ChipOf(device) + 1);
  return 1;
}
uint8_t libusb_get_device_address(libusb_device* device) {
  return static_cast<uint8_t>(ChipOf(device) + 2);
}
int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
  const TChipScript& chip = Chips[ChipOf(device)];
  *descriptor = {};
  descriptor->idVendor = 0x0403;
  descriptor->idProduct = 0x6001;
  descriptor->iProduct = chip.DescriptionIndex;
  descriptor->iSerialNumber = chip.SerialNumberIndex;
  return 0;
}
int libusb_get_config_descriptor(libusb_device* device, uint8_t,
                                 libusb_config_descriptor** config) {
  *config = new libusb_config_descriptor{};
  (*config)->bNumInterfaces = static_cast<uint8_t>(Chips[ChipOf(device)].Interfaces);
  return 0;
}
void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  delete config;
}
int libusb_open(libusb_device* device, libusb_device_handle** handle) {
  const int result = Chips[ChipOf(device)].OpenResult;
  if (result != 0) return result;
  *handle = reinterpret_cast<libusb_device_handle*>(device);
  ++Bus.OpenHandles;
  return 0;
}
void libusb_close(libusb_device_handle*) {
  --Bus.OpenHandles;
}
int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t, unsigned char* data, uint16_t length,
                            unsigned int) {
  Require(requestType == LIBUSB_ENDPOINT_IN && request == LIBUSB_REQUEST_GET_DESCRIPTOR &&
              value >> 8 == LIBUSB_DT_STRING,
          "a request other than for a string descriptor");
  const TChipScript& chip = Chips[ChipOf(handle)];
  const std::uint8_t index = value & 0xFF;
  const TAnswer& answer = index == 0                        ? chip.Languages
                          : index == chip.DescriptionIndex  ? chip.Description
                          : index == chip.SerialNumberIndex ? chip.SerialNumber
                                                            : TAnswer{};
  if (!answer.Answers) return LIBUSB_ERROR_TIMEOUT;
  const std::size_t sent = std::min<std::size_t>(answer.Bytes.size(), length);
  std::copy_n(answer.Bytes.begin(), sent, data);
  return static_cast<int>(sent);
}
int libusb_attach_kernel_driver(libusb_device_handle*, int) {
  return 0;
}
int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
  return 0;
}

}  // extern "C"

namespace {

void CheckNames(const std::vector<TDeviceInfo>& devices, bool roomForZero) {
  const std::size_t descriptionRoom = FTDescriptionSize - (roomForZero ? 1 : 0);
  const std::size_t serialRoom = FTSerialNumberSize - (roomForZero ? 1 : 0);
  for (const TDeviceInfo& device : devices) {
    Require(
        device.Description.size() <= descriptionRoom && device.SerialNumber.size() <= serialRoom,
        "a name longer than the driver's buffer");
    Require(device.Description.find('\0') == std::string::npos &&
                device.SerialNumber.find('\0') == std::string::npos,
            "a name with a zero in it");
    if (!device.Openable()) {
      Require(device.Description.empty() && device.SerialNumber.empty(),
              "a device that could not be read listed with a name");
    }
  }
}

// The name and the flag the window opens a device by: its serial number when it has one.
std::pair<std::string, FT_DWORD> OpeningName(const TDeviceInfo& device) {
  return device.SerialNumber.empty() ? std::pair{device.Description, FT_OPEN_BY_DESCRIPTION}
                                     : std::pair{device.SerialNumber, FT_OPEN_BY_SERIAL_NUMBER};
}

bool Opens(TD2XXAccess& access, const std::string& name, FT_DWORD flags) {
  const bool opened = access.Open(name, flags, TD2XXAccess::TWireForm::OpenDMX);
  access.CloseUSBOutput();
  return opened;
}

void FuzzVendor(TReader& input) {
  ReadVendorScript(input);
  TD2XXAccess access;
  access.SetDriver(&VendorDriver);
  const std::vector<TDeviceInfo> devices = access.ListDevices();
  Require(devices.size() == VendorDevices.size(), "not one row for each device");
  CheckNames(devices, false);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    Require(devices[i].NoAccess == (VendorDevices[i].Status == FT_DEVICE_NOT_OPENED) &&
                devices[i].NotAnswering == (VendorDevices[i].Status == FT_IO_ERROR),
            "a device listed in another state than the driver's");
    if (!devices[i].Openable()) continue;
    const auto [name, flags] = OpeningName(devices[i]);
    if (name.size() > TD2XXAccess::MaxNameLength) continue;
    VendorOpened.reset();
    Require(Opens(access, name, flags) && VendorOpened, "a listed device does not open");
    const TDeviceInfo& opened = devices[*VendorOpened];
    Require((flags == FT_OPEN_BY_DESCRIPTION ? opened.Description : opened.SerialNumber) == name,
            "the device that opened is listed under another name");
  }
}

void FuzzLibFtdi(TReader& input) {
  ReadChipScript(input);
  LibFtdiForgetChips();
  Bus = {};
  TD2XXAccess access;
  access.SetDriver(LibFtdiDriver());
  const std::vector<TDeviceInfo> devices = access.ListDevices();
  Require(Bus.OpenHandles == 0, "a chip opened to be read was not closed");
  CheckNames(devices, true);
  // Each chip is its channels' rows when it could be read, one row otherwise; the rows of
  // (chip, channel) are remembered to check the opens against.
  std::vector<std::pair<std::size_t, int>> places;
  std::size_t row = 0;
  for (std::size_t chip = 0; chip < Chips.size(); ++chip) {
    Require(row < devices.size(), "a chip without a row");
    const int channels = devices[row].Openable() ? std::clamp(Chips[chip].Interfaces, 1, 4) : 1;
    Require(row + static_cast<std::size_t>(channels) <= devices.size(), "a channel without a row");
    for (int channel = 0; channel < channels; ++channel) {
      const TDeviceInfo& listed = devices[row + static_cast<std::size_t>(channel)];
      Require(listed.Openable() == devices[row].Openable(),
              "one channel of a chip read and another not");
      for (int other = 0; other < channel; ++other) {
        const TDeviceInfo& sibling = devices[row + static_cast<std::size_t>(other)];
        Require((listed.SerialNumber.empty() || listed.SerialNumber != sibling.SerialNumber) &&
                    (listed.Description.empty() || listed.Description != sibling.Description),
                "two channels of one chip listed under one name");
      }
      places.emplace_back(chip, channel);
    }
    row += static_cast<std::size_t>(channels);
  }
  Require(row == devices.size(), "a row for no chip");

  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i].Openable()) continue;
    const auto [name, flags] = OpeningName(devices[i]);
    if (name.size() > TD2XXAccess::MaxNameLength) continue;
    Bus.Opened.reset();
    Require(Opens(access, name, flags) && Bus.Opened, "a listed device does not open");
    const auto place = std::find(places.begin(), places.end(), *Bus.Opened);
    Require(place != places.end(), "a channel opened that is not listed");
    const TDeviceInfo& opened = devices[static_cast<std::size_t>(place - places.begin())];
    Require((flags == FT_OPEN_BY_DESCRIPTION ? opened.Description : opened.SerialNumber) == name,
            "the channel that opened is listed under another name");
  }
  Require(access.ListDevices() == devices, "a second listing differs from the first");
  Require(Bus.OpenHandles == 0, "a chip opened to be read was not closed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The chips answer at once; no listing runs out of time however slow the instrumented code.
  LibFtdiSetAttemptTime(std::chrono::hours(1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TReader input({data, size});
  if (input.Byte() % 2 == 0) {
    FuzzVendor(input);
  } else {
    FuzzLibFtdi(input);
  }
  return 0;
}
