// SPDX-License-Identifier: MIT
// The Art-Net RDM port: ArtTodControl, ArtTodRequest and ArtRdm out; ArtTodData and ArtRdm in,
// each from where it may come.
#include "main/artnet_rdm.h"

#include <algorithm>
#include <utility>

#include "artnet/artnet_rdm.h"

namespace {

// The destination UID of an RDM request, from its 0xCC start code.
constexpr std::size_t RequestDestinationOffset = 3;
constexpr std::size_t UidSize = 6;

}  // namespace

void TArtNetRdmPort::Start() {
  Stop();
  fRunning = true;
}

void TArtNetRdmPort::Stop() {
  fRunning = false;
  fTables.clear();
  fUids = 0;
  fHeard.clear();
  fAsked.reset();
}

void TArtNetRdmPort::Receive(TIPv4Address source, std::span<const std::uint8_t> datagram) {
  if (!fRunning) return;
  const std::optional<std::uint16_t> opCode = ArtNetOpCode(datagram);
  if (opCode == OpTodData) {
    ReceiveTable(source, datagram, fRoute());
  } else if (opCode == OpRdm) {
    ReceiveAnswer(source, datagram, fRoute());
  }
}

// A table of the chosen Port-Address, from any node of a polled network, or only from the typed
// Destination when there is one (no frame goes to the others). The first block of a port's table
// replaces what that port listed before; UIDs past the limit are not kept, nor heard.
void TArtNetRdmPort::ReceiveTable(TIPv4Address source, std::span<const std::uint8_t> datagram,
                                  const TArtNetRdmRoute& route) {
  const std::optional<TArtTodData> table = ParseArtTodData(datagram);
  if (!table || table->PortAddress != route.PortAddress || table->CommandResponse != ArtTodFull) {
    return;
  }
  if (route.Destination && source != *route.Destination) return;
  const TTableKey key{source, table->BindIndex, table->Port};
  std::vector<TRdmUid>& kept = fTables[key];
  if (table->BlockCount == 0) {
    fUids -= kept.size();
    kept.clear();
  }
  TRdmHeard heard{TRdmHeard::TKind::Table, {}, source, {}};
  for (const TRdmUid uid : table->Uids) {
    if (fUids >= UidLimit) break;
    // No device has a broadcast UID; a UID listed twice is kept once.
    if (uid.IsBroadcast() || std::find(kept.begin(), kept.end(), uid) != kept.end()) continue;
    kept.push_back(uid);
    ++fUids;
    heard.Uids.push_back(uid);
  }
  if (kept.empty()) fTables.erase(key);
  // A block that adds nothing says nothing new, unless it is a node's word that it has none.
  if (heard.Uids.empty() && !table->Uids.empty()) return;
  Hear(std::move(heard));
}

// Only the node that the last request went to answers it, from the chosen Port-Address.
void TArtNetRdmPort::ReceiveAnswer(TIPv4Address source, std::span<const std::uint8_t> datagram,
                                   const TArtNetRdmRoute& route) {
  if (!fAsked || source != *fAsked) return;
  std::optional<TArtRdm> answer = ParseArtRdm(datagram);
  if (!answer || answer->PortAddress != route.PortAddress || answer->Command != ArtRdmProcess) {
    return;
  }
  Hear({TRdmHeard::TKind::Answer, std::move(answer->Rdm), source, {}});
}

void TArtNetRdmPort::Hear(TRdmHeard heard) {
  if (fHeard.size() >= HeardLimit) fHeard.erase(fHeard.begin());
  fHeard.push_back(std::move(heard));
}

void TArtNetRdmPort::Forget(const std::function<bool(TIPv4Address)>& test) {
  for (auto table = fTables.begin(); table != fTables.end();) {
    if (test(std::get<0>(table->first))) {
      fUids -= table->second.size();
      table = fTables.erase(table);
    } else {
      ++table;
    }
  }
  if (fAsked && test(*fAsked)) fAsked.reset();
}

std::size_t TArtNetRdmPort::UidCount() const {
  return fUids;
}

bool TArtNetRdmPort::Listed(TIPv4Address node, TRdmUid uid) const {
  for (auto table = fTables.lower_bound({node, 0, 0});
       table != fTables.end() && std::get<0>(table->first) == node; ++table) {
    if (std::find(table->second.begin(), table->second.end(), uid) != table->second.end()) {
      return true;
    }
  }
  return false;
}

// ArtRdm goes by unicast only, and only to the node whose table listed the device (or to the
// typed Destination, the one node of the output): never to an address that no node gave.
// Discovery runs in the nodes: a branch never goes out.
bool TArtNetRdmPort::Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t node) {
  if (!fRunning || branch || request.size() < RequestDestinationOffset + UidSize) return false;
  const TArtNetRdmRoute route = fRoute();
  std::uint64_t device = 0;
  for (std::size_t i = 0; i < UidSize; ++i) {
    device = device << 8 | request[RequestDestinationOffset + i];
  }
  const bool allowed =
      route.Destination ? node == *route.Destination : Listed(node, TRdmUid::FromValue(device));
  if (!allowed) return false;
  const std::optional<std::vector<std::uint8_t>> packet = BuildArtRdm(route.PortAddress, request);
  if (!packet) return false;
  try {
    fSocket.SendTo(node, ArtNetPort, *packet);
  } catch (const ESocketError&) {
    return false;
  }
  fAsked = node;
  return true;
}

// A new discovery makes every node forget its table, and so does the port: the tables that come
// after it are the ones that count.
void TArtNetRdmPort::AskForTables(bool discoverAgain) {
  if (!fRunning) return;
  const TArtNetRdmRoute route = fRoute();
  if (discoverAgain) {
    const TArtTodControlBytes flush = BuildArtTodFlush(route.PortAddress);
    const std::vector<TIPv4Address> nodes =
        route.Destination ? std::vector<TIPv4Address>{*route.Destination} : route.Takers;
    for (const TIPv4Address node : nodes) SendOrLetGo(node, flush, false);
    fTables.clear();
    fUids = 0;
    std::erase_if(fHeard,
                  [](const TRdmHeard& heard) { return heard.Kind == TRdmHeard::TKind::Table; });
  }
  const TArtTodRequestBytes request = BuildArtTodRequest(route.PortAddress);
  if (route.Destination) {
    SendOrLetGo(*route.Destination, request, false);
  } else {
    for (const TIPv4Address broadcast : route.Broadcasts) SendOrLetGo(broadcast, request, true);
  }
}

std::vector<TRdmHeard> TArtNetRdmPort::Collect() {
  return std::exchange(fHeard, {});
}

// A node or a network that refuses the datagram (an interface gone) is asked again next time.
void TArtNetRdmPort::SendOrLetGo(TIPv4Address address, std::span<const std::uint8_t> datagram,
                                 bool broadcast) {
  try {
    if (broadcast) {
      fSocket.Broadcast(address, ArtNetPort, datagram);
    } else {
      fSocket.SendTo(address, ArtNetPort, datagram);
    }
  } catch (const ESocketError&) {
  }
}
