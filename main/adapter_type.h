// SPDX-License-Identifier: MIT
// The outputs a frame can go out over, in the order of the "Adapter" menu.
#pragma once

#include <cstdint>

enum TAdapterType : std::uint8_t { atDMXOpen = 0, atDMXPro = 1, atE131 = 2, atArtNet = 3 };

// "DMX Open" or "DMX Pro": an adapter that reaches the dongle through the D2XX driver.
constexpr bool IsUSBAdapter(TAdapterType adapterType) {
  return adapterType == atDMXOpen || adapterType == atDMXPro;
}
// "E1.31" or "Art-Net": an output of the network group.
constexpr bool IsNetworkAdapter(TAdapterType adapterType) {
  return adapterType == atE131 || adapterType == atArtNet;
}
