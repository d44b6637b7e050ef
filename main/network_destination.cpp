// SPDX-License-Identifier: MIT
// The network outputs' destination: the universe's group, the nodes that answered, or a unicast
// address typed by the user.
#include "main/network_destination.h"

#include <array>
#include <optional>

namespace {

// ASCII white space, and the no-break space (in UTF-8) that a text copied from a web page or a
// spreadsheet may bring along.
constexpr std::string_view Blanks = " \t\r\n\f\v";
constexpr std::string_view NoBreakSpace = "\xC2\xA0";

std::string_view Trimmed(std::string_view text) {
  for (;;) {
    if (!text.empty() && Blanks.find(text.front()) != std::string_view::npos) {
      text.remove_prefix(1);
    } else if (!text.empty() && Blanks.find(text.back()) != std::string_view::npos) {
      text.remove_suffix(1);
    } else if (text.starts_with(NoBreakSpace)) {
      text.remove_prefix(NoBreakSpace.size());
    } else if (text.ends_with(NoBreakSpace)) {
      text.remove_suffix(NoBreakSpace.size());
    } else {
      return text;
    }
  }
}

// Four decimal numbers from 0 to 255, of one to three digits each, joined by dots. A leading
// zero does not make a number octal: "010" is ten, as the user means it.
std::optional<std::array<int, 4>> DottedQuad(std::string_view text) {
  std::array<int, 4> parts{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    parts[part] = value;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

[[noreturn]] void Refuse(std::string_view text, const char* why, std::string_view emptyMeans) {
  throw EDestinationError(
      "Destination \"" + std::string(text) + "\" " + why +
      ". Destination takes the IPv4 address of one receiver, four numbers from 0 to 255 joined "
      "by dots, such as 192.168.1.20, or nothing for " +
      std::string(emptyMeans) + ".");
}

TIPv4Address FromParts(const std::array<int, 4>& parts) {
  return static_cast<TIPv4Address>(parts[0]) << 24 | static_cast<TIPv4Address>(parts[1]) << 16 |
         static_cast<TIPv4Address>(parts[2]) << 8 | static_cast<TIPv4Address>(parts[3]);
}

}  // namespace

std::string MulticastGroup(int universe) {
  return "239.255." + std::to_string(universe / 256) + "." + std::to_string(universe % 256);
}

bool NamesTheGroup(std::string_view destinationText) {
  return Trimmed(destinationText).empty();
}

std::string UnicastDestination(std::string_view destinationText, std::string_view emptyMeans) {
  const std::string_view text = Trimmed(destinationText);
  if (text.empty()) return {};
  const std::optional<std::array<int, 4>> address = DottedQuad(text);
  if (!address) Refuse(text, "is not an IPv4 address", emptyMeans);
  const int first = (*address)[0];
  if (first >= 224 && first <= 239) Refuse(text, "is a multicast address", emptyMeans);
  if (first == 0 || first >= 240) {
    Refuse(text, "is not the address of a single receiver", emptyMeans);
  }
  return IPv4Text(FromParts(*address));
}

std::optional<TIPv4Address> ParseIPv4(std::string_view dotted) {
  const std::optional<std::array<int, 4>> parts = DottedQuad(dotted);
  if (!parts) return std::nullopt;
  return FromParts(*parts);
}

std::string IPv4Text(TIPv4Address address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool IsSingleReceiver(TIPv4Address address) {
  const TIPv4Address first = address >> 24;
  return first != 0 && first < 224;
}
