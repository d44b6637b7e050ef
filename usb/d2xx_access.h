// SPDX-License-Identifier: MIT
// The program's access to the FTDI D2XX driver: the one device handle, the listing of the
// attached devices and the wire forms of a frame. Driver failures are never shown or logged:
// each call's status is looked at only where it decides what happens next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb/d2xx.h"

// An attached device as the driver lists it: two 8-bit texts, either of which may be empty.
// A device the user has no right to open cannot be read: the driver lists it without texts.
struct TDeviceInfo {
  std::string Description;
  std::string SerialNumber;
  bool NoAccess = false;
  // A chip that did not answer the driver: it has no names, and nothing opens it.
  bool NotAnswering = false;
  bool operator==(const TDeviceInfo&) const = default;
  // A device that the list may offer to open.
  bool Openable() const { return !NoAccess && !NotAnswering; }
};

using TDMXFrame = std::span<const std::uint8_t, 513>;

class TD2XXAccess {
 public:
  TD2XXAccess() = default;
  // Closes the device when one is open (without a framed widget's closing message).
  ~TD2XXAccess();
  TD2XXAccess(const TD2XXAccess&) = delete;
  TD2XXAccess& operator=(const TD2XXAccess&) = delete;

  // The longest name that is handed to FT_OpenEx, without its terminating zero.
  static constexpr std::size_t MaxNameLength = 49;

  // Takes the driver that was found when the main window was made; without one the listing is
  // empty and no device opens.
  void SetDriver(const TD2XXDriver* driver) { fDriver = driver; }

  // Every attached device, in the driver's index order. A device whose description the driver
  // could not read for FT_DEVICE_NOT_OPENED is one the user may not open; for FT_IO_ERROR, one
  // that does not answer.
  std::vector<TDeviceInfo> ListDevices() const;

  // The two wire forms: raw DMX512 on an open dongle, or the messages of a framed widget.
  enum class TWireForm { OpenDMX, Pro };

  // Opens the device by its serial number or description (FT_OPEN_BY_SERIAL_NUMBER or
  // FT_OPEN_BY_DESCRIPTION), cut to MaxNameLength bytes, to speak the given wire form. True
  // when the driver answered FT_OK.
  bool Open(std::string_view name, FT_DWORD flags, TWireForm wireForm);
  // 250 000 baud, 8 data bits, the given stop-bits code and no parity. A device that refuses
  // either setting would send at whatever speed it was left at, which no board reads: it is
  // closed at once, as if it had not opened, and false returned.
  bool SetLineSettings(FT_UCHAR stopBitsCode);

  // Raw DMX512: a break, a mark after break, then the 513 bytes in one write. The frame ends at
  // the first step the device refuses: each refusal may have waited for a device that stopped
  // answering, and the rest of the frame would wait for it again.
  void SendOpenDMXFrame(TDMXFrame frame);
  // The framed message with label 6, handed over in three writes; it ends, likewise, at the
  // first write the device refuses.
  void SendProFrame(TDMXFrame frame);
  // The closing message when the device speaks the framed form and took the last frame, then
  // the close of the device.
  void CloseUSBOutput();

  // True while a framed widget is open and took every call since its last open.
  bool ProOpen() const { return fLink == TLink::Open && fWireForm == TWireForm::Pro; }
  // One message of any label to the open framed widget, in the writes a frame is handed in.
  // False when none is open or it refused a write, which fails the link as a frame's would.
  bool SendProMessage(std::uint8_t label, std::span<const std::uint8_t> payload);
  // What the open framed widget has sent and was not read yet, at most `most` bytes, added to
  // `into`. Only as many bytes are read as the driver says it holds, so the read returns at once.
  // False when none is open or the driver refused a call, which fails the link.
  bool ReadQueued(std::vector<std::uint8_t>& into, std::size_t most);
  // Counts the opens that succeeded, the reopens of a device that went away too: what was known
  // of the device before holds no longer after one.
  unsigned Opens() const { return fOpens; }

 private:
  // Where the open device stands. A frame whose break or write fails leaves it Failed; the next
  // frame closes it (Lost) and opens it again by the same name, as often as it takes.
  enum class TLink { None, Open, Failed, Lost };

  // Open, or failed and not yet closed.
  bool HoldsHandle() const { return fLink == TLink::Open || fLink == TLink::Failed; }
  bool OpenByName();
  bool ReadyToSend();
  // False, and the link Failed, when the device refused the call.
  bool Check(FT_STATUS status);
  bool Write(const std::uint8_t* bytes, FT_DWORD count);
  // A framed message in the writes the widget is handed it in: the four bytes up to the length,
  // the payload when there is one, the end byte. False at the first write refused.
  bool WriteProMessage(std::uint8_t label, std::span<const std::uint8_t> payload);

  // What holds the line for the break and the mark after it, precisely also on Windows.
  class TLineTimer {
   public:
    TLineTimer();
    ~TLineTimer();
    TLineTimer(const TLineTimer&) = delete;
    TLineTimer& operator=(const TLineTimer&) = delete;
    // Waits at least 1 ms, and little more.
    void Hold();

   private:
#ifdef _WIN32
    void* fTimer = nullptr;
    bool fRaised = false;
#endif
  };

  const TD2XXDriver* fDriver = nullptr;
  FT_HANDLE fHandle = nullptr;
  TLink fLink = TLink::None;
  unsigned fOpens = 0;
  std::array<char, MaxNameLength + 1> fName{};
  FT_DWORD fFlags = 0;
  TWireForm fWireForm = TWireForm::OpenDMX;
  FT_UCHAR fStopBitsCode = FT_STOP_BITS_2;
  std::optional<TLineTimer> fLineTimer;
};
