// SPDX-License-Identifier: MIT
// The Art-Net nodes that answered Kelvane's polls: which of them take a Port-Address, and which
// have gone quiet and are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "artnet/artnet_packets.h"
#include "main/seams.h"

class TArtNetNodes {
 public:
  // Replies are untrusted and may come in floods: the list holds at most this many (one per
  // node and bind index). A /24 network has 254 hosts.
  static constexpr std::size_t Capacity = 256;
  // A node that leaves this many polls in a row unanswered is dropped.
  static constexpr int MissedPollsToDrop = 3;

  // A reply from the node at the address, for one of its bind indices (an Art-Net 4 node with
  // many ports may answer once per port). A reply without output ports takes the node's entry
  // for that bind index off the list. When the list is full, a new entry is taken only when it
  // takes the wanted Port-Address, in the place of the entry answered longest ago that does
  // not. True when what the list says changed.
  bool Answer(TIPv4Address address, std::uint8_t bindIndex,
              std::span<const TPortAddress> outputPorts, TPortAddress wanted);
  // A poll is going out: the entries that did not answer any of the last three polls are
  // dropped. True when any was.
  bool PollSent();
  // The addresses of the nodes that take the Port-Address, each once, in the order in which
  // they first answered.
  std::vector<TIPv4Address> Takers(TPortAddress portAddress) const;
  bool Empty() const { return fEntries.empty(); }
  std::size_t Size() const { return fEntries.size(); }
  void Clear();

 private:
  struct TEntry {
    TIPv4Address Address;
    std::uint8_t BindIndex;
    std::vector<TPortAddress> Outputs;
    long long AnsweredPoll;  // the number of polls sent when it last answered
    long long FirstSeen;     // keeps the order of first answers
  };
  bool Takes(const TEntry& entry, TPortAddress portAddress) const;

  std::vector<TEntry> fEntries;
  long long fPolls = 0;
  long long fArrivals = 0;
};
