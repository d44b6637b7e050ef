// SPDX-License-Identifier: MIT
// The libftdi1 back end against two FTDI devices emulated by umockdev, without hardware; runs only
// under umockdev-wrapper, so that no real USB device is ever reached.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/emulated_ftdi.h"
#include "usb/d2xx_access.h"
#include "usb/d2xx_loader.h"
#include "usb/libftdi_driver.h"

void PrintTo(const TDeviceInfo& device, std::ostream* os) {
  *os << "{\"" << device.Description << "\", \"" << device.SerialNumber << "\""
      << (device.NoAccess ? ", no access}" : "}");
}

namespace {

// Without the preload, libusb would see the machine's real devices: refuse to run at all.
class TRequireUmockdevPreload : public ::testing::Environment {
 public:
  void SetUp() override {
    if (UmockdevPreloaded()) return;
    std::cout << "SKIPPED: libftdi_tests runs only under umockdev-wrapper (libumockdev-preload "
                 "is not loaded), so that it can never reach a real USB device"
              << std::endl;
    std::exit(77);
  }
};
[[maybe_unused]] ::testing::Environment* const RequirePreload =
    ::testing::AddGlobalTestEnvironment(new TRequireUmockdevPreload);

// FTDI vendor requests as libftdi1 sends them to a single-interface TYPE_R chip (interface A).
constexpr std::uint8_t SioSetBaudRate = 0x03;
constexpr std::uint8_t SioSetData = 0x04;
// 3 MHz / 250000 = 12, no fraction: wValue 0x000c, and wIndex 0 on a TYPE_R chip.
constexpr TControlRequest Baud250000{VendorOut, SioSetBaudRate, 0x000c, 0x0000, 0};
constexpr TControlRequest SetData(std::uint16_t value) {
  return {VendorOut, SioSetData, value, 0x0001, 0};
}

constexpr TFtdiIdentity Uart{"1-1", 2, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A6008isP"};
constexpr TFtdiIdentity Pro{"1-2", 3, 0x6001, 0x0600, 1, "ENTTEC", "DMX USB PRO", "EN055555"};

// An FT2232H: two channels, listed as the vendor's driver lists them.
constexpr TFtdiIdentity Dual{"1-3", 4, 0x6010, 0x0700, 2, "FTDI", "Dual RS232-HS", "FT4ZQ1X"};
// Plugged in after the window listed the others.
constexpr TFtdiIdentity Late{"1-4", 5, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A50285BI"};
constexpr TFtdiIdentity Later{"1-5", 6, 0x6001, 0x0600, 1, "FTDI", "USB <-> Serial", "FT9Q2ZLM"};
// An FT4232H: four channels, A to D.
constexpr TFtdiIdentity Quad{"1-6", 7, 0x6011, 0x0800, 4, "FTDI", "Quad RS232-HS", "FT5QD7Z"};
// A dual-channel chip whose names fill the listing's buffers: a description of 62 bytes and a
// serial number of 15, so that a letter added after them would fall past the end.
constexpr TFtdiIdentity LongNames{"1-7",
                                  8,
                                  0x6010,
                                  0x0700,
                                  2,
                                  "FTDI",
                                  "Two-universe DMX512 interface, isolated outputs, bench rev 4ab",
                                  "FT4ZQ1X12345678"};
// Its channels' descriptions as listed. They are not opened by: the window opens a device by its
// serial number when it has one, and cuts a name it opens by to 49 bytes.
constexpr const char* LongDescriptionA =
    "Two-universe DMX512 interface, isolated outputs, bench rev 4a A";
constexpr const char* LongDescriptionB =
    "Two-universe DMX512 interface, isolated outputs, bench rev 4a B";
// A chip that has stopped answering.
constexpr TFtdiIdentity Silent{"1-8", 9, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILENT"};

constexpr TIoctl DetachAndClaim{USBDEVFS_DISCONNECT_CLAIM, 0, 0};
constexpr TIoctl Claim{USBDEVFS_CLAIMINTERFACE, 0, 0};
constexpr TIoctl Reattach{USBDEVFS_IOCTL, USBDEVFS_CONNECT, 0};
constexpr TIoctl DetachAndClaimOf(int interface) {
  return {USBDEVFS_DISCONNECT_CLAIM, 0, interface};
}
constexpr TIoctl ReattachOf(int interface) {
  return {USBDEVFS_IOCTL, USBDEVFS_CONNECT, interface};
}

// A fresh testbed with the two chips for every test, a back end that remembers nothing of the
// chips of earlier tests, and whatever handle a test left open closed before the testbed goes.
class LibFtdiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibFtdiForgetChips();
    // Emulated chips answer in a few milliseconds, but a busy machine can make them late for the
    // program's 50 ms: the cases that time chips which do not answer set their own time.
    LibFtdiSetAttemptTime(std::chrono::seconds(2));
    std::string error;
    fTestbed = NewFtdiTestbed(error);
    ASSERT_EQ(error, "");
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
    LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
  }

  TEmulatedFtdi& Device(const TFtdiIdentity& id) { return &id == &Uart ? *fUart : *fPro; }
  // The device node of a chip in the testbed, whose rights a test takes away and gives back.
  std::string NodePath(const TEmulatedFtdi& device) const {
    const std::unique_ptr<gchar, decltype(&g_free)> root(
        umockdev_testbed_get_root_dir(fTestbed.get()), &g_free);
    return root.get() + device.Node();
  }
  TEmulatedFtdi& Other(const TFtdiIdentity& id) { return &id == &Uart ? *fPro : *fUart; }

  // Opens the FT232R by its serial number and forgets what opening it sent.
  void OpenUart() {
    ASSERT_EQ(
        fDriver->FT_OpenEx(const_cast<char*>(Uart.Serial), FT_OPEN_BY_SERIAL_NUMBER, &fHandle),
        FT_OK);
    ASSERT_NE(fHandle, nullptr);
    fUart->Forget();
  }

  TGRef<UMockdevTestbed> fTestbed;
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
TEST_F(LibFtdiDriverTest, ListsADeviceItMayNotOpenWithoutTextsAndDoesNotOpenIt) {
  // The pro widget, and a dual-channel chip: one row for the chip, as neither channel can open.
  TEmulatedFtdi dual(fTestbed.get(), Dual);
  ASSERT_EQ(dual.Error(), "");
  for (const TEmulatedFtdi* device : {fPro.get(), &dual}) {
    ASSERT_EQ(chmod(NodePath(*device).c_str(), 0), 0) << device->Node();
  }
  const TWithoutFileOverride withoutOverride;
  ASSERT_TRUE(withoutOverride.Dropped());

  TD2XXAccess access;
  access.SetDriver(fDriver);
  std::vector<TDeviceInfo> devices = access.ListDevices();
  std::sort(devices.begin(), devices.end(), [](const TDeviceInfo& a, const TDeviceInfo& b) {
    return a.Description < b.Description;
  });
  EXPECT_EQ(devices, (std::vector<TDeviceInfo>{
                         {"", "", true}, {"", "", true}, {Uart.Product, Uart.Serial}}));

  // Neither by its description nor by its serial number, though both are what it would say.
  for (const auto& [name, flags] :
       {std::pair{Pro.Product, FT_OPEN_BY_DESCRIPTION},
        std::pair{Pro.Serial, FT_OPEN_BY_SERIAL_NUMBER}, std::pair{"", FT_OPEN_BY_DESCRIPTION}}) {
    FT_HANDLE handle = nullptr;
    EXPECT_NE(fDriver->FT_OpenEx(const_cast<char*>(name), flags, &handle), FT_OK) << name;
    EXPECT_EQ(handle, nullptr);
  }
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

// libftdi1 alone would hold a write to a chip that takes nothing for 5 s; each write and request
// is bounded to one "DMX Open" frame interval.
TEST_F(LibFtdiDriverTest, BoundsEachWriteToOneFrameInterval) {
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  EXPECT_GT(LibFtdiWriteTimeoutMs(fHandle), 0);
  EXPECT_LE(LibFtdiWriteTimeoutMs(fHandle), 50);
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
  ASSERT_TRUE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  fUart->Forget();
  access.SetLineSettings(FT_STOP_BITS_2);
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendOpenDMXFrame(frame);
  access.CloseUSBOutput();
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
  ASSERT_TRUE(access.Open(Pro.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendProFrame(frame);
  access.CloseUSBOutput();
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

struct TChannelCase {
  std::string Name;
  const TFtdiIdentity* Chip;
  std::vector<TDeviceInfo> Rows;  // the chip's rows as listed, channel A first
  const char* Text;               // what the channel is opened by
  FT_DWORD Flags;
  int Channel;  // 0 is A
};

const std::vector<TDeviceInfo> DualRows{{"Dual RS232-HS A", "FT4ZQ1XA"},
                                        {"Dual RS232-HS B", "FT4ZQ1XB"}};
const std::vector<TDeviceInfo> QuadRows{{"Quad RS232-HS A", "FT5QD7ZA"},
                                        {"Quad RS232-HS B", "FT5QD7ZB"},
                                        {"Quad RS232-HS C", "FT5QD7ZC"},
                                        {"Quad RS232-HS D", "FT5QD7ZD"}};
const std::vector<TDeviceInfo> LongRows{{LongDescriptionA, "FT4ZQ1X1234567A"},
                                        {LongDescriptionB, "FT4ZQ1X1234567B"}};

class LibFtdiDriverChannelTest : public LibFtdiDriverTest,
                                 public ::testing::WithParamInterface<TChannelCase> {};

TEST_P(LibFtdiDriverChannelTest, ListsEveryChannelAndStreamsOnTheChosenOneOnly) {
  const TChannelCase& c = GetParam();
  TEmulatedFtdi chip(fTestbed.get(), *c.Chip);
  ASSERT_EQ(chip.Error(), "");
  TD2XXAccess access;
  access.SetDriver(fDriver);
  const std::vector<TDeviceInfo> devices = access.ListDevices();
  const auto first = std::find(devices.begin(), devices.end(), c.Rows.front());
  ASSERT_NE(first, devices.end()) << ::testing::PrintToString(devices);
  ASSERT_LE(c.Rows.size(), static_cast<std::size_t>(devices.end() - first));
  EXPECT_EQ(std::vector<TDeviceInfo>(first, first + static_cast<long>(c.Rows.size())), c.Rows);
  EXPECT_EQ(devices.size(), 2 + c.Rows.size());

  chip.Forget();
  ASSERT_TRUE(access.Open(c.Text, c.Flags, TD2XXAccess::TWireForm::OpenDMX));
  ASSERT_TRUE(access.SetLineSettings(FT_STOP_BITS_2));
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendOpenDMXFrame(frame);
  access.CloseUSBOutput();

  for (int channel = 0; channel < c.Chip->Channels; ++channel) {
    SCOPED_TRACE(channel);
    const bool chosen = channel == c.Channel;
    EXPECT_EQ(chip.Saw(DetachAndClaimOf(channel)), chosen);
    EXPECT_EQ(chip.Saw(ReattachOf(channel)), chosen);
    EXPECT_EQ(chip.BulkOut(channel), chosen ? TBytes(frame.begin(), frame.end()) : TBytes{});
  }
  // The line requests name the channel: wIndex 1 is A, 2 is B...
  const auto channelIndex = static_cast<std::uint16_t>(c.Channel + 1);
  for (const TControlRequest& r : chip.VendorRequests()) {
    EXPECT_EQ(r.Index & 0xff, channelIndex) << ::testing::PrintToString(r);
  }
  EXPECT_EQ(chip.VendorRequests().back(),
            (TControlRequest{VendorOut, SioSetData, 0x1008, channelIndex, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Chips, LibFtdiDriverChannelTest,
    ::testing::Values(TChannelCase{"DualABySerialNumber", &Dual, DualRows, "FT4ZQ1XA",
                                   FT_OPEN_BY_SERIAL_NUMBER, 0},
                      TChannelCase{"DualBBySerialNumber", &Dual, DualRows, "FT4ZQ1XB",
                                   FT_OPEN_BY_SERIAL_NUMBER, 1},
                      TChannelCase{"DualBByDescription", &Dual, DualRows, "Dual RS232-HS B",
                                   FT_OPEN_BY_DESCRIPTION, 1},
                      TChannelCase{"QuadCBySerialNumber", &Quad, QuadRows, "FT5QD7ZC",
                                   FT_OPEN_BY_SERIAL_NUMBER, 2},
                      TChannelCase{"QuadDByDescription", &Quad, QuadRows, "Quad RS232-HS D",
                                   FT_OPEN_BY_DESCRIPTION, 3},
                      TChannelCase{"LongNamesBBySerialNumber", &LongNames, LongRows,
                                   "FT4ZQ1X1234567B", FT_OPEN_BY_SERIAL_NUMBER, 1}),
    TCaseName());

// A string with a zero character in it ends there, as a text ends in the listing's buffer: each
// channel of the chip keeps a name of its own, and the name listed opens its channel.
TEST_F(LibFtdiDriverTest, AStringEndsAtAZeroCharacterInIt) {
  TEmulatedFtdi chip(fTestbed.get(), Dual);
  ASSERT_EQ(chip.Error(), "");
  // The serial number "FT4Z", a zero character, then "Q1X".
  chip.SendString(3, {18, 3, 'F', 0, 'T', 0, '4', 0, 'Z', 0, 0, 0, 'Q', 0, '1', 0, 'X', 0});
  TD2XXAccess access;
  access.SetDriver(fDriver);
  const std::vector<TDeviceInfo> devices = access.ListDevices();
  const std::vector<TDeviceInfo> rows{{"Dual RS232-HS A", "FT4ZA"}, {"Dual RS232-HS B", "FT4ZB"}};
  const auto first = std::find(devices.begin(), devices.end(), rows.front());
  ASSERT_NE(first, devices.end()) << ::testing::PrintToString(devices);
  ASSERT_GE(devices.end() - first, 2);
  EXPECT_EQ(std::vector<TDeviceInfo>(first, first + 2), rows);

  chip.Forget();
  ASSERT_TRUE(access.Open("FT4ZB", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_FALSE(chip.Saw(DetachAndClaimOf(0)));
  EXPECT_TRUE(chip.Saw(DetachAndClaimOf(1)));
  access.CloseUSBOutput();
}

TEST_F(LibFtdiDriverTest, ReadsEachChipOnceToListAndOnlyChipsThatCanMatchToOpen) {
  TD2XXAccess access;
  access.SetDriver(fDriver);
  fUart->Forget();
  fPro->Forget();
  ASSERT_EQ(access.ListDevices().size(), 2u);
  EXPECT_EQ(fUart->Opens(), 1);
  EXPECT_EQ(fPro->Opens(), 1);

  // A dongle that is away: the chips listed are known not to be it.
  fUart->Forget();
  fPro->Forget();
  EXPECT_FALSE(access.Open("GONE0001", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_FALSE(access.Open("Gone Widget", FT_OPEN_BY_DESCRIPTION, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_EQ(fUart->Opens(), 0);
  EXPECT_EQ(fPro->Opens(), 0);

  // A chip plugged in after the listing is read and opened by its name; the others are not.
  TEmulatedFtdi late(fTestbed.get(), Late);
  ASSERT_EQ(late.Error(), "");
  ASSERT_TRUE(access.Open(Late.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_TRUE(late.Saw(DetachAndClaim));
  EXPECT_EQ(fUart->Opens(), 0);
  EXPECT_EQ(fPro->Opens(), 0);
  access.CloseUSBOutput();

  // A chip whose names could not be read once is read again at the next attempt.
  TEmulatedFtdi later(fTestbed.get(), Later);
  ASSERT_EQ(later.Error(), "");
  later.AnswerStrings(TAnswer::Stall);
  EXPECT_FALSE(
      access.Open(Later.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  later.AnswerStrings(TAnswer::AtOnce);
  ASSERT_TRUE(access.Open(Later.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_TRUE(later.Saw(DetachAndClaim));
  access.CloseUSBOutput();

  // A description two chips share: the first that is not known to differ is opened.
  ASSERT_TRUE(access.Open(Uart.Product, FT_OPEN_BY_DESCRIPTION, TD2XXAccess::TWireForm::OpenDMX));
  EXPECT_EQ(fPro->Opens(), 0);
  access.CloseUSBOutput();
}

TEST_F(LibFtdiDriverTest, AStalledWriteFailsTheFrameAndTheNextFrameReopens) {
  TD2XXAccess access;
  access.SetDriver(fDriver);
  ASSERT_TRUE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  access.SetLineSettings(FT_STOP_BITS_2);
  const std::array<std::uint8_t, 513> frame = TestFrame();
  fUart->StallWrites(true);
  access.SendOpenDMXFrame(frame);
  fUart->StallWrites(false);
  // The write was given up on: libusb discarded it.
  EXPECT_TRUE(fUart->Saw(TIoctl{USBDEVFS_DISCARDURB}));
  EXPECT_TRUE(fUart->BulkOut().empty());

  fUart->Forget();
  access.SendOpenDMXFrame(frame);
  const std::vector<TIoctl> ioctls = fUart->Ioctls();
  const auto reattach = std::find(ioctls.begin(), ioctls.end(), Reattach);
  ASSERT_NE(reattach, ioctls.end());
  EXPECT_NE(std::find(reattach, ioctls.end(), DetachAndClaim), ioctls.end());
  EXPECT_EQ(fUart->BulkOut(), TBytes(frame.begin(), frame.end()));
  access.CloseUSBOutput();
}

// The open's own requests (reset, baud rate) are bounded like the writes, so the bound is set
// before the open sends them: a chip that answers them late, or not at all, fails the open
// instead of holding it (libftdi1's own bound is 5 s). The channel that the failed open took is
// not given back at once, which would have the kernel's serial driver question the chip with
// timeouts of its own: it goes back when a listing finds that the chip answers.
TEST_F(LibFtdiDriverTest, AnOpenWhoseRequestsGoUnansweredOwesTheChannelUntilTheChipAnswers) {
  for (const TAnswer answer : {TAnswer::Late, TAnswer::Never, TAnswer::Stall}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // The chips' names known first, then the program's own time for the open.
    LibFtdiSetAttemptTime(std::chrono::seconds(2));
    FT_DWORD count = 0;
    ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
    fUart->Forget();
    fUart->AnswerVendorRequests(answer);
    FT_HANDLE handle = nullptr;
    EXPECT_NE(fDriver->FT_OpenEx(const_cast<char*>(Uart.Serial), FT_OPEN_BY_SERIAL_NUMBER, &handle),
              FT_OK);
    EXPECT_EQ(handle, nullptr);
    if (handle) fDriver->FT_Close(handle);
    EXPECT_TRUE(fUart->Saw(DetachAndClaim));
    EXPECT_FALSE(fUart->Saw(Reattach)) << "given back while the chip may be silent";
    if (answer != TAnswer::Stall) {
      EXPECT_GE(fUart->DiscardedControlRequests(), 1);
    }
    fUart->AnswerVendorRequests(TAnswer::AtOnce);
    LibFtdiSetAttemptTime(std::chrono::seconds(2));
    ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_TRUE(fUart->Saw(Reattach)) << "the channel stays taken from the kernel's driver";
  }
  ASSERT_NO_FATAL_FAILURE(OpenUart());
}

// A channel other than A, failed at its open, is the one owed and given back.
TEST_F(LibFtdiDriverTest, TheChannelGivenBackIsTheOneTheFailedOpenTook) {
  TEmulatedFtdi dual(fTestbed.get(), Dual);
  ASSERT_EQ(dual.Error(), "");
  FT_DWORD count = 0;
  ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
  dual.Forget();
  dual.AnswerVendorRequests(TAnswer::Never);
  FT_HANDLE handle = nullptr;
  EXPECT_NE(fDriver->FT_OpenEx(const_cast<char*>("FT4ZQ1XB"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
            FT_OK);
  EXPECT_TRUE(dual.Saw(DetachAndClaimOf(1)));
  dual.AnswerVendorRequests(TAnswer::AtOnce);
  LibFtdiSetAttemptTime(std::chrono::seconds(2));
  ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_TRUE(dual.Saw(ReattachOf(1)));
  EXPECT_FALSE(dual.Saw(ReattachOf(0)));
}

// A dongle that stops answering while it streams: the frame ends at its first refused request,
// the close releases it without giving the channel back, and the reopens read it without
// opening it; no step gives it back while it is silent. Once it answers, the next listing gives
// it back, once.
TEST_F(LibFtdiDriverTest, ADongleThatHangsWhileOpenGivesItsChannelBackOnceItAnswers) {
  const auto reattaches = [&] {
    const std::vector<TIoctl> ioctls = fUart->Ioctls();
    return std::count(ioctls.begin(), ioctls.end(), Reattach);
  };
  TD2XXAccess access;
  access.SetDriver(fDriver);
  ASSERT_TRUE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  ASSERT_TRUE(access.SetLineSettings(FT_STOP_BITS_2));
  const std::array<std::uint8_t, 513> frame = TestFrame();
  access.SendOpenDMXFrame(frame);
  LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
  fUart->Silence();
  fUart->Forget();
  access.SendOpenDMXFrame(frame);  // the break goes unanswered: the frame ends there
  EXPECT_EQ(fUart->DiscardedControlRequests(), 1);
  EXPECT_TRUE(fUart->BulkOut().empty());
  for (int tick = 0; tick < 3; ++tick) access.SendOpenDMXFrame(frame);  // close, reopen attempts
  access.CloseUSBOutput();
  EXPECT_EQ(reattaches(), 0);
  EXPECT_FALSE(fUart->Saw(DetachAndClaim)) << "opened again while silent";

  fUart->AnswerStrings(TAnswer::AtOnce);
  fUart->AnswerVendorRequests(TAnswer::AtOnce);
  LibFtdiSetAttemptTime(std::chrono::seconds(2));
  access.ListDevices();
  EXPECT_EQ(reattaches(), 1);
  access.ListDevices();
  EXPECT_EQ(reattaches(), 1);
}

struct TSilentCloseCase {
  std::string Name;
  // What the handle was refused since the chip stopped answering; none when nothing was asked.
  std::function<FT_STATUS(const TD2XXDriver&, FT_HANDLE)> Refused;
  // What the close asks the chip then.
  int RequestsAtClose;
};

void PrintTo(const TSilentCloseCase& c, std::ostream* os) {
  *os << c.Name;
}

class LibFtdiDriverSilentCloseTest : public LibFtdiDriverTest,
                                     public ::testing::WithParamInterface<TSilentCloseCase> {};

// A dongle that stops answering while its handle is open. A request it refused marks it, the
// baud rate like any other: the close asks it nothing more. With none refused, the close asks it
// one request, bounded like the others (libftdi1's own bound is 5 s). Either way the close keeps
// the channel from the kernel's serial driver, which would question the silent chip for seconds,
// and the channel goes back once a listing finds that the chip answers.
TEST_P(LibFtdiDriverSilentCloseTest, AsksAtMostOneBoundedRequestAndOwesTheChannelUntilItAnswers) {
  const TSilentCloseCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  fUart->Silence();
  fUart->StallWrites(true);
  if (c.Refused) {
    EXPECT_NE(c.Refused(*fDriver, fHandle), FT_OK);
  }
  const int discarded = fUart->DiscardedControlRequests();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fDriver->FT_Close(std::exchange(fHandle, nullptr)), FT_OK);
  // The close's one request is given up after 50 ms: far below the 2 s of a channel given back,
  // or the 5 s of a request left to libftdi1's bound, also on a busy machine.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  EXPECT_EQ(fUart->DiscardedControlRequests() - discarded, c.RequestsAtClose);
  EXPECT_FALSE(fUart->Saw(Reattach)) << "given back while the chip is silent";

  fUart->AnswerStrings(TAnswer::AtOnce);
  fUart->AnswerVendorRequests(TAnswer::AtOnce);
  fUart->StallWrites(false);
  FT_DWORD count = 0;
  ASSERT_EQ(fDriver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_TRUE(fUart->Saw(Reattach)) << "the channel stays taken from the kernel's driver";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LibFtdiDriverSilentCloseTest,
    ::testing::Values(TSilentCloseCase{"NothingAsked", nullptr, 1},
                      TSilentCloseCase{"BaudRateRefused",
                                       [](const TD2XXDriver& driver, FT_HANDLE handle) {
                                         return driver.FT_SetBaudRate(handle, 250000);
                                       },
                                       0},
                      TSilentCloseCase{"LineRefused",
                                       [](const TD2XXDriver& driver, FT_HANDLE handle) {
                                         return driver.FT_SetDataCharacteristics(handle, 8, 2, 0);
                                       },
                                       0},
                      TSilentCloseCase{"BreakRefused",
                                       [](const TD2XXDriver& driver, FT_HANDLE handle) {
                                         return driver.FT_SetBreakOn(handle);
                                       },
                                       0},
                      TSilentCloseCase{"WriteRefused",
                                       [](const TD2XXDriver& driver, FT_HANDLE handle) {
                                         std::array<std::uint8_t, 513> frame = TestFrame();
                                         FT_DWORD written = 0;
                                         return driver.FT_Write(handle, frame.data(), frame.size(),
                                                                &written);
                                       },
                                       0}),
    TCaseName());

// When the program ends, after the window's last close, the channels still owed go back to the
// chips that answer by then, once; a chip still silent keeps its channel and holds the end about
// one attempt's time (a channel given back to it would hold it for seconds), and a chip that owes
// nothing is not read.
TEST_F(LibFtdiDriverTest, TheProgramsEndGivesBackWhatTheChipsThatAnswerOwe) {
  const auto reattaches = [&] {
    const std::vector<TIoctl> ioctls = fUart->Ioctls();
    return std::count(ioctls.begin(), ioctls.end(), Reattach);
  };
  const auto programEnds = [] { const TD2XXDriverEnd end; };
  TEmulatedFtdi dual(fTestbed.get(), Dual);
  ASSERT_EQ(dual.Error(), "");
  // Two dongles stream, then stop answering: their frames fail, their closes owe the channels.
  TD2XXAccess uart;
  TD2XXAccess dualB;
  for (auto [access, serial] : {std::pair{&uart, Uart.Serial}, std::pair{&dualB, "FT4ZQ1XB"}}) {
    access->SetDriver(fDriver);
    ASSERT_TRUE(access->Open(serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
    ASSERT_TRUE(access->SetLineSettings(FT_STOP_BITS_2));
  }
  fUart->Silence();
  dual.Silence();
  const std::array<std::uint8_t, 513> frame = TestFrame();
  for (TD2XXAccess* access : {&uart, &dualB}) {
    access->SendOpenDMXFrame(frame);
    access->CloseUSBOutput();
  }
  ASSERT_EQ(reattaches(), 0);
  ASSERT_FALSE(dual.Saw(ReattachOf(1)));

  // The first answers again before the program ends; the other does not.
  fUart->AnswerStrings(TAnswer::AtOnce);
  fUart->AnswerVendorRequests(TAnswer::AtOnce);
  fPro->Forget();
  dual.Forget();
  // Ample for the chip that answers on a busy machine; the silent chip's request is given up by
  // its end, give or take a loaded machine's wake-up.
  constexpr std::chrono::milliseconds AttemptTime{600};
  constexpr std::chrono::milliseconds WakeUp{200};
  LibFtdiSetAttemptTime(AttemptTime);
  const auto start = std::chrono::steady_clock::now();
  programEnds();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
  EXPECT_EQ(reattaches(), 1);
  EXPECT_FALSE(dual.Saw(ReattachOf(1))) << "given back while the chip is silent";
  EXPECT_LE(dual.DiscardedControlRequests(), 1);
  for (const auto at : dual.ControlDiscardTimes()) EXPECT_LE(at - start, AttemptTime + WakeUp);
  EXPECT_EQ(fPro->Opens(), 0);
  programEnds();
  EXPECT_EQ(reattaches(), 1) << "after a second end";
}

// A chip that stopped answering, wherever it stands on the bus: each listing and each open
// attempt asks it one request at most, and gives that up by the end of the attempt's time
// however long a busy machine makes the calls' other steps; it leaves the others their time, so
// the listing shows them and the dongle is found, and a dongle whose names are known opens
// without a word to it. (What a call takes at the program's 50 ms is the benchmark's figure.)
TEST_F(LibFtdiDriverTest, ASilentChipHoldsNoCallLongAndHidesNoOtherChip) {
  // A third of it for each chip at the least, ample for a chip that answers on a busy machine.
  // The silent chip's request must be given up by its end, give or take the wake-up of a loaded
  // machine: well before a request bounded by libusb's own 1 s, which would hold each call that
  // long.
  constexpr std::chrono::milliseconds AttemptTime{600};
  constexpr std::chrono::milliseconds WakeUp{200};
  LibFtdiSetAttemptTime(AttemptTime);
  TEmulatedFtdi silent(fTestbed.get(), Silent);
  ASSERT_EQ(silent.Error(), "");
  silent.Silence();
  const auto heldBriefly = [&](const auto& call) {
    const std::size_t before = silent.ControlDiscardTimes().size();
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto discards = silent.ControlDiscardTimes();
    EXPECT_LE(discards.size() - before, 1u) << "the silent chip asked again";
    for (auto at = discards.begin() + static_cast<long>(before); at != discards.end(); ++at) {
      EXPECT_LE(*at - start, AttemptTime + WakeUp)
          << "given up after " << std::chrono::duration<double>(*at - start).count() << " s";
    }
  };
  TD2XXAccess access;
  access.SetDriver(fDriver);
  std::vector<TDeviceInfo> devices;
  heldBriefly([&] { devices = access.ListDevices(); });
  EXPECT_EQ(silent.DiscardedControlRequests(), 1);
  for (const TFtdiIdentity* id : {&Uart, &Pro}) {
    EXPECT_EQ(std::count(devices.begin(), devices.end(), TDeviceInfo{id->Product, id->Serial}), 1)
        << ::testing::PrintToString(devices);
  }

  // The window opens the dongle again on every tick; a chip plugged in meanwhile is unknown.
  LibFtdiForgetChips();
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    heldBriefly([&] {
      EXPECT_FALSE(access.Open("GONE0001", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
    });
  }
  silent.Forget();
  heldBriefly([&] {
    EXPECT_TRUE(access.Open(Pro.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
  });
  EXPECT_EQ(silent.Opens(), 0);
  access.CloseUSBOutput();
}

// The user's own dongle stops answering while it stays on the bus. The first reopen opens it, as
// its names are known, fails, and keeps its channel; from then on each attempt only reads it
// within the time (no open, no channel given back, whose kernel driver would ask the chip
// again) until it answers: then its channel goes back, and it opens.
TEST_F(LibFtdiDriverTest, ADongleThatStoppedAnsweringIsReadNotOpenedUntilItAnswersAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenUart());
  ASSERT_EQ(fDriver->FT_Close(std::exchange(fHandle, nullptr)), FT_OK);
  LibFtdiSetAttemptTime(std::chrono::milliseconds(150));
  fUart->Silence();
  const auto attempt = [&] {
    fUart->Forget();
    FT_HANDLE handle = nullptr;
    const FT_STATUS status =
        fDriver->FT_OpenEx(const_cast<char*>(Uart.Serial), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (status == FT_OK) fHandle = handle;
    return status;
  };
  EXPECT_NE(attempt(), FT_OK);
  EXPECT_TRUE(fUart->Saw(DetachAndClaim));
  EXPECT_FALSE(fUart->Saw(Reattach));
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_NE(attempt(), FT_OK);
    EXPECT_FALSE(fUart->Saw(DetachAndClaim)) << tick;
    EXPECT_FALSE(fUart->Saw(Reattach)) << tick;
    EXPECT_GE(fUart->DiscardedControlRequests(), 1) << tick;
  }
  fUart->AnswerStrings(TAnswer::AtOnce);
  fUart->AnswerVendorRequests(TAnswer::AtOnce);
  LibFtdiSetAttemptTime(std::chrono::seconds(2));
  EXPECT_EQ(attempt(), FT_OK);
  const std::vector<TIoctl> ioctls = fUart->Ioctls();
  const auto reattach = std::find(ioctls.begin(), ioctls.end(), Reattach);
  ASSERT_NE(reattach, ioctls.end());
  EXPECT_NE(std::find(reattach, ioctls.end(), DetachAndClaim), ioctls.end());
}

// A chip that does not answer is listed once, whatever its channels, as one that does not
// answer (no names: nothing can open it); once it answers, its channels are listed as usual.
TEST_F(LibFtdiDriverTest, AChipThatDoesNotAnswerIsOneRowWithoutNamesUntilItAnswers) {
  TEmulatedFtdi dual(fTestbed.get(), Dual);
  ASSERT_EQ(dual.Error(), "");
  dual.Silence();
  TD2XXAccess access;
  access.SetDriver(fDriver);
  std::vector<TDeviceInfo> devices = access.ListDevices();
  const TDeviceInfo notAnswering{{}, {}, false, true};
  EXPECT_EQ(std::count(devices.begin(), devices.end(), notAnswering), 1);
  EXPECT_EQ(devices.size(), 3u);
  EXPECT_FALSE(access.Open("", FT_OPEN_BY_DESCRIPTION, TD2XXAccess::TWireForm::OpenDMX));
  dual.AnswerStrings(TAnswer::AtOnce);
  dual.AnswerVendorRequests(TAnswer::AtOnce);
  devices = access.ListDevices();
  EXPECT_EQ(std::count(devices.begin(), devices.end(), notAnswering), 0);
  EXPECT_NE(std::find(devices.begin(), devices.end(), DualRows[1]), devices.end());
  EXPECT_EQ(devices.size(), 4u);
}

// Chips that failed a reading are read after the others: a dongle plugged in next to four
// silent chips opens at the first attempt at the program's own 50 ms, which the silent chips
// would spend on their own. And a dongle whose names are known opens without a word to them.
TEST_F(LibFtdiDriverTest, ChipsThatFailedAreReadLastAndAKnownDongleAsksThemNothing) {
  constexpr TFtdiIdentity Silents[] = {
      {"1-3", 14, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILNT1"},
      {"1-4", 15, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILNT2"},
      {"1-5", 16, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILNT3"},
      {"1-6", 17, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILNT4"},
  };
  constexpr TFtdiIdentity Dongle{"1-7",     18, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART",
                                 "A6DONGLE"};
  std::vector<std::unique_ptr<TEmulatedFtdi>> silents;
  for (const TFtdiIdentity& id : Silents) {
    silents.push_back(std::make_unique<TEmulatedFtdi>(fTestbed.get(), id));
    ASSERT_EQ(silents.back()->Error(), "");
    silents.back()->Silence();
  }
  TD2XXAccess access;
  access.SetDriver(fDriver);
  // A listing with time for every chip: each silent one fails its reading.
  access.ListDevices();
  for (const auto& silent : silents) ASSERT_EQ(silent->DiscardedControlRequests(), 1);

  TEmulatedFtdi dongle(fTestbed.get(), Dongle);
  ASSERT_EQ(dongle.Error(), "");
  LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
  // A busy machine may make even the dongle late for its share once.
  int attempts = 0;
  while (attempts < 3 &&
         !access.Open(Dongle.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX)) {
    ++attempts;
  }
  ASSERT_LT(attempts, 3) << "the silent chips took every attempt's time";
  access.CloseUSBOutput();

  for (auto& silent : silents) silent->Forget();
  ASSERT_TRUE(
      access.Open(Dongle.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  for (auto& silent : silents) {
    EXPECT_EQ(silent->Opens(), 0) << silent->Identity().Serial;
    EXPECT_TRUE(silent->ControlRequests().empty()) << silent->Identity().Serial;
  }
  access.CloseUSBOutput();
}

// A chip whose node the user may not open at one attempt (plugged in before its rights are
// set) is read again at the next: once the rights are there, the dongle opens.
TEST_F(LibFtdiDriverTest, AChipWithoutRightsAtOneAttemptOpensOnceItHasThem) {
  const std::string node = NodePath(*fUart);
  ASSERT_EQ(chmod(node.c_str(), 0), 0) << node;
  const TWithoutFileOverride withoutOverride;
  ASSERT_TRUE(withoutOverride.Dropped());
  TD2XXAccess access;
  access.SetDriver(fDriver);
  EXPECT_FALSE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  ASSERT_EQ(chmod(node.c_str(), 0666), 0) << node;
  EXPECT_TRUE(access.Open(Uart.Serial, FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  access.CloseUSBOutput();
}

}  // namespace
