// SPDX-License-Identifier: MIT
// Reads the program's version information.
#include "about/version_info.h"

#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// One parsed block: its key without the terminating zero, its type word, a view into the caller's
// bytes for its value, and where its children start and where it ends.
struct TBlock {
  std::u16string Key;
  std::uint16_t Type;
  std::span<const std::uint8_t> Value;
  std::size_t ChildrenBegin;  // offsets in the resource
  std::size_t End;
};

// Rounds up to a multiple of four, the 32-bit boundary that keys' padding and children keep: 13
// gives 16, and 16 stays 16.
constexpr std::size_t Aligned(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The block at `offset`, which must end by `limit`; none when it does not fit.
std::optional<TBlock> ReadBlock(std::span<const std::uint8_t> bytes, std::size_t offset,
                                std::size_t limit) {
  // The six-byte header of length, value length and type must fit before the limit.
  if (limit > bytes.size() || offset + 6 > limit) return std::nullopt;
  const std::size_t end = offset + WordAt(bytes, offset);
  // A length smaller than the header, such as zero, or one running past the parent, rejects the
  // block.
  if (end < offset + 6 || end > limit) return std::nullopt;
  const std::uint16_t valueLength = WordAt(bytes, offset + 2);
  TBlock block{{}, WordAt(bytes, offset + 4), {}, end, end};
  std::size_t at = offset + 6;
  for (;;) {
    if (at + 2 > end) return std::nullopt;
    const std::uint16_t c = WordAt(bytes, at);
    at += 2;
    if (c == 0) break;
    block.Key.push_back(static_cast<char16_t>(c));
  }
  // A text value counts its characters, any other its bytes.
  const std::size_t valueBytes = block.Type == 1 ? 2 * std::size_t{valueLength} : valueLength;
  // A zero-length value adds no padding after the key; any other starts on the next boundary, so a
  // text value length of 5 takes 10 bytes from there.
  if (valueBytes > 0) {
    at = Aligned(at);
    if (at + valueBytes > end) return std::nullopt;
    block.Value = bytes.subspan(at, valueBytes);
    at += valueBytes;
  }
  // Padding after the value may reach beyond the block's length, which leaves the padding out, so
  // the start is clamped and such a block has no children.
  block.ChildrenBegin = std::min(Aligned(at), end);
  return block;
}

std::optional<std::vector<TBlock>> Children(std::span<const std::uint8_t> bytes,
                                            const TBlock& parent) {
  std::vector<TBlock> children;
  // Each child must end within the parent, and the next starts on the boundary after it; any child
  // that does not fit fails the whole list.
  for (std::size_t at = parent.ChildrenBegin; at < parent.End;) {
    std::optional<TBlock> child = ReadBlock(bytes, at, parent.End);
    if (!child) return std::nullopt;
    at = Aligned(child->End);
    children.push_back(std::move(*child));
  }
  return children;
}

std::string Utf8(std::u16string_view text) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half of a pair
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | c >> 18);
      utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// A text value up to its terminating zero.
std::u16string TextOf(std::span<const std::uint8_t> value) {
  std::u16string text;
  // An odd trailing byte is dropped, and a value with no zero ends at the span's end.
  for (std::size_t at = 0; at + 2 <= value.size(); at += 2) {
    const std::uint16_t c = WordAt(value, at);
    if (c == 0) break;
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  // Only ASCII letters fold, so a table named 040904e4 matches 040904E4; other characters must
  // match exactly.
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::u16string Hex4(std::uint16_t value) {
  constexpr char16_t Digits[] = u"0123456789ABCDEF";
  // Most significant digit first, in upper case: 0x0409 gives 0409.
  return {Digits[value >> 12 & 0xF], Digits[value >> 8 & 0xF], Digits[value >> 4 & 0xF],
          Digits[value & 0xF]};
}

}  // namespace

std::optional<TVersionStrings> ReadVersionStrings(std::span<const std::uint8_t> resource) {
  const std::optional<TBlock> root = ReadBlock(resource, 0, resource.size());
  if (!root || root->Key != u"VS_VERSION_INFO") return std::nullopt;
  const auto sections = Children(resource, *root);
  if (!sections) return std::nullopt;
  // Every block is read before any is used: one that does not fit means no information.
  std::vector<TBlock> tables;
  // Taken from the first Translation entry whose value holds at least one language and code-page
  // pair; later ones are ignored.
  std::optional<std::u16string> tableName;
  for (const TBlock& section : *sections) {
    // Sections with any other key are still parsed, so a malformed one also yields none.
    const auto children = Children(resource, section);
    if (!children) return std::nullopt;
    if (section.Key == u"StringFileInfo") {
      tables.insert(tables.end(), children->begin(), children->end());
    } else if (section.Key == u"VarFileInfo") {
      for (const TBlock& var : *children) {
        if (var.Key == u"Translation" && var.Value.size() >= 4 && !tableName) {
          tableName = Hex4(WordAt(var.Value, 0)) + Hex4(WordAt(var.Value, 2));
        }
      }
    }
  }
  TVersionStrings strings;
  for (const TBlock& table : tables) {
    const auto entries = Children(resource, table);
    // Entries of every table are parsed, even of tables skipped below, so a malformed later table
    // still yields none.
    if (!entries) return std::nullopt;
    // With no translation every table is skipped and an empty map is returned.
    if (!tableName || !SameName(table.Key, *tableName)) continue;
    for (const TBlock& entry : *entries) {
      // emplace keeps the first entry of a repeated key.
      strings.emplace(Utf8(entry.Key), Utf8(TextOf(entry.Value)));
    }
    tableName.reset();  // only the first table of that name counts
  }
  return strings;
}

TProgramVersionInfo::TProgramVersionInfo(std::optional<TVersionStrings> strings)
    : fStrings(std::move(strings)) {}

std::string TProgramVersionInfo::Value(std::string_view key) const {
  if (!fStrings) return std::string(VersionUnknown);
  const auto found = fStrings->find(key);
  // Lookup is exact and case-sensitive; a missing key gives an empty string, not VersionUnknown.
  return found == fStrings->end() ? std::string() : found->second;
}

#ifdef _WIN32

TProgramVersionInfo::TProgramVersionInfo() {
  // The resource as the executable carries it (RT_VERSION, number 1), read by the same parser as
  // the section on other systems: the bytes are the same.
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  // Without the resource fStrings stays empty, so every Value reads VersionUnknown.
  if (found == nullptr) return;
  const DWORD size = SizeofResource(nullptr, found);
  const HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* bytes = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (bytes == nullptr || size == 0) return;
  fStrings = ReadVersionStrings(std::span<const std::uint8_t>(bytes, size));
}

#else

// The linker marks where the section of the version resource starts and stops; in an
// executable without it both are null.
extern "C" {
extern const std::uint8_t __start_kelvane_version[] __attribute__((weak));
extern const std::uint8_t __stop_kelvane_version[] __attribute__((weak));
}

TProgramVersionInfo::TProgramVersionInfo() {
  const std::uint8_t* start = __start_kelvane_version;
  const std::uint8_t* stop = __stop_kelvane_version;
  // A missing section leaves both symbols null; an empty or reversed range is treated the same
  // way.
  if (start == nullptr || stop <= start) return;
  fStrings = ReadVersionStrings(
      std::span<const std::uint8_t>(start, static_cast<std::size_t>(stop - start)));
}

#endif
