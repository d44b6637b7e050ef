// SPDX-License-Identifier: MIT
// The network outputs of the main window: what goes where, when, and how it ends, for E1.31
// (multicast to the universe's group or unicast, with universe discovery and a clean end) and
// Art-Net (polls, the nodes that answer, ArtDmx by unicast).
#include <algorithm>
#include <optional>
#include <string>

#include "artnet/artnet_rdm.h"
#include "main/network_destination.h"
#include "main/tfm_main.h"

namespace {

constexpr int E131IntervalMs = 50;
constexpr int ArtNetIntervalMs = 50;
constexpr int E131LowestUniverse = 1;
constexpr int E131HighestUniverse = 63999;
// A source that stops sends this many packets with the Stream_Terminated option.
constexpr int StreamTerminatedPackets = 3;
// Sources send a universe discovery packet every 10 s: every 200th frame at 50 ms.
constexpr unsigned FramesPerUniverseDiscovery = 200;
// Art-Net controllers poll every 2.5 to 3 s.
constexpr int ArtPollIntervalMs = 2750;
// Every poll, Kelvane's own among them, is answered, but a flood of polls does not turn into a
// flood of replies: between two polls of Kelvane's, at most this many replies, and two to any
// one poller.
constexpr int ArtPollRepliesPerPoll = 32;
constexpr int ArtPollRepliesPerPoller = 2;
constexpr const char* ArtNetEmptyDestination = "the nodes that take the universe";

std::string NodeCount(std::size_t count) {
  return count == 1 ? "1 node" : std::to_string(count) + " nodes";
}

}  // namespace

// The caption, the universe's range and the destination follow the chosen adapter; leaving
// Art-Net closes its socket and ends its polls.
void TfmMain::PrepareNetworkOutput() {
  if (fAdapterType != atArtNet) LeaveArtNet();
  if (!IsNetworkAdapter(fAdapterType)) return;
  fControls.SetCaption(TCaptioned::gbE131,
                       fAdapterType == atArtNet ? "Art-Net Bridge" : "E1.31 Bridge");
  SetUniverseRange();
  ListInterfaces();
  if (fAdapterType == atE131) {
    SetE131Destination();
    UDPClient.Activate();
  } else {
    EnterArtNet();
  }
}

// E1.31 universes run from 1 to 63999, Art-Net Port-Addresses from 0 to 32767. A number that
// fits the new range stays; one that does not becomes the nearest that does.
void TfmMain::SetUniverseRange() {
  if (fAdapterType == atArtNet) {
    fControls.SetSpinMinimum(TSpinField::edUniverse, 0);
    fControls.SetSpinMaximum(TSpinField::edUniverse, HighestPortAddress);
  } else {
    fControls.SetSpinMaximum(TSpinField::edUniverse, E131HighestUniverse);
    fControls.SetSpinMinimum(TSpinField::edUniverse, E131LowestUniverse);
  }
}

// What the group shows of where frames go: the empty destination field's hint, the Art-Net
// Port-Address as nodes show it, and, while the output runs, where it sends or that it sends
// nothing.
void TfmMain::ShowNetworkState() {
  const int universe = fControls.SpinValue(TSpinField::edUniverse);
  std::string state;
  if (fAdapterType == atArtNet) {
    const TPortAddress portAddress = PortAddress();
    const std::string name = PortAddressText(portAddress);
    const std::vector<TIPv4Address> takers = fArtNetNodes.Takers(portAddress);
    fControls.SetCaption(TCaptioned::laPortAddress, "Net:Sub:Uni\n" + name);
    if (!takers.empty()) {
      fControls.SetDestinationPlaceholder(NodeCount(takers.size()) +
                                          (takers.size() == 1 ? " takes " : " take ") + name);
    } else {
      fControls.SetDestinationPlaceholder(fArtNetNodes.Empty() ? "No node has answered yet"
                                                               : "No node takes " + name);
    }
    if (fArtNetOutputEnabled && !fNetworkFailure.empty()) {
      state = "Not sent: " + fNetworkFailure;
    } else if (fArtNetOutputEnabled) {
      if (fArtNetUnicast) {
        state = "Sending to " + IPv4Text(*fArtNetUnicast);
      } else if (takers.empty()) {
        state = "No node takes " + name + ": nothing is sent";
      } else {
        state =
            "Sending to " + (takers.size() == 1 ? IPv4Text(takers[0]) : NodeCount(takers.size()));
      }
    }
  } else {
    fControls.SetCaption(TCaptioned::laPortAddress, "");
    fControls.SetDestinationPlaceholder(MulticastGroup(universe) + " (multicast)");
    if (fE131OutputEnabled) {
      state = fNetworkFailure.empty()
                  ? "Sending to " + fE131Host + (fE131Multicast ? " (multicast)" : "")
                  : "Not sent: " + fNetworkFailure;
    }
  }
  fControls.SetCaption(TCaptioned::laNetworkState, state);
}

// The line under "Open Port" says why frames do not go out while the sends fail, and where they
// go again once one succeeds.
void TfmMain::ShowNetworkFailure(const std::string& message) {
  if (message == fNetworkFailure) return;
  fNetworkFailure = message;
  ShowNetworkState();
}

// Rows: "Default" (the system's routing), then each interface once, as "name  address" with its
// first address. The choice is kept while its interface is there, by name; otherwise "Default"
// is chosen.
void TfmMain::ListInterfaces() {
  // The first listing of the run chooses the kept interface.
  const std::string chosen = fInterfaceRestored ? ChosenInterface() : fKeptInterface;
  fInterfaceRestored = true;
  fInterfaces.clear();
  for (const TNetworkInterface& entry : fNetworkInterfaces.List()) {
    const bool listed =
        std::any_of(fInterfaces.begin(), fInterfaces.end(),
                    [&](const TNetworkInterface& row) { return row.Name == entry.Name; });
    if (!listed) fInterfaces.push_back(entry);
  }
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

// The field takes input only while a network output is chosen; the program sets it otherwise
// (the kept setup at the start), and that points no socket anywhere.
void TfmMain::edUniverseChange() {
  if (fAdapterType == atE131) {
    SetE131Destination();
  } else {
    ShowNetworkState();
  }
}

void TfmMain::edDestinationChange() {
  UpdateControls();
}

// Under Art-Net another interface means other networks: they are polled at once, and the nodes
// of the networks no longer chosen get no more frames.
void TfmMain::edInterfaceChange() {
  if (fAdapterType != atArtNet) return;
  EnterArtNet();
}

void TfmMain::btE131PortClick() {
  if (NetworkOutputRunning()) {
    StopOutput();
  } else if (fAdapterType == atE131) {
    StartE131();
  } else if (fAdapterType == atArtNet) {
    StartArtNet();
  }
}

// --- E1.31 ---

void TfmMain::SetE131Destination() {
  UDPClient.Deactivate();
  const int universe = fControls.SpinValue(TSpinField::edUniverse);
  fSACNSender->SetUniverse(static_cast<std::uint16_t>(universe));
  UDPClient.SetRemoteHost(MulticastGroup(universe));
  ShowNetworkState();
  UDPClient.Activate();
}

void TfmMain::StartE131() {
  // A text that names no single receiver is refused before anything changes.
  const std::string unicast = UnicastDestination(fControls.DestinationText());
  ResetFrame();
  fE131Multicast = unicast.empty();
  fE131Host = fE131Multicast ? MulticastGroup(fSACNSender->Universe()) : unicast;
  UDPClient.SetRemoteHost(fE131Host);
  UDPClient.SetOutgoingInterface(fE131Multicast ? ChosenInterface() : "");
  UDPClient.Activate();
  fE131Frames = 0;
  fE131OutputEnabled = true;
  UpdateControls();
  StartFrames(E131IntervalMs);
}

// One data packet; with the first and then every 200th, on a multicast stream, the universe
// discovery packet that lets monitors list the source. A stream to one node offers nothing to
// the network.
void TfmMain::SendE131Frame() {
  const TSACNBytes packet = fSACNSender->Data();
  fLastE131Levels = fSACNSender->Levels();
  const bool discovery = fE131Multicast && fE131Frames % FramesPerUniverseDiscovery == 0;
  ++fE131Frames;
  UDPClient.Send(packet);
  if (!discovery) return;
  // A monitor's list is a convenience: a refused discovery packet neither stops the stream nor
  // shows an error.
  try {
    UDPClient.SendTo(SACNDiscoveryGroup, fSACNSender->UniverseDiscoveryData());
  } catch (const ESocketError&) {
  }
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

// --- Art-Net ---

TPortAddress TfmMain::PortAddress() const {
  return static_cast<TPortAddress>(
      std::clamp(fControls.SpinValue(TSpinField::edUniverse), 0, int{HighestPortAddress}));
}

// Choosing Art-Net polls at once and then on the poll clock, running or not. A socket that
// cannot be opened now is tried again at every poll, and at "Open Port", which shows why.
void TfmMain::EnterArtNet() {
  ShowNetworkState();
  PollTimer.SetEnabled(false);
  PollTimer.SetInterval(ArtPollIntervalMs);
  PollArtNet();
  PollTimer.SetEnabled(true);
}

void TfmMain::LeaveArtNet() {
  PollTimer.SetEnabled(false);
  ArtNetSocket.Close();
  fArtNetNodes.Clear();
  fArtNetRdm.Stop();
}

void TfmMain::StartArtNet() {
  // A text that names no single receiver is refused before anything changes; so is a socket
  // that cannot be opened, with the system's reason.
  const std::string unicast =
      UnicastDestination(fControls.DestinationText(), ArtNetEmptyDestination);
  const bool wasOpen = ArtNetSocket.IsOpen();
  try {
    ArtNetSocket.Open(ArtNetPort);
  } catch (const ESocketError& error) {
    throw ESocketError("Art-Net port " + std::to_string(ArtNetPort) + ": " + error.what());
  }
  // The nodes have not heard a poll yet.
  if (!wasOpen) PollArtNet();
  fArtNetUnicast = unicast.empty() ? std::nullopt : ParseIPv4(unicast);
  ResetFrame();
  fArtNetOutputEnabled = true;
  fArtNetRdm.Start();
  UpdateControls();
  StartFrames(ArtNetIntervalMs);
}

void TfmMain::PollTimerTimer() {
  if (fAdapterType != atArtNet) {
    PollTimer.SetEnabled(false);
    return;
  }
  PollArtNet();
}

// Broadcasts an ArtPoll to the networks of the chosen interface, or of every interface with
// "Default". Nodes that have left the last three polls unanswered are dropped first, and so are
// the nodes of a network no longer polled (another interface chosen, or an address gone).
void TfmMain::PollArtNet() {
  try {
    ArtNetSocket.Open(ArtNetPort);
  } catch (const ESocketError&) {
    return;
  }
  fArtPollRepliesLeft = ArtPollRepliesPerPoll;
  fArtPollPollers.clear();
  ListPolledNetworks();
  const bool missed = fArtNetNodes.PollSent();
  const auto elsewhere = [this](TIPv4Address node) { return !OnAPolledNetwork(node); };
  const bool nodesElsewhere = fArtNetNodes.Forget(elsewhere);
  fArtNetRdm.Forget(elsewhere);
  if (missed || nodesElsewhere) ShowNetworkState();
  const TArtPollBytes poll = BuildArtPoll();
  for (const TPolledNetwork& network : fPolledNetworks) {
    // A network that refuses the poll (its interface gone) is polled again next time.
    try {
      ArtNetSocket.Broadcast(network.Broadcast, ArtNetPort, poll);
    } catch (const ESocketError&) {
    }
  }
}

// The networks to poll, each once, from the system's interfaces as they are now: every address
// of the chosen interface, or with "Default" of every interface, that has a broadcast address.
void TfmMain::ListPolledNetworks() {
  const std::string chosen = ChosenInterface();
  fPolledNetworks.clear();
  for (const TNetworkInterface& network : fNetworkInterfaces.List()) {
    if (!chosen.empty() && network.Name != chosen) continue;
    const std::optional<TIPv4Address> address = ParseIPv4(network.Address);
    const std::optional<TIPv4Address> mask = ParseIPv4(network.Netmask);
    const std::optional<TIPv4Address> broadcast = ParseIPv4(network.Broadcast);
    if (!address || !mask || !broadcast) continue;
    const bool known =
        std::any_of(fPolledNetworks.begin(), fPolledNetworks.end(),
                    [&](const TPolledNetwork& n) { return n.Broadcast == *broadcast; });
    if (!known) fPolledNetworks.push_back({*address, *mask, *broadcast});
  }
}

// Datagrams on the Art-Net port are untrusted. Only a peer on a network that Kelvane polls is
// heard, and only at an address one host there can have: a reply only ever adds the address it
// came from, so no datagram from elsewhere, forged or not, makes Kelvane send frames there.
void TfmMain::ArtNetSocketRead(TIPv4Address source, std::span<const std::uint8_t> datagram) {
  if (fAdapterType != atArtNet || !OnAPolledNetwork(source)) return;
  const std::optional<std::uint16_t> opCode = ArtNetOpCode(datagram);
  if (opCode == OpPoll) {
    if (ParseArtPoll(datagram)) AnswerArtPoll(source);
  } else if (opCode == OpPollReply) {
    const std::optional<TArtPollReply> reply = ParseArtPollReply(datagram);
    if (reply && fArtNetNodes.Answer(source, reply->OutputPorts(), PortAddress())) {
      ShowNetworkState();
    }
  } else if (opCode == OpTodData || opCode == OpRdm) {
    fArtNetRdm.Receive(source, datagram);
  }
}

// The RDM port asks the nodes that take the Port-Address (each polled network's broadcast for
// the tables), or the typed address alone.
TArtNetRdmRoute TfmMain::ArtNetRdmRoute() const {
  TArtNetRdmRoute route;
  route.PortAddress = PortAddress();
  route.Destination = fArtNetUnicast;
  route.Takers = fArtNetNodes.Takers(route.PortAddress);
  for (const TPolledNetwork& network : fPolledNetworks) {
    route.Broadcasts.push_back(network.Broadcast);
  }
  return route;
}

// A host of the network: neither the network's own address (host part all zeros) nor its
// broadcast address, where the mask leaves room for them (a /31 or /32 has none).
bool TfmMain::OnAPolledNetwork(TIPv4Address address) const {
  if (!IsSingleReceiver(address)) return false;
  return std::any_of(fPolledNetworks.begin(), fPolledNetworks.end(), [&](const TPolledNetwork& n) {
    const TIPv4Address network = n.Address & n.Mask;
    if ((address & n.Mask) != network) return false;
    const bool hostPartBits = (~n.Mask & ~TIPv4Address{1}) != 0;
    return !hostPartBits || (address != network && address != n.Broadcast);
  });
}

// Every Art-Net device answers polls: Kelvane says it is a controller that sends the universe.
void TfmMain::AnswerArtPoll(TIPv4Address poller) {
  if (fArtPollRepliesLeft <= 0) return;
  if (std::count(fArtPollPollers.begin(), fArtPollPollers.end(), poller) >=
      ArtPollRepliesPerPoller) {
    return;
  }
  --fArtPollRepliesLeft;
  fArtPollPollers.push_back(poller);
  TArtPollReplyFields fields;
  fields.IPAddress = OwnAddressToward(poller);
  fields.VersionHigh = KELVANE_VERSION_MAJOR;
  fields.VersionLow = KELVANE_VERSION_MINOR;
  fields.ShortName = "Kelvane";
  fields.LongName = "Kelvane " KELVANE_VERSION;
  fields.PortAddress = PortAddress();
  fields.Sending = fArtNetOutputEnabled;
  // "#code [count] text": code 0001 says all is well; the count is of replies sent.
  const std::string count = std::to_string(fArtPollRepliesSent++ % 10000);
  fields.NodeReport = "#0001 [" + std::string(4 - count.size(), '0') + count + "] " +
                      (fArtNetOutputEnabled ? "Sending " : "Ready for ") +
                      PortAddressText(fields.PortAddress);
  try {
    ArtNetSocket.SendTo(poller, ArtNetPort, BuildArtPollReply(fields));
  } catch (const ESocketError&) {
  }
}

// Kelvane's address on the poller's network, which is one that it polls.
TIPv4Address TfmMain::OwnAddressToward(TIPv4Address peer) const {
  for (const TPolledNetwork& network : fPolledNetworks) {
    if ((network.Address & network.Mask) == (peer & network.Mask)) return network.Address;
  }
  return 0;
}

// Art-Net 4 never broadcasts ArtDmx: one unicast datagram to the typed address, or to each node
// that takes the Port-Address; none while no node does. Every node gets its datagram even when
// another refuses; the first refusal reaches the caller.
void TfmMain::SendArtDmx() {
  const TPortAddress portAddress = PortAddress();
  const std::vector<TIPv4Address> destinations = fArtNetUnicast
                                                     ? std::vector<TIPv4Address>{*fArtNetUnicast}
                                                     : fArtNetNodes.Takers(portAddress);
  if (destinations.empty()) return;
  fArtDmxSequence = static_cast<std::uint8_t>(fArtDmxSequence % 255 + 1);
  const TArtDmxBytes packet = BuildArtDmx(
      fArtDmxSequence, portAddress, std::span<const std::uint8_t, 512>(fDMXBuffer.data() + 1, 512));
  std::optional<ESocketError> refused;
  for (const TIPv4Address destination : destinations) {
    try {
      ArtNetSocket.SendTo(destination, ArtNetPort, packet);
    } catch (const ESocketError& error) {
      // The message names the node the frame did not reach.
      if (!refused) refused = ESocketError(IPv4Text(destination) + ": " + error.what());
    }
  }
  if (refused) throw *refused;
}
