// SPDX-License-Identifier: MIT
// The main window's logic: adapter choice, enabling rules, the frame and its encoding, the
// frame clock, the USB and the E1.31 outputs. It reaches the toolkit only through the seams.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acn_classes/sacn_sender.h"
#include "main/seams.h"
#include "usb/d2xx_access.h"

enum TAdapterType : std::uint8_t { atDMXOpen = 0, atDMXPro = 1, atE131 = 2 };

// "DMX Open" or "DMX Pro": an adapter that reaches the dongle through the D2XX driver.
constexpr bool IsUSBAdapter(TAdapterType adapterType) {
  return adapterType == atDMXOpen || adapterType == atDMXPro;
}

inline constexpr std::uint16_t E131Port = 5568;

// What the dongle list shows for a device whose names could not be read: on Linux for lack of
// rights (the udev rules of the README give them), on Windows because another program holds it.
#ifdef _WIN32
inline constexpr const char* NoAccessText =
    "No access to this FTDI device: another program is using it";
#else
inline constexpr const char* NoAccessText = "No access to this FTDI device: see README, udev";
#endif

// Finds the D2XX driver once, when the window is made; null when there is none.
using TD2XXDriverSource = std::function<const TD2XXDriver*()>;

class TfmMain {
 public:
  // The sender's component identifier comes from the composition, which knows the machine.
  TfmMain(IMainControls& controls, IFrameTimer& frameTimer, IUdpClient& udpClient,
          const INetworkInterfaces& networkInterfaces, TD2XXDriverSource driverSource,
          const TCIDBytes& sourceCID);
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
  void mnAboutClick();

  // Control events.
  void edBoardTypeChange();
  void edAddressChange();
  void edUniverseChange();
  void edDestinationChange();
  void btE131PortClick();
  void btUSBPortClick();
  void btRescanClick();
  void btNextBoardClick();
  void FrameTimerTimer();

  void SelectAdapter(TAdapterType adapterType);
  void UpdateControls();
  void StopOutput();

  // The window's state, read by the tests and changed only through the handlers above.
  bool USBOutputEnabled() const { return fUSBOutputEnabled; }
  bool E131OutputEnabled() const { return fE131OutputEnabled; }
  std::int32_t StartAddress() const { return fStartAddress; }
  TAdapterType AdapterType() const { return fAdapterType; }
  const std::array<std::uint8_t, 513>& DMXBuffer() const { return fDMXBuffer; }
  // Null before FormCreate and after FormDestroy.
  const TSACNSender* SACNSender() const { return fSACNSender.get(); }

 private:
  void UpdateChannels();
  void ResetFrame();
  void SendFrame();
  void SetE131Destination();
  void ShowDestinationPlaceholder();
  void EndE131Stream();
  void ListInterfaces();
  std::string ChosenInterface() const;
  void ScanDongles();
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

  IMainControls& fControls;
  IFrameTimer& FrameTimer;
  IUdpClient& UDPClient;
  const INetworkInterfaces& fNetworkInterfaces;
  // The interfaces of the rows after "Default" in the interface list.
  std::vector<TNetworkInterface> fInterfaces;
  // The devices of the dongle list's rows, with the exact bytes the driver listed them with.
  std::vector<TDeviceInfo> fDongles;
  TD2XXDriverSource fDriverSource;
  TD2XXAccess fD2XX;
};
