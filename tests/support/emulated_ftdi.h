// SPDX-License-Identifier: MIT
// FTDI chips emulated by umockdev, for the libftdi1 back end's tests and benchmark: a testbed
// with a root hub, and chips that answer libusb's usbdevfs ioctls on their device nodes and
// record what reaches them. Runs only under umockdev-wrapper, so that libusb never sees a real
// USB device.
#pragma once

#include <umockdev.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct TUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using TGRef = std::unique_ptr<T, TUnref>;

// The message of a GError, which it frees.
std::string TakeMessage(GError* error);

// True when umockdev's preload is in the process, so that libusb sees only emulated devices.
bool UmockdevPreloaded();

struct TControlRequest {
  std::uint8_t RequestType;
  std::uint8_t Request;
  std::uint16_t Value;
  std::uint16_t Index;
  std::uint16_t Length;
  bool operator==(const TControlRequest&) const = default;
};
void PrintTo(const TControlRequest& r, std::ostream* os);

// An ioctl on the device node: Code is the inner request of USBDEVFS_IOCTL (else 0), Interface
// the interface it names (claim, release, detach, the inner ioctl), else -1.
struct TIoctl {
  unsigned long Request;
  unsigned long Code = 0;
  int Interface = -1;
  bool operator==(const TIoctl&) const = default;
};
void PrintTo(const TIoctl& i, std::ostream* os);

using TRequests = std::vector<TControlRequest>;
using TBytes = std::vector<std::uint8_t>;

// FTDI vendor requests: those that send to the chip, and those that read from it (modem status,
// latency).
inline constexpr std::uint8_t VendorOut = 0x40;
inline constexpr std::uint8_t VendorIn = 0xc0;

// What a chip is: its place on bus 1, its product id and release, how many serial channels
// (interfaces) it has, and its three strings.
struct TFtdiIdentity {
  const char* SysName;  // "1-2": port 2 of root hub usb1
  int DeviceNumber;
  std::uint16_t ProductId;  // 0x6001 FT232R, 0x6010 FT2232, 0x6011 FT4232
  std::uint16_t Release;    // bcdDevice: 0x0600 FT232R, 0x0700 FT2232H
  int Channels;
  const char* Manufacturer;
  const char* Product;
  const char* Serial;
};

// A testbed with usb1's root hub, on which chips are added.
TGRef<UMockdevTestbed> NewFtdiTestbed(std::string& error);

// How a chip answers a kind of control request: at once; with a stall (the request fails at
// once); never (it stays pending until libusb gives up on it and discards it, as a chip that has
// stopped answering); or late (after LateAnswer, unless libusb has discarded it by then).
enum class TAnswer { AtOnce, Stall, Never, Late };
inline constexpr int LateAnswerMs = 400;
// What a channel given back to the kernel holds its caller while the chip does not answer FTDI's
// requests: the kernel's serial driver questions the chip as it binds to it, with timeouts of
// its own (seconds each), and the call returns when it is done.
inline constexpr int KernelProbeOfSilentChipMs = 2000;

// One emulated chip. Every transfer completes at once, unless writes are stalled (a bulk OUT
// transfer then stays pending until libusb discards it) or the control requests are answered
// otherwise. umockdev calls the handler on its own thread, hence the lock.
class TEmulatedFtdi {
 public:
  TEmulatedFtdi(UMockdevTestbed* testbed, const TFtdiIdentity& id);
  ~TEmulatedFtdi();
  TEmulatedFtdi(const TEmulatedFtdi&) = delete;
  TEmulatedFtdi& operator=(const TEmulatedFtdi&) = delete;

  const std::string& Error() const { return fError; }
  const std::string& Node() const { return fNode; }
  const TFtdiIdentity& Identity() const { return fIdentity; }

  TRequests ControlRequests() const;
  TRequests VendorRequests() const;
  std::vector<TIoctl> Ioctls() const;
  bool Saw(TIoctl ioctl) const;
  // The times the device was opened to be read or claimed: each open asks for its capabilities.
  int Opens() const;
  // The bytes written to the bulk OUT endpoint of a channel (0 is A).
  TBytes BulkOut(int channel = 0) const;
  // Starts the records afresh, to look at one step only.
  void Forget();
  void StallWrites(bool stalled);
  // How the chip answers string descriptor requests, and FTDI's vendor requests, both ways
  // (reset, baud rate, line..., and the modem status and latency that it gives).
  void AnswerStrings(TAnswer answer);
  // The string descriptor sent for the index (1 manufacturer, 2 product, 3 serial number), bytes
  // as sent, in the place of the one made of the chip's identity.
  void SendString(int index, TBytes descriptor);
  void AnswerVendorRequests(TAnswer answer);
  // A chip that has stopped answering: no control request is ever answered.
  void Silence() {
    AnswerStrings(TAnswer::Never);
    AnswerVendorRequests(TAnswer::Never);
  }
  // The control requests that libusb gave up on, and when it gave up on each.
  int DiscardedControlRequests() const;
  std::vector<std::chrono::steady_clock::time_point> ControlDiscardTimes() const;

 private:
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  void Handle(UMockdevIoctlClient* client, long& result, int& error);
  struct TPending {
    TGRef<UMockdevIoctlData> Urb;
    TGRef<UMockdevIoctlData> Buffer;
    // When a late answer is given; never for a transfer that waits for its discard.
    std::optional<std::chrono::steady_clock::time_point> Due;
  };
  // How the chip answers the control request of this URB, or at once for any other transfer.
  TAnswer AnswerTo(const struct usbdevfs_urb& urb, const std::uint8_t* buffer) const;
  void CompleteLateAnswers();
  int Complete(struct usbdevfs_urb& urb, std::uint8_t* buffer);
  int Answer(const TControlRequest& r, std::uint8_t* data) const;
  int StringDescriptor(int index, std::uint8_t* data, int maxLength) const;

  UMockdevTestbed* fTestbed;
  TFtdiIdentity fIdentity;
  TGRef<UMockdevIoctlBase> fHandler;
  std::string fNode;
  std::string fError;
  bool fAttached = false;
  mutable std::mutex fMutex;
  bool fStalled = false;
  TAnswer fStrings = TAnswer::AtOnce;
  std::map<int, TBytes> fSentStrings;
  TAnswer fVendor = TAnswer::AtOnce;
  std::vector<std::chrono::steady_clock::time_point> fControlDiscards;
  std::deque<TGRef<UMockdevIoctlData>> fDone;
  std::vector<TPending> fPending;
  TRequests fControl;
  std::vector<TIoctl> fIoctls;
  std::map<int, TBytes> fBulkOut;
};
