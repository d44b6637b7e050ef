// SPDX-License-Identifier: MIT
// The writer of the program's version resource (VS_VERSIONINFO), at compile time: the same bytes
// go into the Windows executable's resource (checked byte for byte under wine) and into a
// section of the executable on other systems, which version_info.h reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The values of the program's version resource: product name, file and product version,
// company name; all other standard strings are empty, and the one translation is US English
// with the Windows Latin-1 code page.
struct TVersionValues {
  std::u16string_view ProductName;
  std::u16string_view Version;  // the four numbers as text, "1.6.0.0"
  std::u16string_view CompanyName;
  std::array<std::uint16_t, 4> Numbers;
};

inline constexpr std::size_t VersionResourceCapacity = 1024;
using TVersionResource = std::array<std::uint8_t, VersionResourceCapacity>;

namespace version_resource {

// Writes the blocks of a resource. A block is its length, its value's length (in characters
// for text, in bytes otherwise), its type (1 text, 0 binary), its key in UTF-16 with a
// terminating zero, padding to 32 bits, its value, then its children, each of which starts on
// a 32-bit boundary. A block's length leaves out the padding after it. All little-endian.
class TWriter {
 public:
  constexpr void Word(std::uint16_t word) {
    fBytes[fSize++] = static_cast<std::uint8_t>(word & 0xFF);
    fBytes[fSize++] = static_cast<std::uint8_t>(word >> 8);
  }
  constexpr void Dword(std::uint32_t dword) {
    Word(static_cast<std::uint16_t>(dword & 0xFFFF));
    Word(static_cast<std::uint16_t>(dword >> 16));
  }
  constexpr void Text(std::u16string_view text) {
    for (const char16_t c : text) Word(static_cast<std::uint16_t>(c));
    Word(0);
  }
  constexpr void Align() {
    while (fSize % 4 != 0) fBytes[fSize++] = 0;
  }
  // Starts a block up to its value; returns where it starts, for End.
  constexpr std::size_t Begin(std::u16string_view key, std::uint16_t valueLength,
                              std::uint16_t type) {
    Align();
    const std::size_t start = fSize;
    Word(0);
    Word(valueLength);
    Word(type);
    Text(key);
    Align();
    return start;
  }
  constexpr void End(std::size_t start) {
    const auto length = static_cast<std::uint16_t>(fSize - start);
    fBytes[start] = static_cast<std::uint8_t>(length & 0xFF);
    fBytes[start + 1] = static_cast<std::uint8_t>(length >> 8);
  }
  constexpr void String(std::u16string_view key, std::u16string_view value) {
    const std::size_t start = Begin(key, static_cast<std::uint16_t>(value.size() + 1), 1);
    Text(value);
    End(start);
  }
  constexpr const TVersionResource& Bytes() const { return fBytes; }

 private:
  TVersionResource fBytes{};
  std::size_t fSize = 0;
};

inline constexpr std::uint16_t LanguageUSEnglish = 0x0409;
inline constexpr std::uint16_t CodePageLatin1 = 1252;

}  // namespace version_resource

// The resource's bytes for executables without Windows resources: its first two bytes give
// its length, zeros fill the rest of the capacity.
constexpr TVersionResource MakeVersionResource(const TVersionValues& values) {
  using namespace version_resource;
  TWriter writer;
  const std::uint32_t high =
      static_cast<std::uint32_t>(values.Numbers[0]) << 16 | values.Numbers[1];
  const std::uint32_t low = static_cast<std::uint32_t>(values.Numbers[2]) << 16 | values.Numbers[3];
  const std::size_t root = writer.Begin(u"VS_VERSION_INFO", 52, 0);
  // The fixed part: file and product version, no flags, a 32-bit Windows application.
  for (const std::uint32_t field :
       {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u}) {
    writer.Dword(field);
  }
  const std::size_t stringFileInfo = writer.Begin(u"StringFileInfo", 0, 1);
  const std::size_t table = writer.Begin(u"040904E4", 0, 1);
  writer.String(u"Comments", u"");
  writer.String(u"CompanyName", values.CompanyName);
  writer.String(u"FileDescription", u"");
  writer.String(u"FileVersion", values.Version);
  writer.String(u"InternalName", u"");
  writer.String(u"LegalCopyright", u"");
  writer.String(u"LegalTrademarks", u"");
  writer.String(u"OriginalFilename", u"");
  writer.String(u"ProductName", values.ProductName);
  writer.String(u"ProductVersion", values.Version);
  writer.End(table);
  writer.End(stringFileInfo);
  const std::size_t varFileInfo = writer.Begin(u"VarFileInfo", 0, 1);
  const std::size_t translation = writer.Begin(u"Translation", 4, 0);
  writer.Word(LanguageUSEnglish);
  writer.Word(CodePageLatin1);
  writer.End(translation);
  writer.End(varFileInfo);
  writer.End(root);
  return writer.Bytes();
}
