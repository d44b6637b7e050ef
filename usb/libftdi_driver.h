// SPDX-License-Identifier: MIT
// The D2XX calls built on libftdi1, for Linux and macOS machines without the vendor's
// library.
#pragma once

#include <chrono>
#include <optional>

#include <ftdi.h>

#include "usb/d2xx.h"

struct TFtdiLine {
  ftdi_bits_type Bits;
  ftdi_stopbits_type StopBits;
  ftdi_parity_type Parity;
};

// The D2XX line codes in libftdi1's terms; none for a code that D2XX does not define.
std::optional<TFtdiLine> FtdiLineSettings(FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity);

// The calls on libftdi1; null when libusb cannot be used at all.
const TD2XXDriver* LibFtdiDriver();

// How long one listing or one open may hold its caller: one frame interval, 50 ms. The tests
// lengthen it where they look at chips that answer, so that a busy machine cannot make an
// emulated chip late, and set it back.
void LibFtdiSetAttemptTime(std::chrono::milliseconds time);

// Forgets what earlier calls learnt of the attached chips, as at the program's start (the tests
// begin each case so).
void LibFtdiForgetChips();

// Gives the channels still owed to the kernel's serial driver back to the chips that answer,
// within one attempt's time; a chip still silent keeps its channel. The program does so at its
// end (TD2XXDriverEnd), so that a dongle that answers again gets its serial device back.
void LibFtdiGiveBackOwed();

// How long a write or a control request on a handle that LibFtdiDriver opened may wait before
// it fails, in milliseconds; 0 for no handle.
int LibFtdiWriteTimeoutMs(FT_HANDLE handle);
