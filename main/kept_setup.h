// SPDX-License-Identifier: MIT
// The setup of the bench that Kelvane keeps between runs: what it stores, and the valid setup it
// makes of what it finds stored, whatever that is.
#pragma once

#include <string>

#include "main/adapter_type.h"
#include "main/seams.h"

struct TKeptSetup {
  TAdapterType Adapter = atDMXOpen;
  int BoardType = 0;  // the index of the model in the board-type list
  int StartAddress = 1;
  int Universe = 1;
  std::string Destination;  // as typed
  std::string Interface;    // by name; empty for "Default"
  std::string Dongle;       // by serial number; empty for the first row
  bool operator==(const TKeptSetup&) const = default;
};

// The names under which the values are stored.
namespace SetupKey {
inline constexpr const char* Adapter = "Adapter";
inline constexpr const char* BoardType = "BoardType";
inline constexpr const char* StartAddress = "StartAddress";
inline constexpr const char* Universe = "Universe";
inline constexpr const char* Destination = "Destination";
inline constexpr const char* Interface = "Interface";
inline constexpr const char* Dongle = "Dongle";
}  // namespace SetupKey

TStoredValues StoreSetup(const TKeptSetup& setup);

// Each value that is missing or bad takes its default alone: an adapter or a model that does not
// exist, a number that is not one, a universe outside the kept adapter's range (for a USB
// adapter, 0 to 63999), a destination the field would refuse or could not hold, a name longer
// than any of its kind. A start address above the model's highest becomes that highest, as the
// field makes it.
TKeptSetup RestoreSetup(const TStoredValues& stored);
