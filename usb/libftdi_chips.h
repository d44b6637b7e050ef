// SPDX-License-Identifier: MIT
// The libftdi1 back end's reading of the attached FTDI chips within the time of one attempt: one
// enumeration of the bus, each chip's strings read within its share of the time, the chips that
// failed read last, and the channels listed as the vendor's driver names them. The D2XX calls
// (libftdi_driver.cpp) are built on it.
#pragma once

#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <ftdi.h>

#include "usb/d2xx.h"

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

struct TContextFree {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using TContext = std::unique_ptr<ftdi_context, TContextFree>;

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
  // False for a chip that did not answer when it was last read: it has no names to show.
  bool Answered = true;
};

// The texts of a chip that did not answer.
inline TTexts NotAnswered() {
  return {true, {}, {}, false};
}

// What the calls keep between them, under one lock: the devices of the last listing, which the
// index calls answer from, the strings of the chips attached at the last enumeration, the chips
// whose last reading failed, which are read after the others, and the channels owed to the
// kernel's serial driver.
struct TState {
  std::mutex Lock;
  bool Listed = false;
  std::vector<TTexts> Listing;
  std::map<TChipPlace, TTexts> Known;
  std::set<TChipPlace> Failing;
  // Channels taken from the kernel's serial driver and not given back, because their chip had
  // stopped answering: the kernel's driver would question the silent chip with timeouts of its
  // own, seconds long, and hold the caller all that time. Each is given back once a reading
  // shows that the chip answers again; a chip that is gone owes nothing.
  std::map<TChipPlace, std::set<int>> Owed;
  Milliseconds AttemptTime = DefaultAttemptTime;
};

TState& State();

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
  std::optional<TTexts> Read(const TChip& chip);

  // The bound of each of the open's own requests: their share of the time left.
  int OpenRequestTimeout() const;

 private:
  TState& fState;
  Clock::time_point fEnd;
  int fLeft;
  bool fFailed = false;
};

// Forgets the chips that are no longer attached.
void ForgetGone(TState& state, const std::vector<TChip>& chips);
// The chips in the order they are read: the bus's order, but those whose last reading failed
// last, so that a chip that stopped answering never takes the time of the others.
std::vector<const TChip*> ReadingOrder(const TState& state, const std::vector<TChip>& chips);
std::vector<TChip> DescribeAll(const TAttached& attached);
// The channel of the chip that the name opens, or -1.
int MatchingChannel(const TTexts& texts, int channels, std::string_view name, bool byDescription);
// Lists the attached chips' channels afresh; the caller holds the lock. A chip that cannot be
// read within the listing's time is listed as it was last read, or, not known, once, as one that
// does not answer.
void TakeListing(TState& state);
// Gives the channel back to the kernel's serial driver. Where the channel still has its driver,
// or another program holds it, nothing changes.
void GiveBackChannel(libusb_device* device, int channel);
