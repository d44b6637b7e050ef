// SPDX-License-Identifier: MIT
// The program's version information in the layout of a Windows version resource
// (VS_VERSIONINFO): a fixed part, a translation list and one string table per translation,
// named by the language and the code page. The parser never reads past the bytes it is given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What every value reads when the program carries no version information.
inline constexpr std::string_view VersionUnknown = "Updated at run-time";

// The strings of the table that the first translation names, keys and texts in UTF-8; an empty
// map when there is no such table. None when the bytes hold no version information, or a
// block that is truncated or whose lengths disagree.
using TVersionStrings = std::map<std::string, std::string, std::less<>>;
std::optional<TVersionStrings> ReadVersionStrings(std::span<const std::uint8_t> resource);

// A named string of the running program's version information.
class IVersionInfo {
 public:
  virtual ~IVersionInfo() = default;
  // The text of the key; empty when the key is missing; VersionUnknown for every key when the
  // program has no version information.
  virtual std::string Value(std::string_view key) const = 0;
};

// The running program's own version information, read once when it is made: on Windows from
// the executable's version resource, elsewhere from the section that the build puts in the
// executable; both hold the same bytes and go through ReadVersionStrings.
class TProgramVersionInfo final : public IVersionInfo {
 public:
  TProgramVersionInfo();
  // Version information already read (none: the program carries none).
  explicit TProgramVersionInfo(std::optional<TVersionStrings> strings);
  std::string Value(std::string_view key) const override;

 private:
  std::optional<TVersionStrings> fStrings;
};
