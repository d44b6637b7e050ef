// SPDX-License-Identifier: MIT
// The FTDI D2XX driver as the program uses it: the types, the constants and the ten calls,
// gathered in one table so that the vendor's library, the libftdi1 back end and the test fakes
// all plug in the same way.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define FT_API __stdcall
#else
#define FT_API
#endif

// The driver's integer types: 32 bits wide on every platform it ships for. Named apart from
// the Windows headers' own, which need not be in sight here.
using FT_DWORD = std::uint32_t;
using FT_ULONG = std::uint32_t;
using FT_UCHAR = std::uint8_t;

using FT_HANDLE = void*;
using FT_STATUS = FT_ULONG;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;

// Flags of FT_ListDevices and FT_OpenEx.
inline constexpr FT_DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr FT_DWORD FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr FT_DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr FT_DWORD FT_LIST_BY_INDEX = 0x40000000;

// Line settings of FT_SetDataCharacteristics.
inline constexpr FT_UCHAR FT_BITS_7 = 7;
inline constexpr FT_UCHAR FT_BITS_8 = 8;
inline constexpr FT_UCHAR FT_STOP_BITS_1 = 0;
// One and a half: the code a framed widget is given. Its own processor takes the messages off
// this line and makes the DMX line itself, so the setting never reaches the DMX line; raw DMX
// (the open dongle) needs the two stop bits of DMX512.
inline constexpr FT_UCHAR FT_STOP_BITS_15 = 1;
inline constexpr FT_UCHAR FT_STOP_BITS_2 = 2;
inline constexpr FT_UCHAR FT_PARITY_NONE = 0;

// The fixed buffers that the listing fills: a description and a serial number.
inline constexpr int FTDescriptionSize = 64;
inline constexpr int FTSerialNumberSize = 16;

using PFT_ListDevices = FT_STATUS(FT_API*)(void* arg1, void* arg2, FT_DWORD flags);
using PFT_OpenEx = FT_STATUS(FT_API*)(void* arg1, FT_DWORD flags, FT_HANDLE* handle);
using PFT_SetBaudRate = FT_STATUS(FT_API*)(FT_HANDLE handle, FT_ULONG baudRate);
using PFT_SetDataCharacteristics = FT_STATUS(FT_API*)(FT_HANDLE handle, FT_UCHAR wordLength,
                                                      FT_UCHAR stopBits, FT_UCHAR parity);
using PFT_SetBreakOn = FT_STATUS(FT_API*)(FT_HANDLE handle);
using PFT_SetBreakOff = FT_STATUS(FT_API*)(FT_HANDLE handle);
using PFT_Write = FT_STATUS(FT_API*)(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite,
                                     FT_DWORD* bytesWritten);
using PFT_Close = FT_STATUS(FT_API*)(FT_HANDLE handle);
// The bytes received and not read yet; never waits.
using PFT_GetQueueStatus = FT_STATUS(FT_API*)(FT_HANDLE handle, FT_DWORD* bytesQueued);
// Waits until bytesToRead bytes have come (or the device's read timeout has passed): asked for no
// more than FT_GetQueueStatus gave, it returns at once.
using PFT_Read = FT_STATUS(FT_API*)(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead,
                                    FT_DWORD* bytesReturned);

struct TD2XXDriver {
  PFT_ListDevices FT_ListDevices;
  PFT_OpenEx FT_OpenEx;
  PFT_SetBaudRate FT_SetBaudRate;
  PFT_SetDataCharacteristics FT_SetDataCharacteristics;
  PFT_SetBreakOn FT_SetBreakOn;
  PFT_SetBreakOff FT_SetBreakOff;
  PFT_Write FT_Write;
  PFT_Close FT_Close;
  PFT_GetQueueStatus FT_GetQueueStatus;
  PFT_Read FT_Read;
};
