// SPDX-License-Identifier: MIT
// Fuzz target: Art-Net datagrams as the window logic meets them on its socket. The input is one
// or more datagrams, each beginning where "Art-Net\0" begins (bytes before the first are a
// datagram of their own). Each is parsed alone, then received three times in a row from each of
// many sources on Kelvane's own networks and elsewhere, before a frame and a poll go out.
// Checked: what a reply lists comes from its own output ports; answers to polls stay within their
// limits and go only to pollers on a polled network; frames go only to nodes on a polled network
// that listed the universe within the last three polls.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "artnet/artnet_packets.h"
#include "fuzz/artnet_scene.h"
#include "fuzz/check.h"

namespace {

using artnet_fuzz::Datagrams;
using artnet_fuzz::TScene;
using artnet_fuzz::Universe;

// A node whose replies leave the universe out of three polls in a row is dropped; the list holds
// 256 entries, one for each node and Port-Address.
constexpr long long MissedPollsToDrop = 3;
constexpr std::size_t NodeCapacity = 256;

// ArtPollReply, as the format lays it out.
constexpr std::size_t NetSwitchOffset = 18;
constexpr std::size_t SubSwitchOffset = 19;
constexpr std::size_t ShortNameSize = 18;
constexpr std::size_t NumPortsLoOffset = 173;
constexpr std::size_t PortTypesOffset = 174;
constexpr std::size_t SwOutOffset = 190;
constexpr std::uint8_t PortOutputsDmx = 0x80;

// The networks of the scene's interfaces.
constexpr TIPv4Address Eth0 = 0xC0000200;
constexpr TIPv4Address WLan0 = 0xC6336400;

// The sources each datagram comes from: hosts on both polled networks, enough of them to reach
// the limit of answers, Kelvane itself, the networks' own and broadcast addresses, and addresses
// that no poll reaches.
std::vector<TIPv4Address> Sources() {
  std::vector<TIPv4Address> sources;
  for (TIPv4Address host = 0; host <= 40; ++host) sources.push_back(Eth0 + host);
  sources.insert(sources.end(), {Eth0 + 255, WLan0 + 2, WLan0 + 7, WLan0 + 255, 0xCB007105,
                                 0x0A080002, 0x00000000, 0x7F000001, 0xE0000001, 0xFFFFFFFF});
  return sources;
}
const std::vector<TIPv4Address> AllSources = Sources();

// Heard: an address on a polled network other than its broadcast address.
bool Heard(TIPv4Address source) {
  const TIPv4Address network = source & 0xFFFFFF00;
  return (network == Eth0 || network == WLan0) && (source & 0xFF) != 0xFF;
}

// What a parsed reply lists: at most four Port-Addresses, each once, each the Net and Sub-Net
// switches of the reply with the Universe of one of its first NumPorts ports that outputs DMX.
void CheckReply(std::span<const std::uint8_t> datagram, const TArtPollReply& reply) {
  Require(datagram.size() >= ArtPollReplyMinimumSize, "a reply shorter than the format was read");
  Require(reply.OutputCount <= 4, "more than four output ports");
  const std::span<const TPortAddress> outputs = reply.OutputPorts();
  const TPortAddress switches = static_cast<TPortAddress>((datagram[NetSwitchOffset] & 0x7F) << 8 |
                                                          (datagram[SubSwitchOffset] & 0x0F) << 4);
  const std::size_t ports = std::min<std::size_t>(datagram[NumPortsLoOffset], 4);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Require(std::count(outputs.begin(), outputs.end(), outputs[i]) == 1, "a port listed twice");
    Require((outputs[i] & 0x7FF0) == switches, "a port outside the reply's Net and Sub-Net");
    bool listed = false;
    for (std::size_t port = 0; port < ports; ++port) {
      listed = listed || ((datagram[PortTypesOffset + port] & PortOutputsDmx) != 0 &&
                          (datagram[SwOutOffset + port] & 0x0F) == (outputs[i] & 0x0F));
    }
    Require(listed, "a port that is not one of the reply's outputs");
  }
  Require(
      reply.ShortName.size() <= ShortNameSize && reply.ShortName.find('\0') == std::string::npos,
      "the short name runs past its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TScene scene;
  Require(scene.form.ArtNetOutputEnabled(), "the Art-Net output did not start");
  Require(scene.socket.WithOpCode(OpPoll).size() == 2, "not one poll to each polled network");
  // The polls sent so far, and for each node the poll count when a reply from it, heard, last
  // listed the universe.
  long long polls = 1;
  std::map<TIPv4Address, long long> listedAt;
  for (const std::span<const std::uint8_t> datagram : Datagrams({data, size})) {
    const std::optional<TArtPollReply> reply = ParseArtPollReply(datagram);
    if (reply) CheckReply(datagram, *reply);
    const std::optional<TArtPoll> poll = ParseArtPoll(datagram);
    Require(!poll || ArtNetOpCode(datagram) == OpPoll, "a poll without the poll's OpCode");
    Require(!(poll && reply), "one datagram read as a poll and as a reply");

    scene.socket.Sent.clear();
    std::vector<TIPv4Address> pollers;
    for (const TIPv4Address source : AllSources) {
      for (int time = 0; time < 3; ++time) {
        scene.form.ArtNetSocketRead(source, datagram);
        if (!Heard(source)) continue;
        if (poll) pollers.push_back(source);
        const auto outputs = reply ? reply->OutputPorts() : std::span<const TPortAddress>();
        if (std::find(outputs.begin(), outputs.end(), Universe) != outputs.end()) {
          listedAt[source] = polls;
        }
      }
    }
    // Answers: only to a heard poller, two at most to each, 32 at most between two polls.
    const auto answers = scene.socket.WithOpCode(OpPollReply);
    Require(answers.size() <= 32, "more than 32 answers between two polls");
    for (const auto& answer : answers) {
      Require(!answer.Broadcast && std::count(pollers.begin(), pollers.end(), answer.Address) > 0,
              "an answer to an address that sent no poll that is heard");
      const auto toThis = std::count_if(answers.begin(), answers.end(),
                                        [&](const auto& a) { return a.Address == answer.Address; });
      Require(toThis <= 2, "more than two answers to one poller between two polls");
    }

    scene.socket.Sent.clear();
    scene.form.FrameTimerTimer();
    const auto frames = scene.socket.WithOpCode(OpDmx);
    Require(frames.size() <= NodeCapacity, "more frames than the list holds nodes");
    for (const auto& frame : frames) {
      const auto listed = listedAt.find(frame.Address);
      Require(!frame.Broadcast && listed != listedAt.end(),
              "a frame to an address that no heard reply named the universe from");
      Require(polls - listed->second <= MissedPollsToDrop,
              "a frame to a node that left the universe out of three polls in a row");
      Require(std::count_if(frames.begin(), frames.end(),
                            [&](const auto& f) { return f.Address == frame.Address; }) == 1,
              "two frames of one tick to one node");
    }
    scene.form.PollTimerTimer();
    ++polls;
    Require(scene.form.ArtNetNodes().Size() <= NodeCapacity, "the node list overflows");
  }
  return 0;
}
