// SPDX-License-Identifier: MIT
// The kept setup of the bench: stored as text by name, and made valid again when read.
#include "main/kept_setup.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "artnet/artnet_packets.h"
#include "main/board_models.h"
#include "main/network_destination.h"

namespace {

// The adapters by the captions of their menu items.
constexpr std::array<std::string_view, 4> AdapterNames = {"DMX Open", "DMX Pro", "E1.31",
                                                          "Art-Net"};
constexpr int E131HighestUniverse = 63999;
// Longer names than these belong to no interface or dongle: a serial number fills at most the
// driver's 16-byte buffer.
constexpr std::size_t LongestInterfaceName = 256;
constexpr std::size_t LongestSerialNumber = 16;
// The destination field takes no more.
constexpr std::size_t LongestDestination = 64;

std::optional<std::string_view> Value(const TStoredValues& stored, const char* key) {
  const auto found = stored.find(key);
  if (found == stored.end()) return std::nullopt;
  return found->second;
}

// A whole decimal number, nothing before or after it.
std::optional<int> Number(const TStoredValues& stored, const char* key) {
  const std::optional<std::string_view> text = Value(stored, key);
  if (!text || text->empty()) return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

}  // namespace

TStoredValues StoreSetup(const TKeptSetup& setup) {
  const bool model = setup.BoardType >= 0 && setup.BoardType < static_cast<int>(BoardModels.size());
  return {
      {SetupKey::Adapter, std::string(AdapterNames.at(setup.Adapter))},
      {SetupKey::BoardType,
       model ? std::string(BoardModels[static_cast<std::size_t>(setup.BoardType)].Name) : ""},
      {SetupKey::StartAddress, std::to_string(setup.StartAddress)},
      {SetupKey::Universe, std::to_string(setup.Universe)},
      {SetupKey::Destination, setup.Destination},
      {SetupKey::Interface, setup.Interface},
      {SetupKey::Dongle, setup.Dongle},
  };
}

TKeptSetup RestoreSetup(const TStoredValues& stored) {
  TKeptSetup setup;
  if (const auto name = Value(stored, SetupKey::Adapter)) {
    for (std::size_t i = 0; i < AdapterNames.size(); ++i) {
      if (*name == AdapterNames[i]) setup.Adapter = static_cast<TAdapterType>(i);
    }
  }
  if (const auto name = Value(stored, SetupKey::BoardType)) {
    for (std::size_t i = 0; i < BoardModels.size(); ++i) {
      if (*name == BoardModels[i].Name) setup.BoardType = static_cast<int>(i);
    }
  }
  const TBoardModel& model = BoardModels[static_cast<std::size_t>(setup.BoardType)];
  if (const auto address = Number(stored, SetupKey::StartAddress); address && *address >= 1) {
    setup.StartAddress = std::min(*address, model.HighestStartAddress());
  }
  // The field keeps the last network adapter's number while a USB adapter is chosen: Art-Net's
  // 0 as well as E1.31's.
  const int lowest = setup.Adapter == atE131 ? 1 : 0;
  const int highest = setup.Adapter == atArtNet ? int{HighestPortAddress} : E131HighestUniverse;
  if (const auto universe = Number(stored, SetupKey::Universe);
      universe && *universe >= lowest && *universe <= highest) {
    setup.Universe = *universe;
  }
  if (const auto destination = Value(stored, SetupKey::Destination);
      destination && destination->size() <= LongestDestination) {
    try {
      UnicastDestination(*destination);
      setup.Destination = std::string(*destination);
    } catch (const EDestinationError&) {
    }
  }
  if (const auto name = Value(stored, SetupKey::Interface);
      name && name->size() <= LongestInterfaceName) {
    setup.Interface = std::string(*name);
  }
  if (const auto serial = Value(stored, SetupKey::Dongle);
      serial && serial->size() <= LongestSerialNumber) {
    setup.Dongle = std::string(*serial);
  }
  return setup;
}
