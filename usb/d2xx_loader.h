// SPDX-License-Identifier: MIT
// Where the D2XX driver comes from: the vendor's library, loaded at run time by its standard
// name, or else (on Linux and macOS) the same calls built on libftdi1, or else none at all.
#pragma once

#include "usb/d2xx.h"

// The vendor's library with all ten calls; null when it is absent or lacks one of them. On
// Linux and macOS it is found through the system's ordinary library search; on Windows only in
// the program's folder and the system folder.
const TD2XXDriver* LoadD2XXLibrary();

// The driver the main window uses, found once when it is made; null when there is none.
const TD2XXDriver* FindD2XXDriver();

// Made before the window that uses the driver, it goes after the window's last close: then the
// libftdi1 back end gives the channels it still owes the kernel's serial driver back to the chips
// that answer, within one attempt's time (a chip still silent keeps its channel). Nothing on
// Windows or with the vendor's library.
class TD2XXDriverEnd {
 public:
  TD2XXDriverEnd() = default;
  ~TD2XXDriverEnd();
  TD2XXDriverEnd(const TD2XXDriverEnd&) = delete;
  TD2XXDriverEnd& operator=(const TD2XXDriverEnd&) = delete;
};
