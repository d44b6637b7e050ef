// SPDX-License-Identifier: MIT
// The Art-Net nodes that answered Kelvane's polls.
#include "main/artnet_nodes.h"

#include <algorithm>

bool TArtNetNodes::Takes(const TEntry& entry, TPortAddress portAddress) const {
  return std::find(entry.Outputs.begin(), entry.Outputs.end(), portAddress) != entry.Outputs.end();
}

bool TArtNetNodes::Answer(TIPv4Address address, std::uint8_t bindIndex,
                          std::span<const TPortAddress> outputPorts, TPortAddress wanted) {
  const auto found = std::find_if(fEntries.begin(), fEntries.end(), [&](const TEntry& entry) {
    return entry.Address == address && entry.BindIndex == bindIndex;
  });
  if (outputPorts.empty()) {
    if (found == fEntries.end()) return false;
    fEntries.erase(found);
    return true;
  }
  const std::vector<TPortAddress> outputs(outputPorts.begin(), outputPorts.end());
  if (found != fEntries.end()) {
    found->AnsweredPoll = fPolls;
    if (found->Outputs == outputs) return false;
    found->Outputs = outputs;
    return true;
  }
  TEntry entry{address, bindIndex, outputs, fPolls, fArrivals++};
  if (fEntries.size() < Capacity) {
    fEntries.push_back(std::move(entry));
    return true;
  }
  // Full: a node of the wanted universe still gets in, never at the cost of another one.
  if (!Takes(entry, wanted)) return false;
  auto oldest = fEntries.end();
  for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
    if (!Takes(*it, wanted) &&
        (oldest == fEntries.end() || it->AnsweredPoll < oldest->AnsweredPoll)) {
      oldest = it;
    }
  }
  if (oldest == fEntries.end()) return false;
  *oldest = std::move(entry);
  return true;
}

bool TArtNetNodes::PollSent() {
  const std::size_t before = fEntries.size();
  // Polls AnsweredPoll + 1 up to fPolls have gone out since the entry last answered.
  std::erase_if(fEntries, [this](const TEntry& entry) {
    return fPolls - entry.AnsweredPoll >= MissedPollsToDrop;
  });
  ++fPolls;
  return fEntries.size() != before;
}

std::vector<TIPv4Address> TArtNetNodes::Takers(TPortAddress portAddress) const {
  std::vector<const TEntry*> taking;
  for (const TEntry& entry : fEntries) {
    if (Takes(entry, portAddress)) taking.push_back(&entry);
  }
  std::sort(taking.begin(), taking.end(),
            [](const TEntry* a, const TEntry* b) { return a->FirstSeen < b->FirstSeen; });
  std::vector<TIPv4Address> addresses;
  for (const TEntry* entry : taking) {
    if (std::find(addresses.begin(), addresses.end(), entry->Address) == addresses.end()) {
      addresses.push_back(entry->Address);
    }
  }
  return addresses;
}

void TArtNetNodes::Clear() {
  fEntries.clear();
}
