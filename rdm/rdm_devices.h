// SPDX-License-Identifier: MIT
// The RDM devices the window lists, filled from their answers, and the rule that gives a row of
// devices start addresses one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rdm/rdm_packets.h"

struct TRdmDevice {
  TRdmUid Uid;
  // The Art-Net node the device sits behind (its IPv4 address, host order); none on a widget.
  std::optional<std::uint32_t> Where;
  std::string ManufacturerLabel;
  std::string ModelDescription;
  std::string DeviceLabel;
  // None until DEVICE_INFO is read.
  std::optional<std::uint16_t> Footprint;
  // None when the device takes no slots (or has not said yet).
  std::optional<std::uint16_t> StartAddress;
  std::uint8_t Personality = 0;
  std::uint8_t PersonalityCount = 0;
};

// The devices by UID.
class TRdmDevices {
 public:
  // The device's row, made when it is new; a new "where" replaces the old.
  TRdmDevice& Add(TRdmUid uid, std::optional<std::uint32_t> where = std::nullopt);
  const TRdmDevice* Find(TRdmUid uid) const;
  bool Remove(TRdmUid uid);
  void Clear() { fRows.clear(); }
  const std::vector<TRdmDevice>& Rows() const { return fRows; }

  // A GET's data (DEVICE_INFO, a label, DMX_START_ADDRESS) or a SET's accepted value put into
  // the device's row. False for an unknown device or PID, or data that cannot be read.
  bool Take(TRdmUid uid, std::uint16_t pid, std::span<const std::uint8_t> data);

 private:
  TRdmDevice* FindRow(TRdmUid uid);

  std::vector<TRdmDevice> fRows;
};

// Address in a Row: the start address of each device in order, each right after the slots of
// the one before, from the first; a device that takes no slots gets none and moves nothing.
struct TRdmAddressRow {
  // One for each device up to (not including) the one that stopped the row.
  std::vector<std::optional<std::uint16_t>> Starts;
  // The index of the device that stopped it, and why.
  std::optional<std::size_t> Stopped;
  std::string Why;
};
TRdmAddressRow RdmAddressInARow(std::span<const TRdmDevice> devices, std::uint16_t first);
