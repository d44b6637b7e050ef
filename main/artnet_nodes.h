// SPDX-License-Identifier: MIT
// The Art-Net nodes that answered Kelvane's polls: which of them take a Port-Address, and which
// have gone quiet and are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "artnet/artnet_packets.h"
#include "main/seams.h"

class TArtNetNodes {
 public:
  // Replies are untrusted and may come in floods: the list holds at most this many entries, one
  // for each node and each Port-Address it outputs (a /24 network has 254 hosts).
  static constexpr std::size_t Capacity = 256;
  // An entry that no reply has named for this many polls in a row is dropped.
  static constexpr int MissedPollsToDrop = 3;

  // A reply from the node at the address. A node may answer in several replies, each with some
  // of its output ports (Art-Net 4 nodes one per port, older ones one per four, often with the
  // same bind index): each reply names the ports it lists anew, and leaves the others to their
  // own replies. When the list is full, an entry of the wanted Port-Address takes the place of
  // the entry named longest ago, one of another Port-Address first; other new entries are not
  // taken. True when the nodes that take some Port-Address changed.
  bool Answer(TIPv4Address address, std::span<const TPortAddress> outputPorts, TPortAddress wanted);
  // A poll is going out: the entries that no reply named since the last three polls are
  // dropped. True when any was.
  bool PollSent();
  // Drops every entry of a node at an address for which the test holds. True when any was.
  bool Forget(const std::function<bool(TIPv4Address)>& test);
  // The addresses of the nodes that take the Port-Address, each once, in the order in which
  // they first named it.
  std::vector<TIPv4Address> Takers(TPortAddress portAddress) const;
  bool Empty() const { return fEntries.empty(); }
  std::size_t Size() const { return fEntries.size(); }
  void Clear();

 private:
  struct TEntry {
    TIPv4Address Address;
    TPortAddress PortAddress;
    long long AnsweredPoll;  // the number of polls sent when a reply last named it
    long long FirstSeen;     // keeps the order of first answers
  };
  bool Add(const TEntry& entry, TPortAddress wanted);

  std::vector<TEntry> fEntries;
  long long fPolls = 0;
  long long fArrivals = 0;
};
