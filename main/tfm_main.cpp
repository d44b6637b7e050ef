// SPDX-License-Identifier: MIT
// The main window's logic; every handler runs on the user-interface thread, one at a time.
#include "main/tfm_main.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "main/board_models.h"
#include "main/e131_destination.h"

namespace {

constexpr int E131IntervalMs = 50;
constexpr int DMXOpenIntervalMs = 50;
constexpr int DMXProIntervalMs = 500;
constexpr std::uint8_t DMXOpenStopBitsCode = FT_STOP_BITS_2;
constexpr std::uint8_t DMXProStopBitsCode = FT_STOP_BITS_15;
// A source that stops sends this many packets with the Stream_Terminated option.
constexpr int StreamTerminatedPackets = 3;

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

TfmMain::TfmMain(IMainControls& controls, IFrameTimer& frameTimer, IUdpClient& udpClient,
                 const INetworkInterfaces& networkInterfaces, TD2XXDriverSource driverSource,
                 const TCIDBytes& sourceCID)
    : fSourceCID(sourceCID),
      fControls(controls),
      FrameTimer(frameTimer),
      UDPClient(udpClient),
      fNetworkInterfaces(networkInterfaces),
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

void TfmMain::FormShow() {
  ShowDestinationPlaceholder();
  SelectAdapter(atDMXOpen);
  fControls.SelectBoardType(0);
  edBoardTypeChange();
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
}

void TfmMain::FormClose() {
  StopOutput();
}

void TfmMain::FormDestroy() {
  // No tick may reach a sender that is gone.
  FrameTimer.SetEnabled(false);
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
void TfmMain::mnAboutClick() {
  fControls.ShowAboutModal();
}

void TfmMain::SelectAdapter(TAdapterType adapterType) {
  StopOutput();
  fAdapterType = adapterType;
  fControls.SetChecked(TMenuItem::mnDMXOpen, adapterType == atDMXOpen);
  fControls.SetChecked(TMenuItem::mnDMXPro, adapterType == atDMXPro);
  fControls.SetChecked(TMenuItem::mnE131, adapterType == atE131);
  fControls.SetEnabled(TControl::gbUSB, IsUSBAdapter(adapterType));
  fControls.SetEnabled(TControl::gbE131, adapterType == atE131);
  fControls.SetEnabled(TControl::btE131Port, adapterType == atE131);
  if (adapterType == atE131) {
    ListInterfaces();
    SetE131Destination();
    UDPClient.Activate();
  }
  UpdateControls();
  ScanDongles();
}

void TfmMain::UpdateControls() {
  const bool usbIdle = IsUSBAdapter(fAdapterType) && !fUSBOutputEnabled;
  fControls.SetEnabled(TControl::edDongleList, usbIdle);
  fControls.SetEnabled(TControl::btRescan, usbIdle);
  fControls.SetCaption(TCaptioned::btUSBPort, fUSBOutputEnabled ? "Close Port" : "Open Port");
  const bool e131Idle = fAdapterType == atE131 && !fE131OutputEnabled;
  fControls.SetEnabled(TControl::edUniverse, e131Idle);
  fControls.SetEnabled(TControl::edDestination, e131Idle);
  // The interface applies to the multicast group only: a unicast address takes the system's route.
  fControls.SetEnabled(TControl::edInterface,
                       e131Idle && NamesTheGroup(fControls.DestinationText()));
  fControls.SetCaption(TCaptioned::btE131Port, fE131OutputEnabled ? "Close Port" : "Open Port");
}

void TfmMain::StopOutput() {
  if (fUSBOutputEnabled) {
    fUSBOutputEnabled = false;
    CloseUSBOutput();
  } else if (fE131OutputEnabled) {
    fE131OutputEnabled = false;
    EndE131Stream();
    UDPClient.Deactivate();
  }
  UpdateControls();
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
  } else if (fE131OutputEnabled) {
    // Re-armed whether or not the send succeeds, so that the stream resumes by itself once the
    // network takes datagrams again; a failure still reaches the caller.
    TRearmOnExit rearm(FrameTimer);
    const TSACNBytes packet = fSACNSender->Data();
    fLastE131Levels = fSACNSender->Levels();
    UDPClient.Send(packet);
  }
}

void TfmMain::FrameTimerTimer() {
  SendFrame();
}

void TfmMain::SetE131Destination() {
  UDPClient.Deactivate();
  const int universe = fControls.SpinValue(TSpinField::edUniverse);
  fSACNSender->SetUniverse(static_cast<std::uint16_t>(universe));
  UDPClient.SetRemoteHost(MulticastGroup(universe));
  ShowDestinationPlaceholder();
  UDPClient.Activate();
}

// The empty destination field shows the group it stands for.
void TfmMain::ShowDestinationPlaceholder() {
  fControls.SetDestinationPlaceholder(MulticastGroup(fControls.SpinValue(TSpinField::edUniverse)) +
                                      " (multicast)");
}

// Receivers release the universe at once on packets with the Stream_Terminated option, instead
// of holding the last frame until their data-loss timeout. The three packets repeat the last
// frame sent (one changed since waits in the levels) and go on with its sequence. A packet that
// cannot be sent is let go: stopping always completes.
void TfmMain::EndE131Stream() {
  const TDMXArray current = fSACNSender->Levels();
  fSACNSender->SetLevels(fLastE131Levels);
  for (int i = 0; i < StreamTerminatedPackets; ++i) {
    try {
      UDPClient.Send(fSACNSender->StreamTerminatedData());
    } catch (const ESocketError&) {
    }
  }
  fSACNSender->SetLevels(current);
}

// Rows: "Default" (the system's routing), then each interface as "name  address". The choice
// is kept while its interface is there, by name; otherwise "Default" is chosen.
void TfmMain::ListInterfaces() {
  const std::string chosen = ChosenInterface();
  fInterfaces = fNetworkInterfaces.List();
  fControls.ClearInterfaceList();
  fControls.AddInterfaceRow("Default");
  int select = 0;
  for (std::size_t i = 0; i < fInterfaces.size(); ++i) {
    fControls.AddInterfaceRow(fInterfaces[i].Name + "  " + fInterfaces[i].Address);
    if (!chosen.empty() && fInterfaces[i].Name == chosen) select = static_cast<int>(i) + 1;
  }
  fControls.SelectInterfaceRow(select);
}

// The name of the interface of the selected row; empty for "Default".
std::string TfmMain::ChosenInterface() const {
  const int row = fControls.InterfaceRow();
  return row > 0 && row <= static_cast<int>(fInterfaces.size()) ? fInterfaces[row - 1].Name : "";
}

void TfmMain::edUniverseChange() {
  SetE131Destination();
}

void TfmMain::edDestinationChange() {
  UpdateControls();
}

void TfmMain::btE131PortClick() {
  if (fE131OutputEnabled) {
    StopOutput();
    return;
  }
  // A text that names no single receiver is refused before anything changes.
  const std::string unicast = UnicastDestination(fControls.DestinationText());
  ResetFrame();
  if (unicast.empty()) {
    UDPClient.SetRemoteHost(MulticastGroup(fSACNSender->Universe()));
    UDPClient.SetOutgoingInterface(ChosenInterface());
  } else {
    UDPClient.SetRemoteHost(unicast);
    UDPClient.SetOutgoingInterface("");
  }
  UDPClient.Activate();
  fE131OutputEnabled = true;
  UpdateControls();
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
  FrameTimer.SetInterval(E131IntervalMs);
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
      } else if (IsProWidget(device.Description) == (fAdapterType == atDMXPro)) {
        fControls.AddDongleRow(device.Description, device.SerialNumber);
      } else {
        continue;
      }
      fDongles.push_back(std::move(device));
    }
  }
  if (!fDongles.empty()) fControls.SelectDongleRow(0);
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
  // It has no name to be opened by, and the user no right to open it.
  if (dongle.NoAccess) return;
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
  fStartAddress = fControls.SpinValue(TSpinField::edAddress);
  UpdateChannels();
  FrameTimer.SetInterval(fAdapterType == atDMXOpen ? DMXOpenIntervalMs : DMXProIntervalMs);
  SendFrame();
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
  // The access knows the wire form it opened the device for: a framed widget gets the closing
  // message.
  fD2XX.CloseUSBOutput();
}
