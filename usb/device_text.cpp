// SPDX-License-Identifier: MIT
// The 8-bit device texts and the system's code page.
#include "usb/device_text.h"

#ifdef _WIN32
#include <windows.h>

std::u16string DecodeDeviceText(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // A first call with no output buffer returns the number of UTF-16 units the text needs, so the
  // second call fills a string of exactly that size.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                      length);
  return text;
}

#else

std::u16string DecodeDeviceText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  // Latin-1 maps each byte to the code point of the same value, so byte 0xE9 becomes U+00E9.
  for (const char byte : bytes)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
  return text;
}

#endif
