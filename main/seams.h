// SPDX-License-Identifier: MIT
// What the window logic needs from its surroundings: the controls, the timers, the E1.31 UDP
// client, the Art-Net socket, the list of network interfaces and the store of the kept setup. The
// platform layer implements them with Qt; the tests with doubles.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

enum class TControl {
  gbUSB,
  edDongleList,
  btRescan,
  btUSBPort,
  gbE131,
  edUniverse,
  btE131Port,
  edInterface,
  edDestination,
  btNextBoard
};
enum class TCaptioned {
  btUSBPort,
  btE131Port,
  laChannel1,
  laChannel2,
  laSlots,
  gbE131,         // the network group's caption: "E1.31 Bridge" or "Art-Net Bridge"
  laPortAddress,  // the universe as Net:Sub-Net:Universe, while Art-Net is chosen
  laNetworkState  // where the running network output sends, or that it sends nothing
};
enum class TMenuItem { mnDMXOpen, mnDMXPro, mnE131, mnArtNet };
enum class TSpinField { edAddress, edUniverse };

// The controls of the main window. Setting a spin field to a different value raises its change
// event before the setter returns; lowering its maximum below the value clamps the value the
// same way. Selecting a board-type row from the program raises no change event.
class IMainControls {
 public:
  virtual ~IMainControls() = default;

  // A control inside a disabled group takes no input whatever its own state.
  virtual void SetEnabled(TControl control, bool enabled) = 0;
  virtual void SetCaption(TCaptioned control, const std::string& caption) = 0;
  virtual void SetChecked(TMenuItem item, bool checked) = 0;

  virtual int SpinValue(TSpinField field) const = 0;
  virtual void SetSpinValue(TSpinField field, int value) = 0;
  virtual void SetSpinMaximum(TSpinField field, int maximum) = 0;
  // Raising the minimum above the value clamps the value as lowering the maximum does.
  virtual void SetSpinMinimum(TSpinField field, int minimum) = 0;

  // -1 when no row is selected (also while the text names no model).
  virtual int BoardTypeIndex() const = 0;
  virtual void SelectBoardType(int index) = 0;

  // The dongle list: rows of two 8-bit texts (description, serial number) as the driver listed
  // them, shown in the order they are added. Removing every row leaves no row selected;
  // selecting a row raises no change event.
  virtual void ClearDongleList() = 0;
  virtual void AddDongleRow(const std::string& description, const std::string& serialNumber) = 0;
  virtual void SelectDongleRow(int row) = 0;
  // -1 when no row is selected.
  virtual int DongleRow() const = 0;

  // The list of network interfaces for E1.31: rows of text in the order they are added.
  // Removing every row leaves no row selected; selecting a row raises no change event.
  virtual void ClearInterfaceList() = 0;
  virtual void AddInterfaceRow(const std::string& text) = 0;
  virtual void SelectInterfaceRow(int row) = 0;
  // -1 when no row is selected.
  virtual int InterfaceRow() const = 0;

  // The destination field: the text as typed, and the hint it shows while it is empty. Setting
  // the text raises the field's change event as typing does.
  virtual std::string DestinationText() const = 0;
  virtual void SetDestinationText(const std::string& text) = 0;
  virtual void SetDestinationPlaceholder(const std::string& text) = 0;

  // Returns when the About window has been closed; events go on being dispatched meanwhile.
  virtual void ShowAboutModal() = 0;
  // Shows the RDM window, or brings it to the front; returns at once.
  virtual void ShowRdmWindow() = 0;
  // Closes the main window by the same path as its close box.
  virtual void CloseWindow() = 0;
};

// A periodic clock: the frame clock, and the Art-Net poll clock. Enabling starts a fresh period;
// disabling drops a tick that is due; setting either property to the value it has does nothing.
class IFrameTimer {
 public:
  virtual ~IFrameTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(int milliseconds) = 0;
};

// A failure of the UDP client, carrying the system's message.
class ESocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An IPv4 UDP client that only sends. Activate and Deactivate do nothing when the client is
// already in that state; Activate and Send throw ESocketError when the system refuses.
class IUdpClient {
 public:
  virtual ~IUdpClient() = default;
  virtual void SetRemotePort(std::uint16_t port) = 0;
  virtual void SetRemoteHost(const std::string& host) = 0;
  // The network interface, by name, that every datagram leaves through from now on; empty for
  // the system's routing (no multicast option set). An interface that is gone fails the send.
  virtual void SetOutgoingInterface(const std::string& name) = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual void Send(std::span<const std::uint8_t> datagram) = 0;
  // The same to another host on the same port, through the same interface.
  virtual void SendTo(const std::string& host, std::span<const std::uint8_t> datagram) = 0;
};

// An IPv4 address in host order: 192.0.2.1 is 0xC0000201.
using TIPv4Address = std::uint32_t;

// The Art-Net socket: IPv4 UDP bound to one port on every interface, shared with other programs
// where the system allows, that sends to many peers and receives. Open does nothing when the
// socket is open; Open and the sends throw ESocketError when the system refuses. The platform
// hands every datagram received to the window logic (TfmMain::ArtNetSocketRead).
class IArtNetSocket {
 public:
  virtual ~IArtNetSocket() = default;
  virtual void Open(std::uint16_t port) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // A unicast datagram; the system refuses a broadcast address.
  virtual void SendTo(TIPv4Address address, std::uint16_t port,
                      std::span<const std::uint8_t> datagram) = 0;
  // A datagram to a broadcast address: this one send is allowed to broadcast.
  virtual void Broadcast(TIPv4Address address, std::uint16_t port,
                         std::span<const std::uint8_t> datagram) = 0;
};

// One IPv4 address of a network interface that is up and can send multicast.
struct TNetworkInterface {
  std::string Name;
  std::string Address;    // dotted decimal
  std::string Netmask;    // dotted decimal; empty when unknown
  std::string Broadcast;  // the network's directed broadcast address; empty when it has none
  bool operator==(const TNetworkInterface&) const = default;
};

// The system's network interfaces that can carry the E1.31 output.
class INetworkInterfaces {
 public:
  virtual ~INetworkInterfaces() = default;
  // One entry for each IPv4 address, in the system's order; the entries of one interface come
  // together, its first address first.
  virtual std::vector<TNetworkInterface> List() const = 0;
};

// Values stored by name; what a store holds is untrusted.
using TStoredValues = std::map<std::string, std::string>;

// Where the bench's setup is kept between runs. Read gives what can be read of it (nothing when
// there is nothing to read); neither throws, and a store that cannot be written says so itself.
// Write sets the values it is given and returns without waiting for a disk.
class ISetupStore {
 public:
  virtual ~ISetupStore() = default;
  virtual TStoredValues Read() = 0;
  virtual void Write(const TStoredValues& values) = 0;
};
