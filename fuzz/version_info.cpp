// SPDX-License-Identifier: MIT
// Fuzz target: the reader of the program's version information, given any bytes as the resource.
// What it reads is text that the About window shows, and only the root block's bytes count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "about/version_info.h"
#include "fuzz/check.h"

namespace {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> resource(data, size);
  const std::optional<TVersionStrings> strings = ReadVersionStrings(resource);
  if (strings) {
    for (const auto& [key, value] : *strings) {
      Require(ValidUtf8(key) && ValidUtf8(value), "a key or a text is not well-formed UTF-8");
      Require(
          key.find('\0') == std::string_view::npos && value.find('\0') == std::string_view::npos,
          "a key or a text holds its terminating zero");
    }
  }
  // The section is the resource padded with zeros to its capacity: nothing past the root
  // block's length is read, neither bytes added after it nor those it leaves out.
  if (size < 2) return 0;
  const std::size_t rootLength = data[0] | std::size_t{data[1]} << 8;
  if (rootLength > size) return 0;
  std::vector<std::uint8_t> padded(resource.begin(), resource.end());
  padded.insert(padded.end(), {0x00, 0xFF, 0x7F, 0x00});
  Require(ReadVersionStrings(padded) == strings, "bytes past the end changed what was read");
  Require(ReadVersionStrings(resource.first(rootLength)) == strings,
          "the bytes past the root block's length were read");
  return 0;
}
