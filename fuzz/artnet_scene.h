// SPDX-License-Identifier: MIT
// What the Art-Net fuzz targets share: the input cut into datagrams, and the window's logic with
// its Art-Net output running to universe 1 on two polled networks, on the tests' doubles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "main/tfm_main.h"
#include "tests/main/artnet_node_reply.h"
#include "tests/main/fakes.h"

namespace artnet_fuzz {

constexpr std::uint8_t ArtNetID[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::size_t MaxDatagrams = 16;
constexpr TPortAddress Universe = 1;

// The two networks Kelvane polls (192.0.2.0/24 and 198.51.100.0/24), with its own address on
// each, and a point-to-point link without a broadcast address, which it does not poll.
inline const std::vector<TNetworkInterface> Interfaces = {
    {"eth0", "192.0.2.1", "255.255.255.0", "192.0.2.255"},
    {"wlan0", "198.51.100.2", "255.255.255.0", "198.51.100.255"},
    {"tun0", "10.8.0.2", "255.255.255.255", ""}};

// The input as datagrams, each beginning where "Art-Net\0" begins (bytes before the first are a
// datagram of their own), at most MaxDatagrams.
inline std::vector<std::span<const std::uint8_t>> Datagrams(std::span<const std::uint8_t> input) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + sizeof ArtNetID <= input.size(); ++at) {
    if (std::equal(std::begin(ArtNetID), std::end(ArtNetID), input.begin() + at)) {
      starts.push_back(at);
    }
  }
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  std::vector<std::span<const std::uint8_t>> datagrams;
  for (std::size_t i = 0; i < starts.size() && datagrams.size() < MaxDatagrams; ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : input.size();
    datagrams.push_back(input.subspan(starts[i], end - starts[i]));
  }
  return datagrams;
}

// Art-Net chosen, the universe set, and "Open Port", after the reply of a node that takes the
// universe when one is given.
struct TScene {
  TFakeControls controls;
  TManualTime time;
  TManualTimer frameTimer{time};
  TManualTimer pollTimer{time};
  TRecordingUdp udp;
  TRecordingArtNetSocket socket;
  TFakeInterfaces interfaces;
  TMemorySetupStore store;
  TfmMain form{controls, frameTimer, pollTimer, udp, socket, interfaces, store, nullptr, {}};

  explicit TScene(std::optional<TIPv4Address> node = std::nullopt) {
    interfaces.Table = Interfaces;
    controls.Universe.OnChange = [this] { form.edUniverseChange(); };
    controls.OnDestinationChange = [this] { form.edDestinationChange(); };
    form.FormCreate();
    form.FormShow();
    form.mnArtNetClick();
    controls.SetSpinValue(TSpinField::edUniverse, Universe);
    if (node) form.ArtNetSocketRead(*node, NodeReply({static_cast<std::uint8_t>(Universe)}));
    form.btE131PortClick();
  }
  ~TScene() { form.FormDestroy(); }
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
};

}  // namespace artnet_fuzz
