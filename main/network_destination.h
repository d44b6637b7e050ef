// SPDX-License-Identifier: MIT
// Where the network outputs send: for E1.31 the universe's multicast group, for Art-Net the
// nodes that answered, or the one receiver whose unicast IPv4 address the user typed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "main/seams.h"

// A destination text that names no single receiver. The message names the text and says what
// the field takes.
class EDestinationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The group of a universe: 239.255.(universe div 256).(universe mod 256).
std::string MulticastGroup(int universe);

// True for a text of blanks only: the output sends to the universe's group.
bool NamesTheGroup(std::string_view destinationText);

// The unicast address that a destination text names, in dotted decimal without leading zeros;
// empty when the text names the group. Blanks around the address are dropped. Throws
// EDestinationError for any other text: anything but four decimal numbers from 0 to 255 joined
// by dots (no host names: nothing is looked up), and addresses that reach no single receiver
// (0.x.x.x, the multicast range 224-239.x.x.x, and 240-255.x.x.x with the broadcast address).
// The message says what an empty field stands for.
std::string UnicastDestination(std::string_view destinationText,
                               std::string_view emptyMeans = "the universe's multicast group");

// Four decimal numbers from 0 to 255 joined by dots; none for any other text.
std::optional<TIPv4Address> ParseIPv4(std::string_view dotted);
std::string IPv4Text(TIPv4Address address);
// Neither 0.x.x.x, nor multicast, nor 240-255.x.x.x: an address one receiver can have.
bool IsSingleReceiver(TIPv4Address address);
