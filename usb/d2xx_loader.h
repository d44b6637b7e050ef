// SPDX-License-Identifier: MIT
// Where the D2XX driver comes from: the vendor's library, loaded at run time by its standard
// name, or else (on Linux and macOS) the same calls built on libftdi1, or else none at all.
#pragma once

#include "usb/d2xx.h"

// The vendor's library with all eight calls; null when it is absent or lacks one of them. On
// Linux and macOS it is found through the system's ordinary library search; on Windows only in
// the program's folder and the system folder.
const TD2XXDriver* LoadD2XXLibrary();

// The driver the main window uses, found once when it is made; null when there is none.
const TD2XXDriver* FindD2XXDriver();
