// SPDX-License-Identifier: MIT
// The main window's logic: adapter choice, enabling rules, the frame and its encoding, the
// frame clock, the USB and the network outputs (E1.31, Art-Net). It reaches the toolkit only
// through the seams.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acn_classes/sacn_sender.h"
#include "artnet/artnet_packets.h"
#include "main/adapter_type.h"
#include "main/artnet_nodes.h"
#include "main/artnet_rdm.h"
#include "main/kept_setup.h"
#include "main/rdm_output.h"
#include "main/seams.h"
#include "usb/d2xx_access.h"
#include "usb/pro_widget_rdm.h"

inline constexpr std::uint16_t E131Port = 5568;

// What the dongle list shows for a device whose names could not be read: on Linux for lack of
// rights (the udev rules of the README give them), on Windows because another program holds it.
#ifdef _WIN32
inline constexpr const char* NoAccessText =
    "No access to this FTDI device: another program is using it";
#else
inline constexpr const char* NoAccessText = "No access to this FTDI device: see README, udev";
#endif
// What the dongle list shows, once, for a chip that does not answer its driver.
inline constexpr const char* NotAnsweringText =
    "FTDI device not answering: unplug it and plug it in again";

// Finds the D2XX driver once, when the window is made; null when there is none.
using TD2XXDriverSource = std::function<const TD2XXDriver*()>;

class TfmMain final : public IRdmOutput {
 public:
  // The sender's component identifier comes from the composition, which knows the machine.
  TfmMain(IMainControls& controls, IFrameTimer& frameTimer, IFrameTimer& pollTimer,
          IUdpClient& udpClient, IArtNetSocket& artNetSocket,
          const INetworkInterfaces& networkInterfaces, ISetupStore& setupStore,
          TD2XXDriverSource driverSource, const TCIDBytes& sourceCID);
  TfmMain(const TfmMain&) = delete;
  TfmMain& operator=(const TfmMain&) = delete;

  // Lifecycle events of the window.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();

  // Menu commands.
  void mnExitClick();
  void mnDMXOpenClick();
  void mnDMXProClick();
  void mnE131Click();
  void mnArtNetClick();
  void mnAboutClick();
  void mnRdmDevicesClick();

  // Control events.
  void edBoardTypeChange();
  void edAddressChange();
  void edUniverseChange();
  void edDestinationChange();
  void edInterfaceChange();
  void btE131PortClick();
  void btUSBPortClick();
  void btRescanClick();
  void btNextBoardClick();
  void FrameTimerTimer();
  // The Art-Net poll clock's tick, and each datagram that the Art-Net socket receives from the
  // address.
  void PollTimerTimer();
  void ArtNetSocketRead(TIPv4Address source, std::span<const std::uint8_t> datagram);

  void SelectAdapter(TAdapterType adapterType);
  void UpdateControls();
  void StopOutput();
  // RDM runs on the running output of the chosen adapter, through the RDM window's logic, which
  // is told when the output opens, closes or changes.
  IRdmPort* RdmPort() override;
  std::string RdmUnavailable() const override;
  void SetRdmListener(IRdmListener* listener) { fRdmListener = listener; }

  // Stores the setup shown, for the next run: when the window closes, when an output opens, and
  // when the desktop session ends.
  void KeepSetup();

  // The window's state, read by the tests and changed only through the handlers above.
  bool USBOutputEnabled() const { return fUSBOutputEnabled; }
  bool E131OutputEnabled() const { return fE131OutputEnabled; }
  bool ArtNetOutputEnabled() const { return fArtNetOutputEnabled; }
  const TArtNetNodes& ArtNetNodes() const { return fArtNetNodes; }
  std::int32_t StartAddress() const { return fStartAddress; }
  TAdapterType AdapterType() const { return fAdapterType; }
  const std::array<std::uint8_t, 513>& DMXBuffer() const { return fDMXBuffer; }
  // Null before FormCreate and after FormDestroy.
  const TSACNSender* SACNSender() const { return fSACNSender.get(); }

 private:
  void UpdateChannels();
  void ResetFrame();
  void SendFrame();
  void StartFrames(int intervalMs);
  void TellRdm();
  void ScanDongles();

  // The network outputs (network_outputs.cpp).
  bool NetworkOutputRunning() const { return fE131OutputEnabled || fArtNetOutputEnabled; }
  void PrepareNetworkOutput();
  void SetUniverseRange();
  void ShowNetworkState();
  void ShowNetworkFailure(const std::string& message);
  void ListInterfaces();
  std::string ChosenInterface() const;
  void SetE131Destination();
  void StartE131();
  void SendE131Frame();
  void EndE131Stream();
  void EnterArtNet();
  void LeaveArtNet();
  void StartArtNet();
  void PollArtNet();
  void ListPolledNetworks();
  bool OnAPolledNetwork(TIPv4Address address) const;
  void AnswerArtPoll(TIPv4Address poller);
  TIPv4Address OwnAddressToward(TIPv4Address peer) const;
  TPortAddress PortAddress() const;
  void SendArtDmx();
  TArtNetRdmRoute ArtNetRdmRoute() const;
  // False when the device refused the line settings (and was closed again).
  bool OpenUSBOutput(std::uint8_t StopBitsCode);
  void CloseUSBOutput();

  bool fUSBOutputEnabled = false;
  bool fE131OutputEnabled = false;
  std::int32_t fStartAddress = 0;
  TAdapterType fAdapterType = atDMXOpen;
  std::array<std::uint8_t, 513> fDMXBuffer{};
  std::unique_ptr<TSACNSender> fSACNSender;
  TCIDBytes fSourceCID;
  // The levels of the last E1.31 packet built, which the packets that end the stream repeat.
  TDMXArray fLastE131Levels{};
  // Where the running E1.31 stream goes, and the frames sent since it started (the universe
  // discovery packets follow their count).
  std::string fE131Host;
  bool fE131Multicast = true;
  unsigned fE131Frames = 0;

  bool fArtNetOutputEnabled = false;
  // The address typed for the running Art-Net output; none when it sends to the nodes.
  std::optional<TIPv4Address> fArtNetUnicast;
  TArtNetNodes fArtNetNodes;
  std::uint8_t fArtDmxSequence = 0;
  // The networks Kelvane polled last: this computer's address there, the mask and the
  // broadcast address.
  struct TPolledNetwork {
    TIPv4Address Address;
    TIPv4Address Mask;
    TIPv4Address Broadcast;
  };
  std::vector<TPolledNetwork> fPolledNetworks;
  // Polls from others are answered, but only so often between two polls of Kelvane's.
  int fArtPollRepliesLeft = 0;
  std::vector<TIPv4Address> fArtPollPollers;
  unsigned fArtPollRepliesSent = 0;
  // Why the running network output's last frame did not go out; empty once one did.
  std::string fNetworkFailure;

  IMainControls& fControls;
  IFrameTimer& FrameTimer;
  IFrameTimer& PollTimer;
  IUdpClient& UDPClient;
  IArtNetSocket& ArtNetSocket;
  const INetworkInterfaces& fNetworkInterfaces;
  // The interfaces of the rows after "Default" in the interface list.
  std::vector<TNetworkInterface> fInterfaces;
  // The devices of the dongle list's rows, with the exact bytes the driver listed them with.
  std::vector<TDeviceInfo> fDongles;
  ISetupStore& fSetupStore;
  // What was kept of the interface and the dongle: chosen at their first listing, and kept on
  // while this run lists none.
  std::string fKeptInterface;
  std::string fKeptDongle;
  bool fInterfaceRestored = false;
  bool fDongleRestored = false;
  TD2XXDriverSource fDriverSource;
  TD2XXAccess fD2XX;
  // RDM through the DMX Pro widget while its port is open.
  TProWidgetRdmPort fProWidgetRdm{fD2XX};
  IRdmListener* fRdmListener = nullptr;
  // RDM over the running Art-Net output, through its socket.
  TArtNetRdmPort fArtNetRdm{ArtNetSocket, [this] { return ArtNetRdmRoute(); }};
};
