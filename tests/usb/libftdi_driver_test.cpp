// SPDX-License-Identifier: MIT
// The libftdi1 back end against two FTDI devices emulated by umockdev, without hardware; runs only
// under umockdev-wrapper, so that no real USB device is ever reached.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "usb/d2xx_access.h"
#include "usb/libftdi_driver.h"

namespace {

// Without the preload, libusb would see the machine's real devices: refuse to run at all.
class TRequireUmockdevPreload : public ::testing::Environment {
 public:
  void SetUp() override {
    void* preload = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (preload) {
      dlclose(preload);
      return;
    }
    std::cout << "SKIPPED: libftdi_tests runs only under umockdev-wrapper (libumockdev-preload "
                 "is not loaded), so that it can never reach a real USB device"
              << std::endl;
    std::exit(77);
  }
};
[[maybe_unused]] ::testing::Environment* const RequirePreload =
    ::testing::AddGlobalTestEnvironment(new TRequireUmockdevPreload);

struct TUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using TGRef = std::unique_ptr<T, TUnref>;

std::string TakeMessage(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

struct TControlRequest {
  std::uint8_t RequestType;
  std::uint8_t Request;
  std::uint16_t Value;
  std::uint16_t Index;
  std::uint16_t Length;
  bool operator==(const TControlRequest&) const = default;
};

void PrintTo(const TControlRequest& r, std::ostream* os) {
  char text[80];
  std::snprintf(text, sizeof text,
                "{type 0x%02x, request 0x%02x, value 0x%04x, index 0x%04x, len %u}", r.RequestType,
                r.Request, r.Value, r.Index, r.Length);
  *os << text;
}

// An ioctl on the device node; Code is the inner request of USBDEVFS_IOCTL, else 0.
struct TIoctl {
  unsigned long Request;
  unsigned long Code;
  bool operator==(const TIoctl&) const = default;
};

void PrintTo(const TIoctl& i, std::ostream* os) {
  *os << std::hex << "{0x" << i.Request << ", 0x" << i.Code << "}" << std::dec;
}

using TRequests = std::vector<TControlRequest>;
using TBytes = std::vector<std::uint8_t>;

// FTDI vendor requests as libftdi1 sends them to a single-interface TYPE_R chip (interface A).
constexpr std::uint8_t VendorOut = 0x40;
constexpr std::uint8_t SioSetBaudRate = 0x03;
constexpr std::uint8_t SioSetData = 0x04;
// 3 MHz / 250000 = 12, no fraction: wValue 0x000c, and wIndex 0 on a TYPE_R chip.
constexpr TControlRequest Baud250000{VendorOut, SioSetBaudRate, 0x000c, 0x0000, 0};
constexpr TControlRequest SetData(std::uint16_t value) {
  return {VendorOut, SioSetData, value, 0x0001, 0};
}

// The descriptors as sysfs gives them: one vendor interface, bulk IN 0x81 and bulk OUT 0x02.
constexpr std::array<std::uint8_t, 50> Descriptors{
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08,        // device, USB 2.0
    0x03, 0x04, 0x01, 0x60, 0x00, 0x06,                    // 0403:6001, 6.00: a TYPE_R
    0x01, 0x02, 0x03, 0x01,                                // strings 1 to 3, 1 config
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xa0, 0x2d,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0xff, 0xff, 0xff, 0x02,  // interface 0, vendor class
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk IN, 64 bytes
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};             // bulk OUT, 64 bytes

struct TFtdiIdentity {
  const char* SysName;  // "1-2": port 2 of root hub usb1
  int DeviceNumber;
  const char* Manufacturer;
  const char* Product;
  const char* Serial;
};

std::string NodeOf(const TFtdiIdentity& id) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", id.DeviceNumber);
  return node;
}

// The device and its interface in umockdev's description format: P sysfs path, N device node,
// E udev properties, A sysfs attributes (ending in a newline, as the kernel's do), H binary.
std::string DeviceRecord(const TFtdiIdentity& id) {
  using namespace std::string_literals;
  const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/"s + id.SysName;
  const std::string node = NodeOf(id);
  const std::string port = std::string(id.SysName).substr(2);
  std::string record = "P: " + path + "\nN: " + node.substr(5) + "\n";
  for (const std::string& property :
       {"DEVNAME=" + node, "DEVTYPE=usb_device"s, "DRIVER=usb"s, "SUBSYSTEM=usb"s, "BUSNUM=001"s,
        "DEVNUM=" + node.substr(17), "PRODUCT=403/6001/600"s}) {
    record += "E: " + property + "\n";
  }
  for (const std::string& attribute :
       {"busnum=1"s, "devnum=" + std::to_string(id.DeviceNumber), "devpath=" + port,
        "idVendor=0403"s, "idProduct=6001"s, "bcdDevice=0600"s, "bNumConfigurations=1"s,
        "bConfigurationValue=1"s, "bNumInterfaces= 1"s, "bMaxPacketSize0=8"s, "speed=12"s,
        "manufacturer="s + id.Manufacturer, "product="s + id.Product, "serial="s + id.Serial}) {
    record += "A: " + attribute + "\\n\n";
  }
  record += "H: descriptors=";
  for (std::uint8_t byte : Descriptors) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    record += pair;
  }
  return record + "\n\nP: " + path + "/" + id.SysName +
         ":1.0\nE: DEVTYPE=usb_interface\nE: DRIVER=ftdi_sio\nE: SUBSYSTEM=usb\n"
         "E: INTERFACE=255/255/255\nA: bInterfaceNumber=00\\n\nA: bInterfaceClass=ff\\n\n"
         "A: bNumEndpoints=02\\n\n";
}

// The root hub that the devices hang from.
constexpr const char* RootHubRecord = R"(P: /devices/pci0000:00/0000:00:14.0/usb1
N: bus/usb/001/001
E: DEVNAME=/dev/bus/usb/001/001
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: BUSNUM=001
E: DEVNUM=001
A: busnum=1\n
A: devnum=1\n
A: idVendor=1d6b\n
A: idProduct=0002\n
A: bcdDevice=0606\n
A: speed=480\n
A: devpath=0\n
A: bNumConfigurations=1\n
H: descriptors=12010002090001406b1d020006060302010109021900010100e0000904000001090000000705810304000c
)";

// One emulated FTDI chip: answers libusb's usbdevfs ioctls on its node and records the control
// requests, the ioctls and the bytes written to bulk OUT 0x02. umockdev calls the handler on its
// own thread, hence the lock.
class TEmulatedFtdi {
 public:
  TEmulatedFtdi(UMockdevTestbed* testbed, const TFtdiIdentity& id)
      : fTestbed(testbed), fIdentity(id), fHandler(umockdev_ioctl_base_new()) {
    fNode = NodeOf(id);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, DeviceRecord(id).c_str(), &error)) {
      fError = "add device: " + TakeMessage(error);
      return;
    }
    g_signal_connect(fHandler.get(), "handle-ioctl", G_CALLBACK(&TEmulatedFtdi::OnIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed, fNode.c_str(), fHandler.get(), &error)) {
      fError = "attach ioctl: " + TakeMessage(error);
      return;
    }
    fAttached = true;
  }
  ~TEmulatedFtdi() {
    if (fAttached) umockdev_testbed_detach_ioctl(fTestbed, fNode.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data(fHandler.get(), this);
  }
  TEmulatedFtdi(const TEmulatedFtdi&) = delete;
  TEmulatedFtdi& operator=(const TEmulatedFtdi&) = delete;

  const std::string& Error() const { return fError; }
  const std::string& Node() const { return fNode; }

  std::vector<TControlRequest> ControlRequests() const {
    const std::lock_guard lock(fMutex);
    return fControl;
  }
  std::vector<TControlRequest> VendorRequests() const {
    std::vector<TControlRequest> vendor;
    for (const TControlRequest& r : ControlRequests()) {
      if (r.RequestType == VendorOut) vendor.push_back(r);
    }
    return vendor;
  }
  std::vector<TIoctl> Ioctls() const {
    const std::lock_guard lock(fMutex);
    return fIoctls;
  }
  bool Saw(TIoctl ioctl) const {
    const std::vector<TIoctl> seen = Ioctls();
    return std::find(seen.begin(), seen.end(), ioctl) != seen.end();
  }
  std::vector<std::uint8_t> BulkOut() const {
    const std::lock_guard lock(fMutex);
    return fBulkOut;
  }
  // Starts the records afresh, to look at one step only.
  void Forget() {
    const std::lock_guard lock(fMutex);
    fControl.clear();
    fIoctls.clear();
    fBulkOut.clear();
  }

 private:
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    long result = 0;
    int error = 0;
    static_cast<TEmulatedFtdi*>(self)->Handle(client, result, error);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
  }

  // The argument of the ioctl seen as Size bytes of the caller's memory.
  static TGRef<UMockdevIoctlData> Resolve(UMockdevIoctlData* data, std::size_t offset,
                                          std::size_t size) {
    GError* error = nullptr;
    TGRef<UMockdevIoctlData> resolved(umockdev_ioctl_data_resolve(data, offset, size, &error));
    if (!resolved) ADD_FAILURE() << "resolve ioctl data: " << TakeMessage(error);
    return resolved;
  }

  void Handle(UMockdevIoctlClient* client, long& result, int& error) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const std::lock_guard lock(fMutex);
    TIoctl seen{request, 0};
    if (request == USBDEVFS_GET_CAPABILITIES) {
      auto caps = Resolve(arg, 0, sizeof(std::uint32_t));
      const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      std::memcpy(caps->data, &value, sizeof value);
    } else if (request == USBDEVFS_SUBMITURB) {
      TGRef<UMockdevIoctlData> urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
      auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
      TGRef<UMockdevIoctlData> buffer;
      if (urb->buffer_length > 0) {
        buffer = Resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                         static_cast<std::size_t>(urb->buffer_length));
      }
      urb->status = Complete(*urb, buffer ? buffer->data : nullptr);
      // Every transfer completes at once; libusb reaps it next.
      fDone.push_back(std::move(urbData));
    } else if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
      if (fDone.empty()) {
        result = -1;
        error = EAGAIN;
      } else {
        auto slot = Resolve(arg, 0, sizeof(void*));
        umockdev_ioctl_data_set_ptr(slot.get(), 0, fDone.front().get());
        fDone.pop_front();
      }
    } else if (request == USBDEVFS_DISCARDURB) {
      result = -1;
      error = EINVAL;
    } else if (request == USBDEVFS_GETDRIVER) {
      auto driver = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
      std::strcpy(reinterpret_cast<usbdevfs_getdriver*>(driver->data)->driver, "ftdi_sio");
    } else if (request == USBDEVFS_IOCTL) {
      auto inner = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
      seen.Code =
          static_cast<unsigned long>(reinterpret_cast<usbdevfs_ioctl*>(inner->data)->ioctl_code);
    } else if (request != USBDEVFS_CLAIMINTERFACE && request != USBDEVFS_RELEASEINTERFACE &&
               request != USBDEVFS_DISCONNECT_CLAIM && request != USBDEVFS_SETCONFIGURATION &&
               request != USBDEVFS_CLEAR_HALT && request != USBDEVFS_RESET &&
               request != USBDEVFS_SETINTERFACE) {
      result = -1;
      error = ENOTTY;
    }
    fIoctls.push_back(seen);
  }

  // Fills in a submitted transfer; returns its status (0 or -errno).
  int Complete(usbdevfs_urb& urb, std::uint8_t* buffer) {
    urb.actual_length = 0;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL && buffer && urb.buffer_length >= 8) {
      const TControlRequest r{buffer[0], buffer[1],
                              static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8),
                              static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8),
                              static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8)};
      fControl.push_back(r);
      const int length = Answer(r, buffer + 8);
      if (length < 0) return -EPIPE;  // a stall
      urb.actual_length = length;
      return 0;
    }
    if (urb.type == USBDEVFS_URB_TYPE_BULK && urb.endpoint == 0x02) {
      if (buffer) fBulkOut.insert(fBulkOut.end(), buffer, buffer + urb.buffer_length);
      urb.actual_length = urb.buffer_length;
      return 0;
    }
    if (urb.type == USBDEVFS_URB_TYPE_BULK && urb.endpoint == 0x81) {
      // Nothing received: only the two modem status bytes that every FTDI read starts with.
      if (buffer && urb.buffer_length >= 2) {
        buffer[0] = 0x01;
        buffer[1] = 0x60;
        urb.actual_length = 2;
      }
      return 0;
    }
    return -EINVAL;
  }

  // The data stage of a control request; -1 stalls it.
  int Answer(const TControlRequest& r, std::uint8_t* data) const {
    if (r.RequestType == 0x80 && r.Request == 0x06 && (r.Value >> 8) == 3) {
      return StringDescriptor(r.Value & 0xff, data, r.Length);
    }
    if (r.RequestType == VendorOut) return 0;  // reset, baud rate, line, flow, latency...
    if (r.RequestType == 0xc0 && r.Request == 0x0a && r.Length >= 1) {  // latency timer
      data[0] = 16;
      return 1;
    }
    if (r.RequestType == 0xc0 && r.Request == 0x05 && r.Length >= 2) {  // modem status
      data[0] = 0x01;
      data[1] = 0x60;
      return 2;
    }
    return -1;
  }

  int StringDescriptor(int index, std::uint8_t* data, int maxLength) const {
    std::vector<std::uint8_t> descriptor;
    if (index == 0) {
      descriptor = {4, 3, 0x09, 0x04};  // US English only
    } else {
      const char* texts[] = {fIdentity.Manufacturer, fIdentity.Product, fIdentity.Serial};
      if (index > 3) return -1;
      const char* text = texts[index - 1];
      descriptor = {static_cast<std::uint8_t>(2 + 2 * std::strlen(text)), 3};
      for (const char* c = text; *c; ++c) {
        descriptor.push_back(static_cast<std::uint8_t>(*c));
        descriptor.push_back(0);
      }
    }
    const int length = std::min(static_cast<int>(descriptor.size()), maxLength);
    std::memcpy(data, descriptor.data(), static_cast<std::size_t>(length));
    return length;
  }

  UMockdevTestbed* fTestbed;
  TFtdiIdentity fIdentity;
  TGRef<UMockdevIoctlBase> fHandler;
  std::string fNode;
  std::string fError;
  bool fAttached = false;
  mutable std::mutex fMutex;
  std::deque<TGRef<UMockdevIoctlData>> fDone;
  std::vector<TControlRequest> fControl;
  std::vector<TIoctl> fIoctls;
  std::vector<std::uint8_t> fBulkOut;
};

constexpr TFtdiIdentity Uart{"1-1", 2, "FTDI", "FT232R USB UART", "A6008isP"};
constexpr TFtdiIdentity Pro{"1-2", 3, "ENTTEC", "DMX USB PRO", "EN055555"};

constexpr TIoctl DetachAndClaim{USBDEVFS_DISCONNECT_CLAIM, 0};
constexpr TIoctl Claim{USBDEVFS_CLAIMINTERFACE, 0};
constexpr TIoctl Reattach{USBDEVFS_IOCTL, USBDEVFS_CONNECT};

// A fresh testbed with the two chips for every test, and whatever handle a test left open
// closed before the testbed goes.
class LibFtdiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(fTestbed.get(), RootHubRecord, &error))
        << TakeMessage(error);
    fUart = std::make_unique<TEmulatedFtdi>(fTestbed.get(), Uart);
    fPro = std::make_unique<TEmulatedFtdi>(fTestbed.get(), Pro);
    ASSERT_EQ(fUart->Error(), "");
    ASSERT_EQ(fPro->Error(), "");
    ASSERT_TRUE(umockdev_in_mock_environment());
    fDriver = LibFtdiDriver();
    ASSERT_NE(fDriver, nullptr);
  }
  void TearDown() override {
    if (fHandle) fDriver->FT_Close(fHandle);
  }

  TEmulatedFtdi& Device(const TFtdiIdentity& id) { return &id == &Uart ? *fUart : *fPro; }
  TEmulatedFtdi& Other(const TFtdiIdentity& id) { return &id == &Uart ? *fPro : *fUart; }

  // Opens the FT232R by its serial number and forgets what opening it sent.
  void OpenUart() {
    ASSERT_EQ(
        fDriver->FT_OpenEx(const_cast<char*>(Uart.Serial), FT_OPEN_BY_SERIAL_NUMBER, &fHandle),
        FT_OK);
    ASSERT_NE(fHandle, nullptr);
    fUart->Forget();
  }

  TGRef<UMockdevTestbed> fTestbed{umockdev_testbed_new()};
  std::unique_ptr<TEmulatedFtdi> fUart;
  std::unique_ptr<TEmulatedFtdi> fPro;
  const TD2XXDriver* fDriver = nullptr;
  FT_HANDLE fHandle = nullptr;
};

void* IndexArgument(FT_DWORD index) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
}

TEST_F(LibFtdiDriverTest, ListsBothDevicesByIndexAndTouchesNothingButTheirStrings) {
  FT_DWORD count = 0;
  ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(count, 2u);

  std::vector<std::pair<std::string, std::string>> listed;
  for (FT_DWORD index = 0; index < count; ++index) {
    // Exactly the listing's sizes on the heap, so that a write past them is caught.
    std::vector<char> description(FTDescriptionSize, 'x');
    std::vector<char> serial(FTSerialNumberSize, 'x');
    EXPECT_EQ(fDriver->FT_ListDevices(IndexArgument(index), description.data(),
                                      FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_EQ(fDriver->FT_ListDevices(IndexArgument(index), serial.data(),
                                      FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    listed.emplace_back(description.data(), serial.data());
  }
  // Each index gives one device's two texts together; the order is libusb's.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (decltype(listed){{Pro.Product, Pro.Serial}, {Uart.Product, Uart.Serial}}));

  std::vector<char> pastTheEnd(FTDescriptionSize, '\0');
  EXPECT_NE(fDriver->FT_ListDevices(IndexArgument(count), pastTheEnd.data(),
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_OK);

  for (const TEmulatedFtdi* device : {fUart.get(), fPro.get()}) {
    SCOPED_TRACE(device->Node());
    // Only standard string descriptor reads and the ioctls that carry them.
    for (const TControlRequest& r : device->ControlRequests()) {
      EXPECT_EQ(r.RequestType, 0x80);
      EXPECT_EQ(r.Request, 0x06);
    }
    EXPECT_FALSE(device->ControlRequests().empty());
    for (const TIoctl& ioctl : device->Ioctls()) {
      EXPECT_TRUE(ioctl.Request == USBDEVFS_GET_CAPABILITIES ||
                  ioctl.Request == USBDEVFS_SUBMITURB || ioctl.Request == USBDEVFS_REAPURB ||
                  ioctl.Request == USBDEVFS_REAPURBNDELAY)
          << ::testing::PrintToString(ioctl);
    }
    EXPECT_FALSE(device->Saw(DetachAndClaim));
    EXPECT_FALSE(device->Saw(Claim));
  }
}

// While it lives, the calling thread (the one libusb opens nodes on) cannot override file
// permissions, as a user without the udev rules; the umockdev worker thread keeps its rights.
class TWithoutFileOverride {
 public:
  TWithoutFileOverride() {
    if (syscall(SYS_capget, &fHeader, fSaved.data()) != 0) return;
    auto reduced = fSaved;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      reduced[static_cast<std::size_t>(cap / 32)].effective &= ~(1u << (cap % 32));
    }
    fDropped = syscall(SYS_capset, &fHeader, reduced.data()) == 0;
  }
  ~TWithoutFileOverride() {
    if (fDropped) syscall(SYS_capset, &fHeader, fSaved.data());
  }
  TWithoutFileOverride(const TWithoutFileOverride&) = delete;
  TWithoutFileOverride& operator=(const TWithoutFileOverride&) = delete;

  bool Dropped() const { return fDropped; }

 private:
  __user_cap_header_struct fHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> fSaved{};
  bool fDropped = false;
};

// umockdev's preload keeps a slot for every failed open of a node (about 50 in one process), so
// this test does not take many --gtest_repeat rounds.
TEST_F(LibFtdiDriverTest, ListsADeviceItMayNotOpenAsNoAccessAndDoesNotOpenIt) {
  const std::unique_ptr<gchar, decltype(&g_free)> root(
      umockdev_testbed_get_root_dir(fTestbed.get()), &g_free);
  const std::string node = root.get() + fPro->Node();
  ASSERT_EQ(chmod(node.c_str(), 0), 0) << node;
  const TWithoutFileOverride withoutOverride;
  ASSERT_TRUE(withoutOverride.Dropped());

  TD2XXAccess access;
  access.SetDriver(fDriver);
  std::vector<TDeviceInfo> devices = access.ListDevices();
  ASSERT_EQ(devices.size(), 2u);
  std::sort(devices.begin(), devices.end(), [](const TDeviceInfo& a, const TDeviceInfo& b) {
    return a.Description < b.Description;
  });
  EXPECT_EQ(devices[0].Description, Uart.Product);
  EXPECT_EQ(devices[0].SerialNumber, Uart.Serial);
  EXPECT_EQ(devices[1].Description, NoAccessDescription);
  EXPECT_EQ(devices[1].SerialNumber, "");

  FT_HANDLE handle = nullptr;
  EXPECT_NE(
      fDriver->FT_OpenEx(const_cast<char*>(NoAccessDescription), FT_OPEN_BY_DESCRIPTION, &handle),
      FT_OK);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(fPro->Ioctls().empty());
}

struct TOpenCase {
  std::string Name;
  const TFtdiIdentity* Device;
  FT_DWORD Flags;
};

class LibFtdiDriverOpenTest : public LibFtdiDriverTest,
                              public ::testing::WithParamInterface<TOpenCase> {};

TEST_P(LibFtdiDriverOpenTest, OpensThatDeviceOnlyAndCloseGivesItBackToTheKernel) {
  const TOpenCase& c = GetParam();
  const TFtdiIdentity& id = *c.Device;
  const char* name = c.Flags == FT_OPEN_BY_SERIAL_NUMBER ? id.Serial : id.Product;
  ASSERT_EQ(fDriver->FT_OpenEx(const_cast<char*>(name), c.Flags, &fHandle), FT_OK);
  ASSERT_NE(fHandle, nullptr);
  EXPECT_TRUE(Device(id).Saw(DetachAndClaim));
  EXPECT_FALSE(Other(id).Saw(DetachAndClaim));
  EXPECT_FALSE(Other(id).Saw(Claim));

  Device(id).Forget();
  Other(id).Forget();
  EXPECT_EQ(fDriver->FT_SetBaudRate(fHandle, 250000), FT_OK);
  EXPECT_EQ(Device(id).VendorRequests(), TRequests{Baud250000});
  EXPECT_TRUE(Other(id).ControlRequests().empty());

  EXPECT_EQ(fDriver->FT_Close(std::exchange(fHandle, nullptr)), FT_OK);
  EXPECT_TRUE(Device(id).Saw(Reattach));
  EXPECT_TRUE(Other(id).Ioctls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ByName, LibFtdiDriverOpenTest,
    ::testing::Values(TOpenCase{"UartBySerialNumber", &Uart, FT_OPEN_BY_SERIAL_NUMBER},
                      TOpenCase{"UartByDescription", &Uart, FT_OPEN_BY_DESCRIPTION},
                      TOpenCase{"ProBySerialNumber", &Pro, FT_OPEN_BY_SERIAL_NUMBER},
                      TOpenCase{"ProByDescription", &Pro, FT_OPEN_BY_DESCRIPTION}),
    TCaseName());

struct TNoMatchCase {
  std::string Name;
  const char* Text;
  FT_DWORD Flags;
};

class LibFtdiDriverNoMatchTest : public LibFtdiDriverTest,
                                 public ::testing::WithParamInterface<TNoMatchCase> {};

TEST_P(LibFtdiDriverNoMatchTest, FailsLeavesTheHandleAndClaimsNothing) {
  int marker = 0;
  FT_HANDLE handle = &marker;
  EXPECT_NE(fDriver->FT_OpenEx(const_cast<char*>(GetParam().Text), GetParam().Flags, &handle),
            FT_OK);
  EXPECT_EQ(handle, &marker);
  if (handle != &marker) fHandle = handle;  // a wrong open is closed before the testbed goes
  for (const TEmulatedFtdi* device : {fUart.get(), fPro.get()}) {
    EXPECT_FALSE(device->Saw(DetachAndClaim)) << device->Node();
    EXPECT_FALSE(device->Saw(Claim)) << device->Node();
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByName, LibFtdiDriverNoMatchTest,
    ::testing::Values(
        TNoMatchCase{"UnknownSerialNumber", "A6008isQ", FT_OPEN_BY_SERIAL_NUMBER},
        TNoMatchCase{"SerialNumberAsDescription", "A6008isP", FT_OPEN_BY_DESCRIPTION},
        TNoMatchCase{"DescriptionAsSerialNumber", "DMX USB PRO", FT_OPEN_BY_SERIAL_NUMBER},
        TNoMatchCase{"PrefixOfADescription", "DMX USB", FT_OPEN_BY_DESCRIPTION},
        TNoMatchCase{"BothFlags", "A6008isP", FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION}),
    TCaseName());

TEST_F(LibFtdiDriverTest, SetsTheDmxBaudRate) {
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  EXPECT_EQ(fDriver->FT_SetBaudRate(fHandle, 250000), FT_OK);
  EXPECT_EQ(fUart->VendorRequests(), TRequests{Baud250000});
}

struct TLineCase {
  std::string Name;
  FT_UCHAR WordLength, StopBits, Parity;
  // wValue of SIO_SET_DATA: bits | parity << 8 | stop bits << 11 | break << 14.
  std::uint16_t Data;
};

class LibFtdiDriverLineTest : public LibFtdiDriverTest,
                              public ::testing::WithParamInterface<TLineCase> {};

TEST_P(LibFtdiDriverLineTest, SendsTheLineAndKeepsItAcrossTheBreak) {
  const TLineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  EXPECT_EQ(fDriver->FT_SetDataCharacteristics(fHandle, c.WordLength, c.StopBits, c.Parity), FT_OK);
  EXPECT_EQ(fDriver->FT_SetBreakOn(fHandle), FT_OK);
  EXPECT_EQ(fDriver->FT_SetBreakOff(fHandle), FT_OK);
  EXPECT_EQ(fUart->VendorRequests(),
            (TRequests{SetData(c.Data), SetData(c.Data | 0x4000), SetData(c.Data)}));
}

INSTANTIATE_TEST_SUITE_P(Codes, LibFtdiDriverLineTest,
                         ::testing::Values(TLineCase{"EightTwoNone", 8, 2, 0, 0x1008},
                                           TLineCase{"EightOneAndAHalfNone", 8, 1, 0, 0x0808},
                                           TLineCase{"EightOneNone", 8, 0, 0, 0x0008},
                                           TLineCase{"SevenOneOdd", 7, 0, 1, 0x0107},
                                           TLineCase{"EightTwoSpace", 8, 2, 4, 0x1408}),
                         TCaseName());

struct TBadLineCase {
  std::string Name;
  FT_UCHAR WordLength, StopBits, Parity;
};

class LibFtdiDriverBadLineTest : public LibFtdiDriverTest,
                                 public ::testing::WithParamInterface<TBadLineCase> {};

TEST_P(LibFtdiDriverBadLineTest, FailsSendsNothingAndKeepsTheLineBefore) {
  const TBadLineCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  ASSERT_EQ(fDriver->FT_SetDataCharacteristics(fHandle, 8, 2, 0), FT_OK);
  fUart->Forget();
  EXPECT_NE(fDriver->FT_SetDataCharacteristics(fHandle, c.WordLength, c.StopBits, c.Parity), FT_OK);
  EXPECT_TRUE(fUart->ControlRequests().empty());
  // The break still goes out on the line that was set before.
  EXPECT_EQ(fDriver->FT_SetBreakOn(fHandle), FT_OK);
  EXPECT_EQ(fUart->VendorRequests(), TRequests{SetData(0x5008)});
}

INSTANTIATE_TEST_SUITE_P(Codes, LibFtdiDriverBadLineTest,
                         ::testing::Values(TBadLineCase{"NineBits", 9, 2, 0},
                                           TBadLineCase{"StopCodeThree", 8, 3, 0},
                                           TBadLineCase{"ParityFive", 8, 2, 5}),
                         TCaseName());

std::array<std::uint8_t, 513> TestFrame() {
  std::array<std::uint8_t, 513> frame{};
  for (std::size_t i = 1; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  return frame;
}

TEST_F(LibFtdiDriverTest, WritesAWholeFrameToBulkOut) {
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  std::array<std::uint8_t, 513> frame = TestFrame();
  FT_DWORD written = 0;
  EXPECT_EQ(fDriver->FT_Write(fHandle, frame.data(), frame.size(), &written), FT_OK);
  EXPECT_EQ(written, 513u);
  EXPECT_EQ(fUart->BulkOut(), TBytes(frame.begin(), frame.end()));
  EXPECT_TRUE(fPro->BulkOut().empty());
}

TEST_F(LibFtdiDriverTest, AccessSendsAnOpenDmxFrame) {
  TD2XXAccess access;
  access.SetDriver(fDriver);
  ASSERT_TRUE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER));
  fUart->Forget();
  access.SetLineSettings(FT_STOP_BITS_2);
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendOpenDMXFrame(frame);
  access.CloseUSBOutput(false);
  EXPECT_EQ(fUart->VendorRequests(),
            (TRequests{Baud250000, SetData(0x1008), SetData(0x5008), SetData(0x1008)}));
  EXPECT_EQ(fUart->BulkOut(), TBytes(frame.begin(), frame.end()));
  EXPECT_TRUE(fUart->Saw(Reattach));
  EXPECT_FALSE(fPro->Saw(DetachAndClaim));
  EXPECT_TRUE(fPro->BulkOut().empty());
}

TEST_F(LibFtdiDriverTest, AccessSendsAProFrameAndTheClosingMessage) {
  TD2XXAccess access;
  access.SetDriver(fDriver);
  ASSERT_TRUE(access.Open(Pro.Serial, FT_OPEN_BY_SERIAL_NUMBER));
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendProFrame(frame);
  access.CloseUSBOutput(true);
  TBytes expected{0x7E, 0x06, 0x01, 0x02};
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {0xE7, 0x7E, 0x05, 0x00, 0x00, 0xE7});
  EXPECT_EQ(fPro->BulkOut(), expected);
  EXPECT_TRUE(fPro->Saw(Reattach));
  EXPECT_FALSE(fUart->Saw(DetachAndClaim));
  EXPECT_TRUE(fUart->BulkOut().empty());
}

TEST(LibFtdiDriverNullHandle, EveryCallOnAHandleRefusesNull) {
  const TD2XXDriver* driver = LibFtdiDriver();
  ASSERT_NE(driver, nullptr);
  std::uint8_t byte = 0;
  FT_DWORD written = 0;
  const std::pair<const char*, std::function<FT_STATUS()>> calls[] = {
      {"FT_SetBaudRate", [&] { return driver->FT_SetBaudRate(nullptr, 250000); }},
      {"FT_SetDataCharacteristics",
       [&] { return driver->FT_SetDataCharacteristics(nullptr, 8, 2, 0); }},
      {"FT_SetBreakOn", [&] { return driver->FT_SetBreakOn(nullptr); }},
      {"FT_SetBreakOff", [&] { return driver->FT_SetBreakOff(nullptr); }},
      {"FT_Write", [&] { return driver->FT_Write(nullptr, &byte, 1, &written); }},
      {"FT_Close", [&] { return driver->FT_Close(nullptr); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), FT_INVALID_HANDLE) << name;
}

struct TSettingsCase {
  std::string Name;
  FT_UCHAR WordLength, StopBits, Parity;
  std::optional<TFtdiLine> Line;
};

class FtdiLineSettingsTest : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(FtdiLineSettingsTest, MapsTheCodes) {
  const TSettingsCase& c = GetParam();
  const std::optional<TFtdiLine> line = FtdiLineSettings(c.WordLength, c.StopBits, c.Parity);
  ASSERT_EQ(line.has_value(), c.Line.has_value());
  if (!line) return;
  EXPECT_EQ(line->Bits, c.Line->Bits);
  EXPECT_EQ(line->StopBits, c.Line->StopBits);
  EXPECT_EQ(line->Parity, c.Line->Parity);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FtdiLineSettingsTest,
    ::testing::Values(TSettingsCase{"EightOneNone", 8, 0, 0, TFtdiLine{BITS_8, STOP_BIT_1, NONE}},
                      TSettingsCase{"SevenOneAndAHalfOdd", 7, 1, 1,
                                    TFtdiLine{BITS_7, STOP_BIT_15, ODD}},
                      TSettingsCase{"EightTwoEven", 8, 2, 2, TFtdiLine{BITS_8, STOP_BIT_2, EVEN}},
                      TSettingsCase{"EightOneMark", 8, 0, 3, TFtdiLine{BITS_8, STOP_BIT_1, MARK}},
                      TSettingsCase{"EightOneSpace", 8, 0, 4, TFtdiLine{BITS_8, STOP_BIT_1, SPACE}},
                      TSettingsCase{"SixBits", 6, 0, 0, std::nullopt},
                      TSettingsCase{"NineBits", 9, 0, 0, std::nullopt},
                      TSettingsCase{"StopCodeThree", 8, 3, 0, std::nullopt},
                      TSettingsCase{"ParityFive", 8, 0, 5, std::nullopt}),
    TCaseName());

}  // namespace
