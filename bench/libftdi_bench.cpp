// SPDX-License-Identifier: MIT
// The libftdi1 back end's costs on chips emulated by umockdev (run it under umockdev-wrapper, as
// scripts/bench does): one listing of two chips; one failed attempt to open a dongle that is
// away while two other FTDI chips are attached (what every tick costs while a streaming dongle
// is unplugged); the same two with a third chip attached that has stopped answering, longest
// times included; how long a write to a chip that takes no more data holds its caller, the
// window's thread; a dongle that stops answering right after its open (the baud rate it refuses,
// the close, the program's end while it is silent and once it answers); and each step of a
// dongle that stops answering while it streams.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/emulated_ftdi.h"
#include "usb/d2xx_access.h"
#include "usb/d2xx_loader.h"
#include "usb/libftdi_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr TFtdiIdentity Uart{"1-1", 2, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A6008isP"};
constexpr TFtdiIdentity Pro{"1-2", 3, 0x6001, 0x0600, 1, "ENTTEC", "DMX USB PRO", "EN055555"};
constexpr TFtdiIdentity Silent{"1-3", 4, 0x6001, 0x0600, 1, "FTDI", "FT232R USB UART", "A9SILENT"};
constexpr int Attempts = 200;
// Each of these waits for a chip that does not answer.
constexpr int SilentAttempts = 20;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// One line of figures: the median, the 90th percentile and the longest of the times, and how
// often the chips were opened each time.
void PrintSpread(const char* what, std::vector<double> times, int opens) {
  std::sort(times.begin(), times.end());
  std::printf(
      "%s (%zu runs): median %.3f ms, p90 %.3f ms, longest %.3f ms; chips opened %.1f times a "
      "run\n",
      what, times.size(), times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
      static_cast<double>(opens) / static_cast<double>(times.size()));
}

// The times of `runs` listings through the access, as the window makes them.
std::vector<double> ListingTimes(const TD2XXDriver* driver, int runs) {
  TD2XXAccess access;
  access.SetDriver(driver);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    access.ListDevices();
    times.push_back(Milliseconds(Clock::now() - start));
  }
  return times;
}

// The times of `runs` failed attempts to open a dongle that is away; none when one opened.
std::vector<double> ReopenTimes(const TD2XXDriver* driver, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    FT_HANDLE handle = nullptr;
    char name[] = "GONE0001";
    const Clock::time_point start = Clock::now();
    const FT_STATUS status = driver->FT_OpenEx(name, FT_OPEN_BY_SERIAL_NUMBER, &handle);
    times.push_back(Milliseconds(Clock::now() - start));
    if (status == FT_OK) {
      std::printf("a device that is away opened\n");
      driver->FT_Close(handle);
      return {};
    }
  }
  return times;
}

double TimeOf(const auto& action) {
  const Clock::time_point start = Clock::now();
  action();
  return Milliseconds(Clock::now() - start);
}

// A dongle that stops answering right after its open, as the window meets it when it sets the
// line: the baud rate it refuses, then the close, which asks it nothing more and keeps its
// channel; then the program's end while the chip is silent (it keeps the channel) and once it
// answers again (the channel goes back to the kernel's serial driver).
bool TimeSilenceAfterOpen(const TD2XXDriver* driver, TEmulatedFtdi& chip, std::string serial) {
  // The open alone with time to spare, so that a busy machine cannot fail it; the steps timed
  // have the program's own.
  FT_HANDLE handle = nullptr;
  LibFtdiSetAttemptTime(std::chrono::seconds(2));
  const FT_STATUS opened = driver->FT_OpenEx(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
  LibFtdiSetAttemptTime(std::chrono::milliseconds(50));
  if (opened != FT_OK) {
    std::printf("cannot open %s\n", serial.c_str());
    return false;
  }
  chip.Silence();
  FT_STATUS baudRate = FT_OK;
  const double baudRateMs = TimeOf([&] { baudRate = driver->FT_SetBaudRate(handle, 250000); });
  const double closeMs = TimeOf([&] { driver->FT_Close(handle); });
  const auto givenBack = [&] { return chip.Saw(TIoctl{USBDEVFS_IOCTL, USBDEVFS_CONNECT, 0}); };
  chip.Forget();
  const double silentEndMs = TimeOf([] { const TD2XXDriverEnd end; });
  const bool keptWhileSilent = !givenBack();
  chip.AnswerStrings(TAnswer::AtOnce);
  chip.AnswerVendorRequests(TAnswer::AtOnce);
  const double answeringEndMs = TimeOf([] { const TD2XXDriverEnd end; });
  std::printf(
      "a dongle silent right after its open: baud rate %s after %.1f ms, close %.1f ms; the "
      "program's end %.1f ms while it is silent (channel %s), %.1f ms once it answers (channel "
      "%s)\n",
      baudRate == FT_OK ? "taken" : "refused", baudRateMs, closeMs, silentEndMs,
      keptWhileSilent ? "kept" : "given back", answeringEndMs, givenBack() ? "given back" : "kept");
  return true;
}

// A dongle that stops answering while it streams, through the access as the window drives it:
// the frame that meets the silence, the next ticks (the close of the dead handle and the
// attempts to open it again), and Close Port. Each step should hold the window's thread about
// one frame interval at most.
bool TimeSilenceWhileStreaming(const TD2XXDriver* driver, TEmulatedFtdi& chip, const char* serial,
                               TD2XXAccess::TWireForm form, const char* name) {
  TD2XXAccess access;
  access.SetDriver(driver);
  if (!access.Open(serial, FT_OPEN_BY_SERIAL_NUMBER, form) ||
      !access.SetLineSettings(form == TD2XXAccess::TWireForm::Pro ? FT_STOP_BITS_15
                                                                  : FT_STOP_BITS_2)) {
    std::printf("cannot open %s\n", serial);
    return false;
  }
  const std::array<std::uint8_t, 513> frame{};
  const auto send = [&] {
    if (form == TD2XXAccess::TWireForm::Pro) {
      access.SendProFrame(frame);
    } else {
      access.SendOpenDMXFrame(frame);
    }
  };
  send();
  // Nothing is answered any more: no request, no write.
  chip.Silence();
  chip.StallWrites(true);
  std::vector<std::pair<const char*, double>> steps;
  const auto timed = [&](const char* step, const auto& action) {
    const Clock::time_point start = Clock::now();
    action();
    steps.emplace_back(step, Milliseconds(Clock::now() - start));
  };
  timed("failed frame", send);
  timed("close and reopen", send);
  timed("reopen", send);
  timed("reopen", send);
  timed("Close Port", [&] { access.CloseUSBOutput(); });
  double longest = 0;
  std::printf("a dongle that stops answering while it streams (%s):", name);
  for (const auto& [step, ms] : steps) {
    std::printf(" %s %.1f ms,", step, ms);
    longest = std::max(longest, ms);
  }
  std::printf(" longest step %.1f ms\n", longest);
  chip.AnswerStrings(TAnswer::AtOnce);
  chip.AnswerVendorRequests(TAnswer::AtOnce);
  chip.StallWrites(false);
  return true;
}

}  // namespace

int main() {
  if (!UmockdevPreloaded()) {
    std::printf("libftdi_bench runs only under umockdev-wrapper\n");
    return 77;
  }
  std::string error;
  const TGRef<UMockdevTestbed> testbed = NewFtdiTestbed(error);
  TEmulatedFtdi uart(testbed.get(), Uart);
  TEmulatedFtdi pro(testbed.get(), Pro);
  const TD2XXDriver* driver = LibFtdiDriver();
  if (!error.empty() || !uart.Error().empty() || !pro.Error().empty() || !driver) {
    std::printf("cannot emulate the chips: %s%s%s\n", error.c_str(), uart.Error().c_str(),
                pro.Error().c_str());
    return 1;
  }
  // The window lists the devices when it starts and whenever the user asks.
  TD2XXAccess access;
  access.SetDriver(driver);
  if (const std::size_t listed = access.ListDevices().size(); listed != 2) {
    std::printf("listed %zu devices, not 2\n", listed);
    return 1;
  }
  uart.Forget();
  pro.Forget();
  const std::vector<double> listings = ListingTimes(driver, Attempts);
  PrintSpread("listing two FTDI chips", listings, uart.Opens() + pro.Opens());
  uart.Forget();
  pro.Forget();
  const std::vector<double> reopens = ReopenTimes(driver, Attempts);
  if (reopens.empty()) return 1;
  PrintSpread("failed reopen attempt, two other FTDI chips attached", reopens,
              uart.Opens() + pro.Opens());

  // A third chip that has stopped answering: every listing and every attempt meets it.
  {
    TEmulatedFtdi silent(testbed.get(), Silent);
    if (!silent.Error().empty()) {
      std::printf("cannot emulate the silent chip: %s\n", silent.Error().c_str());
      return 1;
    }
    silent.Silence();
    const auto opens = [&] { return uart.Opens() + pro.Opens() + silent.Opens(); };
    for (TEmulatedFtdi* chip : {&uart, &pro, &silent}) chip->Forget();
    const std::vector<double> silentListings = ListingTimes(driver, SilentAttempts);
    PrintSpread("listing with a silent chip attached", silentListings, opens());
    for (TEmulatedFtdi* chip : {&uart, &pro, &silent}) chip->Forget();
    const std::vector<double> silentReopens = ReopenTimes(driver, SilentAttempts);
    if (silentReopens.empty()) return 1;
    PrintSpread("failed reopen attempt with a silent chip attached", silentReopens, opens());
  }

  // A chip that stops taking data: one frame's write.
  FT_HANDLE handle = nullptr;
  char serial[] = "A6008isP";
  if (driver->FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK) {
    std::printf("cannot open the FT232R\n");
    return 1;
  }
  uart.StallWrites(true);
  std::vector<unsigned char> frame(513, 0);
  FT_DWORD written = 0;
  const Clock::time_point start = Clock::now();
  const FT_STATUS status =
      driver->FT_Write(handle, frame.data(), static_cast<FT_DWORD>(frame.size()), &written);
  std::printf("a 513-byte write to a chip that takes nothing: %s after %.1f ms\n",
              status == FT_OK ? "succeeded" : "failed", Milliseconds(Clock::now() - start));
  uart.StallWrites(false);
  driver->FT_Close(handle);

  if (!TimeSilenceAfterOpen(driver, uart, "A6008isP")) return 1;

  const bool open = TimeSilenceWhileStreaming(driver, uart, "A6008isP",
                                              TD2XXAccess::TWireForm::OpenDMX, "DMX Open");
  const bool framed =
      TimeSilenceWhileStreaming(driver, pro, "EN055555", TD2XXAccess::TWireForm::Pro, "DMX Pro");
  return open && framed ? 0 : 1;
}
