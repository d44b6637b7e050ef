// SPDX-License-Identifier: MIT
// Fuzz target: Art-Net's RDM datagrams (ArtTodData, ArtRdm, or anything) as the running Art-Net
// output's RDM port meets them on its socket. The input is one or more datagrams, each beginning
// where "Art-Net\0" begins (bytes before the first are a datagram of their own). Each is parsed
// alone, then received from each of several sources, on Kelvane's own networks and elsewhere;
// the port's tables are asked for, anew after a flush or not (by the datagram's last byte), and a
// GET goes to each device a table listed, through the node it came from, and to a few other
// addresses.
// Checked: a table holds no more UIDs than its datagram, at most 200; an answer keeps within its
// datagram and gets its start code back; tables are heard only from hosts of a polled network,
// answers only from the node the last request went to; at most 1024 UIDs are kept and 64 things
// wait to be collected; ArtRdm goes only by unicast to a node whose table listed the device; the
// flush goes only by unicast to the node that takes the universe, the request for the tables
// only by broadcast to a polled network.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "artnet/artnet_rdm.h"
#include "fuzz/artnet_scene.h"
#include "fuzz/check.h"
#include "rdm/rdm_packets.h"

namespace {

using artnet_fuzz::Datagrams;
using artnet_fuzz::TScene;

constexpr TIPv4Address Node = 0xC000020A;  // 192.0.2.10, which takes the universe
constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
// The RDM packets' header, and ArtTodData's UidCount and ArtRdm's message length in it.
constexpr std::size_t HeaderSize = 24;
constexpr std::size_t TodDataUidCountOffset = 27;
constexpr std::size_t ArtRdmLengthOffset = 25;

const std::set<TIPv4Address> Broadcasts = {0xC00002FF, 0xC63364FF};

// Hosts of both polled networks, their broadcast and own addresses, and addresses no poll
// reaches.
const std::vector<TIPv4Address> Sources = {Node,       0xC000020B, 0xC6336407, 0xC00002FF,
                                           0xC0000200, 0xCB007105, 0x0A080002, 0x00000000,
                                           0xE0000001, 0xFFFFFFFF};

bool Heard(TIPv4Address source) {
  const TIPv4Address network = source & 0xFFFFFF00;
  return (network == 0xC0000200 || network == 0xC6336400) && (source & 0xFF) != 0xFF &&
         (source & 0xFF) != 0;
}

void Parsers(std::span<const std::uint8_t> datagram) {
  if (const auto table = ParseArtTodData(datagram)) {
    Require(table->Uids.size() <= ArtTodDataMaxUids, "a table of more than 200 UIDs");
    Require(table->Uids.size() == datagram[TodDataUidCountOffset], "a table not of UidCount UIDs");
    Require(datagram.size() >= ArtTodDataHeaderSize + 6 * table->Uids.size(),
            "a table of more UIDs than its datagram holds");
    Require(table->PortAddress <= HighestPortAddress, "a Port-Address past 15 bits");
  }
  if (const auto answer = ParseArtRdm(datagram)) {
    Require(!answer->Rdm.empty() && answer->Rdm[0] == RdmStartCode, "an answer without 0xCC");
    const std::size_t carried =
        std::min<std::size_t>(datagram.size() - HeaderSize, datagram[ArtRdmLengthOffset] + 1u);
    Require(answer->Rdm.size() == carried + 1, "an answer longer or shorter than it says");
  }
}

std::vector<std::uint8_t> Get(TRdmUid device, std::uint8_t transaction) {
  TRdmRequest request;
  request.Destination = device;
  request.Source = Controller;
  request.TransactionNumber = transaction;
  request.Pid = RdmPidDeviceInfo;
  return BuildRdmRequest(request).value_or(std::vector<std::uint8_t>{});
}

TRdmUid DestinationOf(std::span<const std::uint8_t> artRdm) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 6; ++i) value = value << 8 | artRdm[HeaderSize + 2 + i];
  return TRdmUid::FromValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TScene scene(Node);
  auto* port = static_cast<TArtNetRdmPort*>(scene.form.RdmPort());
  Require(port != nullptr, "no RDM port while Art-Net runs");
  // Every UID a table heard listed, by node; and where the last request went.
  std::map<TIPv4Address, std::set<TRdmUid>> listed;
  std::optional<TIPv4Address> asked;
  std::uint8_t transaction = 0;
  for (const std::span<const std::uint8_t> datagram : Datagrams({data, size})) {
    Parsers(datagram);
    if (!datagram.empty()) port->AskForTables(datagram.back() % 2 == 1);
    for (const TIPv4Address source : Sources) scene.form.ArtNetSocketRead(source, datagram);

    const std::vector<TRdmHeard> heard = port->Collect();
    Require(heard.size() <= TArtNetRdmPort::HeardLimit, "more than 64 things heard");
    Require(port->UidCount() <= TArtNetRdmPort::UidLimit, "more than 1024 UIDs kept");
    std::vector<std::pair<TIPv4Address, TRdmUid>> devices;
    for (const TRdmHeard& one : heard) {
      if (one.Kind == TRdmHeard::TKind::Table) {
        Require(Heard(one.Node), "a table from an address that is not a host of a polled network");
        for (const TRdmUid uid : one.Uids) {
          Require(!uid.IsBroadcast(), "a table lists the broadcast UID");
          listed[one.Node].insert(uid);
          devices.emplace_back(one.Node, uid);
        }
      } else {
        Require(one.Kind == TRdmHeard::TKind::Answer, "Art-Net has no word of its own for silence");
        Require(asked && one.Node == *asked, "an answer from a node that was not asked");
        Require(!one.Bytes.empty() && one.Bytes[0] == RdmStartCode, "an answer without 0xCC");
      }
    }
    // A GET to each device heard, through its node, and to the addresses that sent the datagram.
    for (const auto& [node, uid] : devices) {
      if (port->Send(Get(uid, transaction++), false, node)) asked = node;
    }
    if (const auto table = ParseArtTodData(datagram); table && !table->Uids.empty()) {
      for (const TIPv4Address source : Sources) {
        if (port->Send(Get(table->Uids.front(), transaction++), false, source)) asked = source;
      }
    }

    for (const auto& sent : scene.socket.Sent) {
      const std::optional<std::uint16_t> opCode = ArtNetOpCode(sent.Bytes);
      if (opCode == OpRdm) {
        Require(!sent.Broadcast, "an ArtRdm broadcast");
        Require(sent.Bytes.size() >= HeaderSize + 8, "an ArtRdm too short to name its device");
        const auto node = listed.find(sent.Address);
        Require(node != listed.end() && node->second.count(DestinationOf(sent.Bytes)) > 0,
                "an ArtRdm to a node whose table did not list the device");
      } else if (opCode == OpTodControl) {
        Require(!sent.Broadcast && sent.Address == Node, "a flush to a node that is not asked");
      } else if (opCode == OpTodRequest) {
        Require(sent.Broadcast && Broadcasts.count(sent.Address) > 0,
                "a request for the tables that is not a polled network's broadcast");
      }
    }
    scene.socket.Sent.clear();
  }
  return 0;
}
