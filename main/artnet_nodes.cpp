// SPDX-License-Identifier: MIT
// The Art-Net nodes that answered Kelvane's polls.
#include "main/artnet_nodes.h"

#include <algorithm>

bool TArtNetNodes::Answer(TIPv4Address address, std::span<const TPortAddress> outputPorts,
                          TPortAddress wanted) {
  bool changed = false;
  for (const TPortAddress portAddress : outputPorts) {
    const auto found = std::find_if(fEntries.begin(), fEntries.end(), [&](const TEntry& entry) {
      return entry.Address == address && entry.PortAddress == portAddress;
    });
    if (found != fEntries.end()) {
      found->AnsweredPoll = fPolls;
    } else {
      changed = Add({address, portAddress, fPolls, fArrivals++}, wanted) || changed;
    }
  }
  return changed;
}

bool TArtNetNodes::Add(const TEntry& entry, TPortAddress wanted) {
  if (fEntries.size() < Capacity) {
    fEntries.push_back(entry);
    return true;
  }
  // Full: only a node of the wanted universe still gets in, in the place of the entry named
  // longest ago, one of another universe first.
  if (entry.PortAddress != wanted) return false;
  const auto staler = [](const TEntry& a, const TEntry& b) {
    return a.AnsweredPoll < b.AnsweredPoll;
  };
  auto oldest = fEntries.end();
  for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
    if (it->PortAddress != wanted && (oldest == fEntries.end() || staler(*it, *oldest)))
      oldest = it;
  }
  if (oldest == fEntries.end()) oldest = std::min_element(fEntries.begin(), fEntries.end(), staler);
  *oldest = entry;
  return true;
}

bool TArtNetNodes::PollSent() {
  const std::size_t before = fEntries.size();
  // Polls AnsweredPoll + 1 up to fPolls have gone out since a reply last named the entry.
  std::erase_if(fEntries, [this](const TEntry& entry) {
    return fPolls - entry.AnsweredPoll >= MissedPollsToDrop;
  });
  ++fPolls;
  return fEntries.size() != before;
}

bool TArtNetNodes::Forget(const std::function<bool(TIPv4Address)>& test) {
  return std::erase_if(fEntries, [&](const TEntry& entry) { return test(entry.Address); }) > 0;
}

std::vector<TIPv4Address> TArtNetNodes::Takers(TPortAddress portAddress) const {
  // One entry at most for each node and Port-Address.
  std::vector<const TEntry*> taking;
  for (const TEntry& entry : fEntries) {
    if (entry.PortAddress == portAddress) taking.push_back(&entry);
  }
  std::sort(taking.begin(), taking.end(),
            [](const TEntry* a, const TEntry* b) { return a->FirstSeen < b->FirstSeen; });
  std::vector<TIPv4Address> addresses;
  for (const TEntry* entry : taking) addresses.push_back(entry->Address);
  return addresses;
}

void TArtNetNodes::Clear() {
  fEntries.clear();
}
