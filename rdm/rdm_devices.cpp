// SPDX-License-Identifier: MIT
// The device table and Address in a Row.
#include "rdm/rdm_devices.h"

#include <algorithm>

namespace {

constexpr unsigned LowestSlot = 1;
constexpr unsigned HighestSlot = 512;

// Comparator for std::lower_bound: fRows is kept sorted by Uid with no duplicates, and Add, Find,
// FindRow and Remove all depend on that order.
bool ByUid(const TRdmDevice& device, TRdmUid uid) {
  return device.Uid < uid;
}

}  // namespace

TRdmDevice& TRdmDevices::Add(TRdmUid uid, std::optional<std::uint32_t> where) {
  // The lower bound is where the UID sits, or where it must go to keep the rows sorted.
  auto row = std::lower_bound(fRows.begin(), fRows.end(), uid, ByUid);
  if (row == fRows.end() || row->Uid != uid) {
    TRdmDevice device;
    device.Uid = uid;
    // Inserting into the vector can move rows, so a reference or pointer that Add or Find returned
    // earlier may no longer be valid.
    row = fRows.insert(row, device);
  }
  // A missing "where" keeps the stored one and never clears it.
  if (where) row->Where = where;
  return *row;
}

const TRdmDevice* TRdmDevices::Find(TRdmUid uid) const {
  const auto row = std::lower_bound(fRows.begin(), fRows.end(), uid, ByUid);
  return row != fRows.end() && row->Uid == uid ? &*row : nullptr;
}

TRdmDevice* TRdmDevices::FindRow(TRdmUid uid) {
  const auto row = std::lower_bound(fRows.begin(), fRows.end(), uid, ByUid);
  return row != fRows.end() && row->Uid == uid ? &*row : nullptr;
}

bool TRdmDevices::Remove(TRdmUid uid) {
  const auto row = std::lower_bound(fRows.begin(), fRows.end(), uid, ByUid);
  if (row == fRows.end() || row->Uid != uid) return false;
  fRows.erase(row);
  return true;
}

bool TRdmDevices::Take(TRdmUid uid, std::uint16_t pid, std::span<const std::uint8_t> data) {
  TRdmDevice* device = FindRow(uid);
  if (!device) return false;
  switch (pid) {
    case RdmPidDeviceInfo: {
      const std::optional<TRdmDeviceInfo> info = ParseRdmDeviceInfo(data);
      if (!info) return false;
      device->Footprint = info->Footprint;
      device->Personality = info->PersonalityCurrent;
      device->PersonalityCount = info->PersonalityCount;
      // A start address is kept only for a device that takes slots and reports one within 1-512; a
      // footprint of 0 with start 1 leaves none.
      const bool slotted = info->Footprint > 0 && info->StartAddress >= LowestSlot &&
                           info->StartAddress <= HighestSlot;
      device->StartAddress =
          slotted ? std::optional<std::uint16_t>(info->StartAddress) : std::nullopt;
      return true;
    }
    case RdmPidManufacturerLabel:
    case RdmPidDeviceModelDescription:
    case RdmPidDeviceLabel: {
      std::optional<std::string> label = ParseRdmLabel(data);
      if (!label) return false;
      // The PID chooses which of the three label fields gets the text.
      std::string& field = pid == RdmPidManufacturerLabel        ? device->ManufacturerLabel
                           : pid == RdmPidDeviceModelDescription ? device->ModelDescription
                                                                 : device->DeviceLabel;
      field = std::move(*label);
      return true;
    }
    case RdmPidDmxStartAddress: {
      const std::optional<std::uint16_t> start = ParseRdmStartAddress(data);
      if (!start) return false;
      // A device that takes no slots has no start address to show, whatever it says.
      device->StartAddress = device->Footprint == 0 ? std::nullopt : start;
      return true;
    }
  }
  return false;
}

TRdmAddressRow RdmAddressInARow(std::span<const TRdmDevice> devices, std::uint16_t first) {
  TRdmAddressRow row;
  if (first < LowestSlot || first > HighestSlot) {
    row.Stopped = 0;
    row.Why = "the first start address must be 1-512";
    return row;
  }
  // Example: first 1 with footprints 10, 0 and 4 gives Starts 1, none and 11, and Stopped stays
  // empty.
  unsigned next = first;
  for (const TRdmDevice& device : devices) {
    if (!device.Footprint) {
      // Starts holds one entry for each earlier device, so its size is this device's index.
      row.Stopped = row.Starts.size();
      row.Why = device.Uid.Text() + " has not said how many slots it takes";
      return row;
    }
    if (*device.Footprint == 0) {
      row.Starts.push_back(std::nullopt);
      continue;
    }
    // Example: next 505 with footprint 10 gives last 514, which stops the row with "needs slots
    // 505-514".
    const unsigned last = next + *device.Footprint - 1;
    if (last > HighestSlot) {
      row.Stopped = row.Starts.size();
      row.Why = device.Uid.Text() + " needs slots " + std::to_string(next) + "-" +
                std::to_string(last) + ": past 512";
      return row;
    }
    row.Starts.push_back(static_cast<std::uint16_t>(next));
    next = last + 1;
  }
  return row;
}
