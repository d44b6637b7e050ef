// SPDX-License-Identifier: MIT
// The real loader finding a driver library by its standard name. CTest runs this program once
// per suite, offering the complete fake library, the fake that lacks FT_Close, or no library at
// all: on Linux through LD_LIBRARY_PATH; on Windows in the system folder of the test's wine
// prefix or beside the program, and as a stray copy in the current folder and on PATH.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/support/fake_d2xx.h"
#include "tests/support/rdm_port_loop.h"
#include "usb/d2xx_access.h"
#include "usb/d2xx_loader.h"
#include "usb/pro_widget_rdm.h"
#ifndef _WIN32
#include "usb/libftdi_driver.h"
#endif

namespace {

using TCalls = std::vector<std::string>;

// What the search path holds, seen without the loader: the test's premise.
#ifdef _WIN32
constexpr const char* NotOnTheSearchPath =
    "no ftd2xx.dll in the system folder or beside the test program";
using TLibrary = HMODULE;
std::wstring InFolder(UINT (*folder)(wchar_t*, UINT)) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(folder(path.data(), MAX_PATH));
  return path + L"\\ftd2xx.dll";
}
UINT ProgramFolder(wchar_t* path, UINT size) {
  const DWORD length = GetModuleFileNameW(nullptr, path, size);
  std::wstring_view name(path, length);
  return static_cast<UINT>(name.substr(0, name.rfind(L'\\')).size());
}
// The places the driver goes, each by its full path: the vendor's installer puts it into the
// system folder; a program may carry its own copy beside it.
TLibrary FoundByTheSearch() {
  if (const TLibrary library = LoadLibraryW(InFolder(GetSystemDirectoryW).c_str())) return library;
  return LoadLibraryW(InFolder(ProgramFolder).c_str());
}
bool Exports(TLibrary library, const char* name) {
  return GetProcAddress(library, name) != nullptr;
}
void Release(TLibrary library) {
  FreeLibrary(library);
}
// Windows has no libftdi1: without the vendor's library there is no driver.
const TD2XXDriver* Fallback() {
  return nullptr;
}
#else
constexpr const char* NotOnTheSearchPath = "no libftd2xx.so on LD_LIBRARY_PATH";
using TLibrary = void*;
TLibrary FoundByTheSearch() {
  return dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL);
}
bool Exports(TLibrary library, const char* name) {
  return dlsym(library, name) != nullptr;
}
void Release(TLibrary library) {
  dlclose(library);
}
const TD2XXDriver* Fallback() {
  const TD2XXDriver* libftdi = LibFtdiDriver();
  EXPECT_NE(libftdi, nullptr);
  return libftdi;
}
#endif

TEST(LoaderWithFakeLibrary, LoadsItAndEveryCallReachesIt) {
  const TLibrary library = FoundByTheSearch();
  ASSERT_NE(library, nullptr) << NotOnTheSearchPath;
  Release(library);

  const TFakeD2XXFiles files;
  files.Attach({{"FT232R USB UART", "A6008isP"}, {"DMX USB PRO", "EN055555"}});
  const TD2XXDriver* driver = FindD2XXDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(driver, Fallback());

  TD2XXAccess access;
  access.SetDriver(driver);
  const std::vector<TDeviceInfo> devices = access.ListDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].Description, "DMX USB PRO");
  EXPECT_EQ(devices[1].SerialNumber, "EN055555");
  ASSERT_TRUE(access.Open("EN055555", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
  access.SetLineSettings(FT_STOP_BITS_15);
  std::array<std::uint8_t, 513> frame{};
  frame[1] = 7;
  access.SendProFrame(frame);
  access.CloseUSBOutput();
  EXPECT_EQ(files.Calls(), (TCalls{
                               "FT_ListDevices(count)",
                               "FT_ListDevices(0, description)",
                               "FT_ListDevices(0, serial number)",
                               "FT_ListDevices(1, description)",
                               "FT_ListDevices(1, serial number)",
                               "FT_OpenEx(\"EN055555\", 1) -> h1",
                               "FT_SetBaudRate(h1, 250000)",
                               "FT_SetDataCharacteristics(h1, 8, 1, 0)",
                               "FT_Write(h1, 4: 7E 06 01 02)",
                               "FT_Write(h1, 513: 00 07 00*511)",
                               "FT_Write(h1, 1: E7)",
                               "FT_Write(h1, 4: 7E 05 00 00)",
                               "FT_Write(h1, 1: E7)",
                               "FT_Close(h1)",
                           }));
}

// RDM through the loaded library, to the tests' widget and devices behind the fake's device:
// discovery, a device's label, a SET and the GET that reads it back, while frames go on.
TEST(LoaderWithFakeLibrary, RdmReachesTheDevicesBehindTheWidget) {
  const TFakeD2XXFiles files;
  files.Attach({{"DMX USB PRO", "EN055555"}});
  TFakeProWidget widget;
  widget.Line.Devices = {TRdmResponder(0x4A41, 0x00000102), TRdmResponder(0x4A41, 0x00000103),
                         TRdmResponder(0x7FF0, 0x0000BEEF)};
  widget.Line.Devices[2].DeviceLabel = "Stage left";
  widget.Line.Devices[2].StartAddress = 33;
  files.SetWidget(widget);
  const TD2XXDriver* driver = FindD2XXDriver();
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(driver, Fallback());

  TD2XXAccess access;
  access.SetDriver(driver);
  ASSERT_TRUE(access.Open("EN055555", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro));
  ASSERT_TRUE(access.SetLineSettings(FT_STOP_BITS_15));
  std::array<std::uint8_t, 513> frame{};
  access.SendProFrame(frame);
  TProWidgetRdmPort port(access);
  constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
  TRdmPortLoop loop(port, Controller);
  int polls = 0;
  loop.EachPoll = [&] {
    if (++polls % 20 == 0) access.SendProFrame(frame);
  };
  std::vector<TRdmUid> found = loop.Discover().Found();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<TRdmUid>{{0x4A41, 0x102}, {0x4A41, 0x103}, {0x7FF0, 0xBEEF}}));
  const TRdmUid stageLeft = {0x7FF0, 0xBEEF};
  const TRdmOutcome label = loop.Run({stageLeft, TRdmCommandClass::Get, RdmPidDeviceLabel, {}, 0});
  ASSERT_EQ(label.Kind, TRdmOutcomeKind::Data) << label.Text;
  EXPECT_EQ(ParseRdmLabel(label.Data), "Stage left");
  const TRdmOutcome before =
      loop.Run({stageLeft, TRdmCommandClass::Get, RdmPidDmxStartAddress, {}, 0});
  EXPECT_EQ(ParseRdmStartAddress(before.Data), 33);
  const TRdmOutcome set = loop.Run(
      {stageLeft, TRdmCommandClass::Set, RdmPidDmxStartAddress, RdmStartAddressData(401), 0});
  EXPECT_EQ(set.Kind, TRdmOutcomeKind::Data) << set.Text;
  const TRdmOutcome after =
      loop.Run({stageLeft, TRdmCommandClass::Get, RdmPidDmxStartAddress, {}, 0});
  EXPECT_EQ(ParseRdmStartAddress(after.Data), 401);
  access.CloseUSBOutput();

  const TCalls calls = files.Calls();
  ASSERT_GE(calls.size(), 12u);
  // The open and the first frame, then the port's first use: the widget's parameters asked, and
  // the un-mute as label 7.
  EXPECT_EQ(TCalls(calls.begin() + 3, calls.begin() + 12),
            (TCalls{"FT_Write(h1, 4: 7E 06 01 02)", "FT_Write(h1, 513: 00*513)",
                    "FT_Write(h1, 1: E7)", "FT_Write(h1, 4: 7E 03 02 00)", "FT_Write(h1, 2: 00 00)",
                    "FT_Write(h1, 1: E7)", "FT_Write(h1, 4: 7E 07 1A 00)",
                    "FT_Write(h1, 26: CC 01 18 FF*6 7F F0 12 34 56 78 00 01 00 00 00 10 00 03 00 "
                    "09 76)",
                    "FT_Write(h1, 1: E7)"}));
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with("FT_Read(h1, ");
  }));
  EXPECT_EQ(calls.back(), "FT_Close(h1)");
}

TEST(LoaderWithIncompleteLibrary, CountsALibraryMissingOneCallAsAbsent) {
  const TLibrary library = FoundByTheSearch();
  ASSERT_NE(library, nullptr) << NotOnTheSearchPath;
  EXPECT_TRUE(Exports(library, "FT_Write"));
  EXPECT_FALSE(Exports(library, "FT_Close"));
  Release(library);

  EXPECT_EQ(LoadD2XXLibrary(), nullptr);
  EXPECT_EQ(FindD2XXDriver(), Fallback());
}

// On Linux and macOS the driver falls back to libftdi1; on Windows there is none.
TEST(LoaderWithoutLibrary, FallsBackToLibFtdi) {
  ASSERT_EQ(FoundByTheSearch(), nullptr) << "a D2XX library is installed on this machine";
  EXPECT_EQ(LoadD2XXLibrary(), nullptr);
  EXPECT_EQ(FindD2XXDriver(), Fallback());
}

#ifdef _WIN32
// A stray ftd2xx.dll in the current folder or on PATH (CTest puts the fake in both) is what the
// ordinary search would load; the loader must not run it.
TEST(LoaderWithStrayLibrary, NeverTakesItFromTheCurrentFolderOrThePath) {
  ASSERT_EQ(FoundByTheSearch(), nullptr) << "a D2XX library is in the system or program folder";
  const TLibrary stray = LoadLibraryW(L"ftd2xx.dll");
  ASSERT_NE(stray, nullptr) << "no stray ftd2xx.dll in the current folder or on PATH";
  EXPECT_TRUE(Exports(stray, "FT_Close"));
  Release(stray);

  EXPECT_EQ(LoadD2XXLibrary(), nullptr);
  EXPECT_EQ(FindD2XXDriver(), nullptr);
}
#endif

}  // namespace
