// SPDX-License-Identifier: MIT
// The main window's logic; every handler runs on the user-interface thread, one at a time.
#include "main/tfm_main.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "main/board_models.h"
#include "main/network_destination.h"

namespace {

constexpr int DMXOpenIntervalMs = 50;
constexpr int DMXProIntervalMs = 500;
constexpr std::uint8_t DMXOpenStopBitsCode = FT_STOP_BITS_2;
constexpr std::uint8_t DMXProStopBitsCode = FT_STOP_BITS_15;
// Arms the frame clock when it goes out of scope, also when a send throws.
class TRearmOnExit {
 public:
  explicit TRearmOnExit(IFrameTimer& timer) : fTimer(timer) {}
  TRearmOnExit(const TRearmOnExit&) = delete;
  TRearmOnExit& operator=(const TRearmOnExit&) = delete;
  ~TRearmOnExit() { fTimer.SetEnabled(true); }

 private:
  IFrameTimer& fTimer;
};

// A framed widget reports this description; any ASCII letter case counts, nothing else is folded.
bool IsProWidget(std::string_view description) {
  constexpr std::string_view ProDescription = "DMX USB PRO";
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (description.size() != ProDescription.size()) return false;
  for (std::size_t i = 0; i < description.size(); ++i) {
    if (upper(description[i]) != ProDescription[i]) return false;
  }
  return true;
}

const TBoardModel* ModelAt(int index) {
  if (index < 0 || index >= static_cast<int>(BoardModels.size())) return nullptr;
  return &BoardModels[static_cast<std::size_t>(index)];
}

}  // namespace

TfmMain::TfmMain(IMainControls& controls, IFrameTimer& frameTimer, IFrameTimer& pollTimer,
                 IUdpClient& udpClient, IArtNetSocket& artNetSocket,
                 const INetworkInterfaces& networkInterfaces, ISetupStore& setupStore,
                 TD2XXDriverSource driverSource, const TCIDBytes& sourceCID)
    : fSourceCID(sourceCID),
      fControls(controls),
      FrameTimer(frameTimer),
      PollTimer(pollTimer),
      UDPClient(udpClient),
      ArtNetSocket(artNetSocket),
      fNetworkInterfaces(networkInterfaces),
      fSetupStore(setupStore),
      fDriverSource(std::move(driverSource)) {}

void TfmMain::FormCreate() {
  fSACNSender = std::make_unique<TSACNSender>();
  fSACNSender->SetStartCode(0);
  fSACNSender->SetCID(TACNCID::FromBytes(fSourceCID));
  UDPClient.SetRemotePort(E131Port);
  // The D2XX access only ever returns statuses; without a driver the USB outputs list no device
  // and everything else works.
  fD2XX.SetDriver(fDriverSource ? fDriverSource() : nullptr);
}

// The window shows the setup kept from the last run (the first model, address 1 and universe 1
// on "DMX Open" when none was), stopped. The adapter comes last: a socket that the system
// refuses then leaves the rest of the setup shown.
void TfmMain::FormShow() {
  const TKeptSetup setup = RestoreSetup(fSetupStore.Read());
  fKeptInterface = setup.Interface;
  fKeptDongle = setup.Dongle;
  fControls.SetDestinationText(setup.Destination);
  // Art-Net's Port-Address 0 is below E1.31's range, which the field has until a network
  // adapter sets its own.
  if (setup.Universe == 0) fControls.SetSpinMinimum(TSpinField::edUniverse, 0);
  fControls.SetSpinValue(TSpinField::edUniverse, setup.Universe);
  ShowNetworkState();
  fControls.SelectBoardType(setup.BoardType);
  edBoardTypeChange();
  fControls.SetSpinValue(TSpinField::edAddress, setup.StartAddress);
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
  SelectAdapter(setup.Adapter);
}

void TfmMain::FormClose() {
  StopOutput();
  KeepSetup();
}

void TfmMain::KeepSetup() {
  TKeptSetup setup;
  setup.Adapter = fAdapterType;
  setup.BoardType = fControls.BoardTypeIndex();
  setup.StartAddress = fControls.SpinValue(TSpinField::edAddress);
  setup.Universe = fControls.SpinValue(TSpinField::edUniverse);
  setup.Destination = fControls.DestinationText();
  // The interface and the dongle chosen where this run listed them; otherwise the ones kept.
  if (fInterfaceRestored) fKeptInterface = ChosenInterface();
  const int row = fControls.DongleRow();
  if (IsUSBAdapter(fAdapterType) && row >= 0 && row < static_cast<int>(fDongles.size())) {
    fKeptDongle = fDongles[static_cast<std::size_t>(row)].SerialNumber;
  }
  setup.Interface = fKeptInterface;
  setup.Dongle = fKeptDongle;
  fSetupStore.Write(StoreSetup(setup));
}

void TfmMain::FormDestroy() {
  // No tick may reach a sender that is gone.
  FrameTimer.SetEnabled(false);
  PollTimer.SetEnabled(false);
  ArtNetSocket.Close();
  fSACNSender.reset();
}

void TfmMain::mnExitClick() {
  fControls.CloseWindow();
}
void TfmMain::mnDMXOpenClick() {
  SelectAdapter(atDMXOpen);
}
void TfmMain::mnDMXProClick() {
  SelectAdapter(atDMXPro);
}
void TfmMain::mnE131Click() {
  SelectAdapter(atE131);
}
void TfmMain::mnArtNetClick() {
  SelectAdapter(atArtNet);
}
void TfmMain::mnAboutClick() {
  fControls.ShowAboutModal();
}
void TfmMain::mnRdmDevicesClick() {
  fControls.ShowRdmWindow();
}

void TfmMain::SelectAdapter(TAdapterType adapterType) {
  StopOutput();
  const bool changed = adapterType != fAdapterType;
  fAdapterType = adapterType;
  fControls.SetChecked(TMenuItem::mnDMXOpen, adapterType == atDMXOpen);
  fControls.SetChecked(TMenuItem::mnDMXPro, adapterType == atDMXPro);
  fControls.SetChecked(TMenuItem::mnE131, adapterType == atE131);
  fControls.SetChecked(TMenuItem::mnArtNet, adapterType == atArtNet);
  fControls.SetEnabled(TControl::gbUSB, IsUSBAdapter(adapterType));
  fControls.SetEnabled(TControl::gbE131, IsNetworkAdapter(adapterType));
  fControls.SetEnabled(TControl::btE131Port, IsNetworkAdapter(adapterType));
  PrepareNetworkOutput();
  UpdateControls();
  ScanDongles();
  // The RDM window says what the new adapter offers.
  if (changed) TellRdm();
}

void TfmMain::UpdateControls() {
  const bool usbIdle = IsUSBAdapter(fAdapterType) && !fUSBOutputEnabled;
  fControls.SetEnabled(TControl::edDongleList, usbIdle);
  fControls.SetEnabled(TControl::btRescan, usbIdle);
  fControls.SetCaption(TCaptioned::btUSBPort, fUSBOutputEnabled ? "Close Port" : "Open Port");
  const bool networkIdle = IsNetworkAdapter(fAdapterType) && !NetworkOutputRunning();
  fControls.SetEnabled(TControl::edUniverse, networkIdle);
  fControls.SetEnabled(TControl::edDestination, networkIdle);
  // The interface is for the multicast group and the polls: a typed unicast address takes the
  // system's route.
  fControls.SetEnabled(TControl::edInterface,
                       networkIdle && NamesTheGroup(fControls.DestinationText()));
  fControls.SetCaption(TCaptioned::btE131Port, NetworkOutputRunning() ? "Close Port" : "Open Port");
  ShowNetworkState();
}

void TfmMain::StopOutput() {
  const bool running = fUSBOutputEnabled || NetworkOutputRunning();
  if (running && fRdmListener && RdmPort()) fRdmListener->RdmOutputEnding();
  if (fUSBOutputEnabled) {
    fUSBOutputEnabled = false;
    CloseUSBOutput();
  } else if (fE131OutputEnabled) {
    fE131OutputEnabled = false;
    EndE131Stream();
    UDPClient.Deactivate();
  } else if (fArtNetOutputEnabled) {
    // Art-Net has no end-of-stream packet: a stop simply stops. The socket stays open for the
    // polls while Art-Net is chosen.
    fArtNetOutputEnabled = false;
    fArtNetRdm.Stop();
  }
  fNetworkFailure.clear();
  UpdateControls();
  if (running) TellRdm();
}

void TfmMain::ResetFrame() {
  fDMXBuffer.fill(0);
  fDMXBuffer[1] = 1;
}

void TfmMain::UpdateChannels() {
  const TBoardModel* model = ModelAt(fControls.BoardTypeIndex());
  if (model) {
    const TAddressChannels channels = EncodeAddress(*model, fStartAddress);
    fDMXBuffer[1] = channels.CH1;
    fDMXBuffer[2] = channels.CH2;
  }
  fControls.SetCaption(TCaptioned::laChannel1, "CH1: " + std::to_string(fDMXBuffer[1]));
  fControls.SetCaption(TCaptioned::laChannel2, "CH2: " + std::to_string(fDMXBuffer[2]));
  // The slots the board takes, for its sticker, and whether a next board of the row fits.
  fControls.SetCaption(TCaptioned::laSlots,
                       model ? "Slots " + std::to_string(fStartAddress) + "\u2013" +
                                   std::to_string(fStartAddress + model->Channels - 1)
                             : "");
  fControls.SetEnabled(TControl::btNextBoard,
                       model && NextBoardAddress(*model, fStartAddress).has_value());
  if (fAdapterType == atE131) fSACNSender->SetLevels(fDMXBuffer);
}

void TfmMain::edBoardTypeChange() {
  if (const TBoardModel* model = ModelAt(fControls.BoardTypeIndex())) {
    const int maximum = model->HighestStartAddress();
    fControls.SetSpinMaximum(TSpinField::edAddress, maximum);
    // A lowered value raises the field's change event, which re-reads fStartAddress.
    if (fControls.SpinValue(TSpinField::edAddress) > maximum) {
      fControls.SetSpinValue(TSpinField::edAddress, maximum);
    }
  }
  UpdateChannels();
}

// The start address of the next board of the row, through the address field, so that all that
// follows an address step follows it.
void TfmMain::btNextBoardClick() {
  const TBoardModel* model = ModelAt(fControls.BoardTypeIndex());
  if (!model) return;
  if (const std::optional<int> next = NextBoardAddress(*model, fStartAddress)) {
    fControls.SetSpinValue(TSpinField::edAddress, *next);
  }
}

void TfmMain::edAddressChange() {
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
}

void TfmMain::SendFrame() {
  FrameTimer.SetEnabled(false);
  if (fUSBOutputEnabled) {
    // The device's answers are not looked at: the clock is re-armed whatever the writes met.
    if (fAdapterType == atDMXOpen) {
      fD2XX.SendOpenDMXFrame(fDMXBuffer);
      FrameTimer.SetEnabled(true);
    } else if (fAdapterType == atDMXPro) {
      fD2XX.SendProFrame(fDMXBuffer);
      FrameTimer.SetEnabled(true);
    }
  } else if (NetworkOutputRunning()) {
    // Re-armed whether or not the send succeeds, so that the stream resumes by itself once the
    // network takes datagrams again; a failure still reaches the caller.
    TRearmOnExit rearm(FrameTimer);
    try {
      if (fE131OutputEnabled) {
        SendE131Frame();
      } else {
        SendArtDmx();
      }
    } catch (const ESocketError& error) {
      ShowNetworkFailure(error.what());
      throw;
    }
    ShowNetworkFailure("");
  }
}

void TfmMain::FrameTimerTimer() {
  SendFrame();
}

void TfmMain::ScanDongles() {
  fControls.ClearDongleList();
  fDongles.clear();
  if (IsUSBAdapter(fAdapterType)) {
    for (TDeviceInfo& device : fD2XX.ListDevices()) {
      // A device that could not be read may be of either kind: its hint shows under both.
      if (device.NoAccess) {
        fControls.AddDongleRow(NoAccessText, "");
      } else if (device.NotAnswering) {
        fControls.AddDongleRow(NotAnsweringText, "");
      } else if (IsProWidget(device.Description) == (fAdapterType == atDMXPro)) {
        fControls.AddDongleRow(device.Description, device.SerialNumber);
      } else {
        continue;
      }
      fDongles.push_back(std::move(device));
    }
  }
  if (!fDongles.empty()) {
    // The first dongle that can be opened is chosen, a hint row only when there is none; the
    // first listing of the run chooses the kept dongle when it is attached.
    const auto openable = std::find_if(fDongles.begin(), fDongles.end(),
                                       [](const TDeviceInfo& dongle) { return dongle.Openable(); });
    int row = openable == fDongles.end() ? 0 : static_cast<int>(openable - fDongles.begin());
    if (!fDongleRestored) {
      for (std::size_t i = 0; i < fDongles.size(); ++i) {
        if (!fKeptDongle.empty() && fDongles[i].SerialNumber == fKeptDongle) {
          row = static_cast<int>(i);
          break;
        }
      }
      fDongleRestored = true;
    }
    fControls.SelectDongleRow(row);
  }
  fControls.SetEnabled(TControl::btUSBPort, !fDongles.empty());
}

void TfmMain::btRescanClick() {
  ScanDongles();
}

void TfmMain::btUSBPortClick() {
  if (fUSBOutputEnabled) {
    StopOutput();
    return;
  }
  if (!IsUSBAdapter(fAdapterType)) return;
  const int row = fControls.DongleRow();
  if (row < 0 || row >= static_cast<int>(fDongles.size())) return;
  // A device is opened by the bytes the driver listed, never by what the list shows: the serial
  // number when it has one, else the description.
  const TDeviceInfo& dongle = fDongles[static_cast<std::size_t>(row)];
  // It has no name to be opened by: the user has no right to open it, or it does not answer.
  if (!dongle.Openable()) return;
  const bool bySerialNumber = !dongle.SerialNumber.empty();
  if (!fD2XX.Open(bySerialNumber ? dongle.SerialNumber : dongle.Description,
                  bySerialNumber ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION,
                  fAdapterType == atDMXPro ? TD2XXAccess::TWireForm::Pro
                                           : TD2XXAccess::TWireForm::OpenDMX)) {
    return;
  }
  if (!OpenUSBOutput(fAdapterType == atDMXOpen ? DMXOpenStopBitsCode : DMXProStopBitsCode)) {
    return;
  }
  StartFrames(fAdapterType == atDMXOpen ? DMXOpenIntervalMs : DMXProIntervalMs);
}

// The last steps of every output start, its running flag set: the frame encoded and the first
// frame sent at once, the clock armed for the next, and only then the setup handed to the store.
// A first frame that the network refuses leaves the output running, and its setup is kept too.
void TfmMain::StartFrames(int intervalMs) {
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
  FrameTimer.SetInterval(intervalMs);
  try {
    SendFrame();
  } catch (...) {
    KeepSetup();
    TellRdm();
    throw;
  }
  KeepSetup();
  TellRdm();
}

void TfmMain::TellRdm() {
  if (fRdmListener) fRdmListener->RdmOutputChanged();
}

// The DMX Pro widget answers RDM requests through its own labels once its port is open; an
// Art-Net node, through the running output's socket.
IRdmPort* TfmMain::RdmPort() {
  if (fAdapterType == atDMXPro && fUSBOutputEnabled) return &fProWidgetRdm;
  if (fAdapterType == atArtNet && fArtNetOutputEnabled) return &fArtNetRdm;
  return nullptr;
}

std::string TfmMain::RdmUnavailable() const {
  switch (fAdapterType) {
    case atDMXOpen:
      return "A DMX Open dongle only sends: it cannot hear RDM answers. Choose DMX Pro (a widget "
             "with RDM firmware) or Art-Net in the Adapter menu.";
    case atDMXPro:
      // Open, the widget may still have told that its firmware carries no RDM.
      return fUSBOutputEnabled ? fProWidgetRdm.Unavailable()
                               : "Open the DMX Pro widget's port first (\"Open Port\").";
    case atE131:
      return "E1.31 carries no RDM. Choose DMX Pro or Art-Net in the Adapter menu.";
    case atArtNet:
      return fArtNetOutputEnabled ? "" : "Open the Art-Net output first (\"Open Port\").";
  }
  return "";
}

bool TfmMain::OpenUSBOutput(std::uint8_t StopBitsCode) {
  // A device that refuses the line settings has been closed again: the output does not start.
  if (!fD2XX.SetLineSettings(StopBitsCode)) return false;
  ResetFrame();
  fUSBOutputEnabled = true;
  UpdateControls();
  return true;
}

void TfmMain::CloseUSBOutput() {
  // The RDM window's last request (told that the output ends) goes before the widget closes.
  fProWidgetRdm.OutputClosing();
  // The access knows the wire form it opened the device for: a framed widget gets the closing
  // message.
  fD2XX.CloseUSBOutput();
}
