// SPDX-License-Identifier: MIT
// FTDI chips emulated by umockdev.
#include "tests/support/emulated_ftdi.h"

#include <dlfcn.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// Writes the value in lowercase hex, zero-padded to at least the given width. For example,
// Hex(0x1f, 4) gives "001f", while a width of 1 never pads.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// The descriptors as sysfs gives them: the device, then one configuration with a vendor-class
// interface per channel, each with its bulk IN (0x81, 0x83...) and bulk OUT (0x02, 0x04...).
TBytes Descriptors(const TFtdiIdentity& id) {
  const auto low = [](unsigned value) { return static_cast<std::uint8_t>(value & 0xff); };
  const auto high = [](unsigned value) { return static_cast<std::uint8_t>(value >> 8); };
  // This is the configuration's total length: its own 9 bytes plus, for each channel, a 9-byte
  // interface and two 7-byte endpoints. Two channels give 9 + 46 = 55.
  const unsigned total = 9 + 23 * static_cast<unsigned>(id.Channels);
  const auto channels = static_cast<std::uint8_t>(id.Channels);
  // The device (USB 2.0, strings 1 to 3, one configuration), then the configuration.
  TBytes bytes{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x03, 0x04};
  // The product id and release follow in little-endian order, then string indexes 1, 2 and 3, then
  // one configuration.
  bytes.insert(bytes.end(), {low(id.ProductId), high(id.ProductId), low(id.Release),
                             high(id.Release), 0x01, 0x02, 0x03, 0x01});
  bytes.insert(bytes.end(),
               {0x09, 0x02, low(total), high(total), channels, 0x01, 0x00, 0xa0, 0x2d});
  for (int channel = 0; channel < id.Channels; ++channel) {
    const auto number = static_cast<std::uint8_t>(channel);
    // Channel 0 gets IN 0x81 and OUT 0x02, and channel 1 gets 0x83 and 0x04. Complete maps both
    // back to the channel with ((endpoint & 0x7f) - 1) / 2.
    const auto in = static_cast<std::uint8_t>(0x81 + 2 * channel);
    const auto out = static_cast<std::uint8_t>(0x02 + 2 * channel);
    // Each interface has two endpoints. Each endpoint is bulk with a 64-byte maximum packet.
    bytes.insert(bytes.end(), {0x09, 0x04, number, 0x00, 0x02, 0xff, 0xff, 0xff, 0x02});
    bytes.insert(bytes.end(), {0x07, 0x05, in, 0x02, 0x40, 0x00, 0x00});
    bytes.insert(bytes.end(), {0x07, 0x05, out, 0x02, 0x40, 0x00, 0x00});
  }
  return bytes;
}

std::string NodeOf(const TFtdiIdentity& id) {
  char node[32];
  // The device number is padded to three digits, so 5 gives /dev/bus/usb/001/005.
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", id.DeviceNumber);
  return node;
}

// The device and its interfaces in umockdev's description format: P sysfs path, N device node,
// E udev properties, A sysfs attributes (ending in a newline, as the kernel's do), H binary.
std::string DeviceRecord(const TFtdiIdentity& id) {
  using namespace std::string_literals;
  const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/"s + id.SysName;
  const std::string node = NodeOf(id);
  // The devpath is SysName without its first two characters. For example, "1-3" gives "3".
  const std::string port = std::string(id.SysName).substr(2);
  const std::string product = Hex(id.ProductId, 4);
  // substr(5) drops "/dev/", so N names the node relative to /dev, as in the root hub record.
  std::string record = "P: " + path + "\nN: " + node.substr(5) + "\n";
  // node.substr(17) is the three-digit device number after "/dev/bus/usb/001/". PRODUCT uses
  // unpadded hex, so a release of 0x0600 appears as "600".
  for (const std::string& property :
       {"DEVNAME=" + node, "DEVTYPE=usb_device"s, "DRIVER=usb"s, "SUBSYSTEM=usb"s, "BUSNUM=001"s,
        "DEVNUM=" + node.substr(17),
        "PRODUCT=403/" + Hex(id.ProductId, 1) + "/" + Hex(id.Release, 1)}) {
    record += "E: " + property + "\n";
  }
  for (const std::string& attribute :
       {"busnum=1"s, "devnum=" + std::to_string(id.DeviceNumber), "devpath=" + port,
        "idVendor=0403"s, "idProduct=" + product, "bcdDevice=" + Hex(id.Release, 4),
        "bNumConfigurations=1"s, "bConfigurationValue=1"s,
        "bNumInterfaces= " + std::to_string(id.Channels), "bMaxPacketSize0=8"s, "speed=12"s,
        "manufacturer="s + id.Manufacturer, "product="s + id.Product, "serial="s + id.Serial}) {
    // The escaped backslash-n is written as the two characters of a newline escape, which umockdev
    // turns into the value's trailing newline. The real newline after it ends the line.
    record += "A: " + attribute + "\\n\n";
  }
  record += "H: descriptors=";
  // Each descriptor byte is written as two hex digits.
  for (std::uint8_t byte : Descriptors(id)) record += Hex(byte, 2);
  record += "\n";
  // Each channel gets its own interface record, named SysName:1.N under the device path and set
  // off by a blank line.
  for (int channel = 0; channel < id.Channels; ++channel) {
    record += "\nP: " + path + "/" + id.SysName + ":1." + std::to_string(channel) +
              "\nE: DEVTYPE=usb_interface\nE: DRIVER=ftdi_sio\nE: SUBSYSTEM=usb\n"
              "E: INTERFACE=255/255/255\nA: bInterfaceNumber=" +
              Hex(static_cast<unsigned>(channel), 2) +
              "\\n\nA: bInterfaceClass=ff\\n\nA: bNumEndpoints=02\\n\n";
  }
  return record;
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

// The argument of the ioctl seen as Size bytes of the caller's memory; null when it cannot be.
TGRef<UMockdevIoctlData> Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size) {
  GError* error = nullptr;
  // On failure, the error is printed and a null reference is returned.
  TGRef<UMockdevIoctlData> resolved(umockdev_ioctl_data_resolve(data, offset, size, &error));
  if (!resolved) std::fprintf(stderr, "resolve ioctl data: %s\n", TakeMessage(error).c_str());
  return resolved;
}

}  // namespace

std::string TakeMessage(GError* error) {
  // Takes ownership of the error and frees it. A null error gives "unknown error".
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

bool UmockdevPreloaded() {
  // RTLD_NOLOAD only finds a library that is already loaded, for example through LD_PRELOAD, and
  // never loads it. dlclose drops the extra reference that the lookup took.
  void* preload = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!preload) return false;
  dlclose(preload);
  return true;
}

// googletest calls PrintTo to show these values in failure messages.
void PrintTo(const TControlRequest& r, std::ostream* os) {
  char text[80];
  std::snprintf(text, sizeof text,
                "{type 0x%02x, request 0x%02x, value 0x%04x, index 0x%04x, len %u}", r.RequestType,
                r.Request, r.Value, r.Index, r.Length);
  *os << text;
}

void PrintTo(const TIoctl& i, std::ostream* os) {
  *os << std::hex << "{0x" << i.Request << ", 0x" << i.Code << std::dec << ", interface "
      << i.Interface << "}";
}

// The testbed is returned even when the root hub cannot be added. Only then is error set, and on
// success it is left untouched.
TGRef<UMockdevTestbed> NewFtdiTestbed(std::string& error) {
  TGRef<UMockdevTestbed> testbed(umockdev_testbed_new());
  GError* failure = nullptr;
  if (!umockdev_testbed_add_from_string(testbed.get(), RootHubRecord, &failure)) {
    error = "add root hub: " + TakeMessage(failure);
  }
  return testbed;
}

// The device must exist in the testbed before an ioctl handler can be attached to its node. The
// signal is connected before attaching, so no ioctl reaches the handler unheard. On failure,
// fError is set and fAttached stays false.
TEmulatedFtdi::TEmulatedFtdi(UMockdevTestbed* testbed, const TFtdiIdentity& id)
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

TEmulatedFtdi::~TEmulatedFtdi() {
  // Disconnecting the handlers keeps OnIoctl from being called with this object after it is gone.
  if (fAttached) umockdev_testbed_detach_ioctl(fTestbed, fNode.c_str(), nullptr);
  g_signal_handlers_disconnect_by_data(fHandler.get(), this);
}

TRequests TEmulatedFtdi::ControlRequests() const {
  // Returns a copy taken under fMutex, the lock Handle takes too, so callers get a snapshot that
  // later ioctls do not change.
  const std::lock_guard lock(fMutex);
  return fControl;
}

TRequests TEmulatedFtdi::VendorRequests() const {
  // Only host-to-device vendor requests are kept. VendorIn reads are left out.
  TRequests vendor;
  for (const TControlRequest& r : ControlRequests()) {
    if (r.RequestType == VendorOut) vendor.push_back(r);
  }
  return vendor;
}

std::vector<TIoctl> TEmulatedFtdi::Ioctls() const {
  const std::lock_guard lock(fMutex);
  return fIoctls;
}

bool TEmulatedFtdi::Saw(TIoctl ioctl) const {
  const std::vector<TIoctl> seen = Ioctls();
  return std::find(seen.begin(), seen.end(), ioctl) != seen.end();
}

int TEmulatedFtdi::Opens() const {
  // Each open is counted by its GET_CAPABILITIES ioctl.
  const std::vector<TIoctl> seen = Ioctls();
  return static_cast<int>(std::count(seen.begin(), seen.end(), TIoctl{USBDEVFS_GET_CAPABILITIES}));
}

TBytes TEmulatedFtdi::BulkOut(int channel) const {
  const std::lock_guard lock(fMutex);
  const auto found = fBulkOut.find(channel);
  // A channel that never received a write gives an empty result.
  return found == fBulkOut.end() ? TBytes{} : found->second;
}

void TEmulatedFtdi::Forget() {
  // Only the records are cleared. Pending and finished URBs, the stall setting and the chosen
  // answers stay as they are.
  const std::lock_guard lock(fMutex);
  fControl.clear();
  fIoctls.clear();
  fBulkOut.clear();
  fControlDiscards.clear();
}

void TEmulatedFtdi::StallWrites(bool stalled) {
  const std::lock_guard lock(fMutex);
  // This affects only OUT transfers submitted afterwards. Writes already waiting keep waiting even
  // after the stall is lifted, until libusb discards them.
  fStalled = stalled;
}

void TEmulatedFtdi::AnswerStrings(TAnswer answer) {
  const std::lock_guard lock(fMutex);
  fStrings = answer;
}

void TEmulatedFtdi::SendString(int index, TBytes descriptor) {
  const std::lock_guard lock(fMutex);
  // This overrides the descriptor built from the identity, and also serves indexes above 3. Index
  // 0 is always answered with the fixed language list, so a descriptor set for it is never sent.
  fSentStrings[index] = std::move(descriptor);
}

void TEmulatedFtdi::AnswerVendorRequests(TAnswer answer) {
  const std::lock_guard lock(fMutex);
  fVendor = answer;
}

int TEmulatedFtdi::DiscardedControlRequests() const {
  return static_cast<int>(ControlDiscardTimes().size());
}

std::vector<std::chrono::steady_clock::time_point> TEmulatedFtdi::ControlDiscardTimes() const {
  const std::lock_guard lock(fMutex);
  return fControlDiscards;
}

TAnswer TEmulatedFtdi::AnswerTo(const usbdevfs_urb& urb, const std::uint8_t* buffer) const {
  // Bulk OUT waits forever while writes are stalled. Bulk IN always completes at once.
  if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & 0x80) == 0) {
    return fStalled ? TAnswer::Never : TAnswer::AtOnce;
  }
  // A control URB without a full 8-byte setup packet completes at once, and Complete then rejects
  // it.
  if (urb.type != USBDEVFS_URB_TYPE_CONTROL || !buffer || urb.buffer_length < 8) {
    return TAnswer::AtOnce;
  }
  // This is a standard GET_DESCRIPTOR request whose wValue high byte, buffer[3], is the string
  // type 3.
  const bool string = buffer[0] == 0x80 && buffer[1] == 0x06 && buffer[3] == 3;
  // If fStrings is Stall, the URB still completes at once, and Answer turns it into a stall.
  if (string) return fStrings;
  return buffer[0] == VendorOut || buffer[0] == VendorIn ? fVendor : TAnswer::AtOnce;
}

// Gives the late answers that are due; the caller holds the lock.
void TEmulatedFtdi::CompleteLateAnswers() {
  const auto now = std::chrono::steady_clock::now();
  for (auto pending = fPending.begin(); pending != fPending.end();) {
    // Never answers have no due time, so they stay pending until discarded. Late answers complete
    // once their time has passed.
    if (!pending->Due || *pending->Due > now) {
      ++pending;
      continue;
    }
    // The status goes into the resolved copy of the caller's URB, and the finished URB is queued
    // for reaping.
    auto* urb = reinterpret_cast<usbdevfs_urb*>(pending->Urb->data);
    urb->status = Complete(*urb, pending->Buffer ? pending->Buffer->data : nullptr);
    fDone.push_back(std::move(pending->Urb));
    pending = fPending.erase(pending);
  }
}

// Every ioctl on the node is handled here, hence TRUE. The result and errno set by Handle are
// passed back to the calling process.
gboolean TEmulatedFtdi::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  long result = 0;
  int error = 0;
  static_cast<TEmulatedFtdi*>(self)->Handle(client, result, error);
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

void TEmulatedFtdi::Handle(UMockdevIoctlClient* client, long& result, int& error) {
  // Every request is recorded in fIoctls at the end, including the ones rejected with ENOTTY.
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const std::lock_guard lock(fMutex);
  TIoctl seen{request};
  if (request == USBDEVFS_GET_CAPABILITIES) {
    auto caps = Resolve(arg, 0, sizeof(std::uint32_t));
    // These capability bits are written into the caller's 32-bit word.
    const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
    std::memcpy(caps->data, &value, sizeof value);
  } else if (request == USBDEVFS_SUBMITURB) {
    TGRef<UMockdevIoctlData> urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    TGRef<UMockdevIoctlData> buffer;
    // The data stage is resolved from the pointer in the URB's buffer field. A zero-length URB has
    // no buffer, and AnswerTo and Complete accept null.
    if (urb->buffer_length > 0) {
      buffer = Resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                       static_cast<std::size_t>(urb->buffer_length));
    }
    const TAnswer answer = AnswerTo(*urb, buffer ? buffer->data : nullptr);
    if (answer == TAnswer::Never || answer == TAnswer::Late) {
      // The transfer waits: for its answer, or until libusb discards it.
      std::optional<std::chrono::steady_clock::time_point> due;
      // A late answer becomes due LateAnswerMs after submission, but it is only delivered on the
      // first reap after that time.
      if (answer == TAnswer::Late) {
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(LateAnswerMs);
      }
      fPending.push_back({std::move(urbData), std::move(buffer), due});
    } else {
      urb->status = Complete(*urb, buffer ? buffer->data : nullptr);
      fDone.push_back(std::move(urbData));  // libusb reaps it next
    }
  } else if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    // Late answers are checked only here, when libusb reaps.
    CompleteLateAnswers();
    if (fDone.empty()) {
      result = -1;
      // Nothing is ready, so both reap requests fail with EAGAIN. The blocking one never waits
      // here.
      error = EAGAIN;
    } else {
      auto slot = Resolve(arg, 0, sizeof(void*));
      // The caller's URB address is written into its pointer slot, and finished URBs are handed
      // out in submission order.
      umockdev_ioctl_data_set_ptr(slot.get(), 0, fDone.front().get());
      fDone.pop_front();
    }
  } else if (request == USBDEVFS_DISCARDURB) {
    // The argument is the address of the URB in the caller's memory.
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    const auto pending = std::find_if(fPending.begin(), fPending.end(), [&](const TPending& p) {
      return p.Urb->client_addr == address;
    });
    // A URB that has already completed, or was never submitted, cannot be discarded.
    if (pending == fPending.end()) {
      result = -1;
      error = EINVAL;
    } else {
      auto* urb = reinterpret_cast<usbdevfs_urb*>(pending->Urb->data);
      if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // Only control discards are timed, for ControlDiscardTimes.
        fControlDiscards.push_back(std::chrono::steady_clock::now());
      }
      // A discarded URB is cancelled with no data and is then reaped like a finished one.
      urb->status = -ENOENT;
      urb->actual_length = 0;
      fDone.push_back(std::move(pending->Urb));
      fPending.erase(pending);
    }
  } else if (request == USBDEVFS_GETDRIVER) {
    auto driver = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
    std::strcpy(reinterpret_cast<usbdevfs_getdriver*>(driver->data)->driver, "ftdi_sio");
  } else if (request == USBDEVFS_IOCTL) {
    auto inner = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
    const auto* call = reinterpret_cast<usbdevfs_ioctl*>(inner->data);
    // For the wrapped ioctl, the inner code and interface are recorded instead of leaving them
    // empty.
    seen.Code = static_cast<unsigned long>(call->ioctl_code);
    seen.Interface = call->ifno;
    if (seen.Code == USBDEVFS_CONNECT && fVendor == TAnswer::Never) {
      // This sleep runs while fMutex is held, so other ioctls and the accessors wait for it as
      // well.
      std::this_thread::sleep_for(std::chrono::milliseconds(KernelProbeOfSilentChipMs));
    }
  } else if (request == USBDEVFS_DISCONNECT_CLAIM) {
    auto claim = Resolve(arg, 0, sizeof(usbdevfs_disconnect_claim));
    seen.Interface =
        static_cast<int>(reinterpret_cast<usbdevfs_disconnect_claim*>(claim->data)->interface);
  } else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE) {
    auto number = Resolve(arg, 0, sizeof(unsigned int));
    seen.Interface = static_cast<int>(*reinterpret_cast<unsigned int*>(number->data));
  } else if (request != USBDEVFS_SETCONFIGURATION && request != USBDEVFS_CLEAR_HALT &&
             request != USBDEVFS_RESET && request != USBDEVFS_SETINTERFACE) {
    result = -1;
    error = ENOTTY;
  }
  fIoctls.push_back(seen);
}

int TEmulatedFtdi::Complete(usbdevfs_urb& urb, std::uint8_t* buffer) {
  urb.actual_length = 0;
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL && buffer && urb.buffer_length >= 8) {
    // The setup packet fields are little-endian. For example, bytes 6 and 7 of 0x40 and 0x00 give
    // a length of 64. The data stage starts at buffer + 8.
    const TControlRequest r{buffer[0], buffer[1],
                            static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8),
                            static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8),
                            static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8)};
    fControl.push_back(r);
    const int length = Answer(r, buffer + 8);
    // A negative length from Answer makes the transfer stall.
    if (length < 0) return -EPIPE;  // a stall
    urb.actual_length = length;
    return 0;
  }
  // A control URB without a full setup packet also reaches this point, and the type check rejects
  // it with -EINVAL. So do endpoints outside the emulated channels.
  const int channel = ((urb.endpoint & 0x7f) - 1) / 2;
  if (urb.type != USBDEVFS_URB_TYPE_BULK || channel < 0 || channel >= fIdentity.Channels) {
    return -EINVAL;
  }
  if ((urb.endpoint & 0x80) == 0) {
    TBytes& out = fBulkOut[channel];
    // Each write is appended to its channel's bytes and reported as fully sent.
    if (buffer) out.insert(out.end(), buffer, buffer + urb.buffer_length);
    urb.actual_length = urb.buffer_length;
    return 0;
  }
  // Nothing received: only the two modem status bytes that every FTDI read starts with.
  if (buffer && urb.buffer_length >= 2) {
    buffer[0] = 0x01;
    buffer[1] = 0x60;
    urb.actual_length = 2;
  }
  return 0;
}

int TEmulatedFtdi::Answer(const TControlRequest& r, std::uint8_t* data) const {
  // A string descriptor request is refused if strings stall; otherwise the descriptor is cut to
  // the requested length.
  if (r.RequestType == 0x80 && r.Request == 0x06 && (r.Value >> 8) == 3) {
    if (fStrings == TAnswer::Stall) return -1;
    return StringDescriptor(r.Value & 0xff, data, r.Length);
  }
  if (r.RequestType == VendorOut) {
    // Host-to-device vendor requests succeed with no data unless vendor requests stall.
    return fVendor == TAnswer::Stall ? -1 : 0;  // reset, baud rate, line, flow, latency...
  }
  if (r.RequestType == VendorIn && fVendor == TAnswer::Stall) return -1;
  if (r.RequestType == VendorIn && r.Request == 0x0a && r.Length >= 1) {  // latency timer
    data[0] = 16;
    return 1;
  }
  if (r.RequestType == VendorIn && r.Request == 0x05 && r.Length >= 2) {  // modem status
    data[0] = 0x01;
    data[1] = 0x60;
    return 2;
  }
  // Any other request stalls, including standard ones other than string reads.
  return -1;
}

int TEmulatedFtdi::StringDescriptor(int index, std::uint8_t* data, int maxLength) const {
  TBytes descriptor;
  // Index 0 is the language list. Indexes 1 to 3 fall back to the identity's manufacturer, product
  // and serial. Higher indexes without a sent descriptor stall.
  if (index == 0) {
    descriptor = {4, 3, 0x09, 0x04};  // US English only
  } else if (const auto sent = fSentStrings.find(index); sent != fSentStrings.end()) {
    descriptor = sent->second;
  } else {
    const char* texts[] = {fIdentity.Manufacturer, fIdentity.Product, fIdentity.Serial};
    if (index > 3) return -1;
    const char* text = texts[index - 1];
    // Each character becomes two bytes, the character and a zero, after a 2-byte header. For
    // example, "AB" gives {6, 3, 'A', 0, 'B', 0}.
    descriptor = {static_cast<std::uint8_t>(2 + 2 * std::strlen(text)), 3};
    for (const char* c = text; *c; ++c) {
      descriptor.push_back(static_cast<std::uint8_t>(*c));
      descriptor.push_back(0);
    }
  }
  // The reply is cut to the requested length. A request for 2 bytes gets only the header.
  const int length = std::min(static_cast<int>(descriptor.size()), maxLength);
  std::memcpy(data, descriptor.data(), static_cast<std::size_t>(length));
  return length;
}
