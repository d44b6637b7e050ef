// The device texts that the driver lists are 8-bit: they are decoded for display and encoded
// back so that a device is opened by exactly the bytes it was listed with. Linux and macOS use
// Latin-1, where every byte round-trips; Windows uses the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

std::u16string DecodeDeviceText(std::string_view bytes);
// A character that the code page cannot carry becomes '?'.
std::string EncodeDeviceText(std::u16string_view text);
