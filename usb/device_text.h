// SPDX-License-Identifier: MIT
// The device texts that the driver lists are 8-bit bytes: a device is opened by exactly those
// bytes, and they are decoded only to be shown. Linux and macOS use Latin-1, where every byte is
// a character; Windows uses the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

// Bytes that the code page cannot read show as a replacement character each.
std::u16string DecodeDeviceText(std::string_view bytes);
