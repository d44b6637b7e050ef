// SPDX-License-Identifier: MIT
// Finds the D2XX driver. Nothing here is shown or logged: a driver that cannot be had only
// leaves the USB outputs without devices.
#include "usb/d2xx_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifdef KELVANE_HAVE_LIBFTDI
#include "usb/libftdi_driver.h"
#endif

namespace {

#ifdef _WIN32
using TLibrary = HMODULE;
// Only from the program's own folder and the system folder, where the vendor's installer puts
// it: never from the current folder or PATH, where any stray ftd2xx.dll would be run.
TLibrary OpenLibrary() {
  return LoadLibraryExW(L"ftd2xx.dll", nullptr,
                        LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
void* Symbol(TLibrary library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
void CloseLibrary(TLibrary library) {
  FreeLibrary(library);
}
#else
using TLibrary = void*;
TLibrary OpenLibrary() {
#ifdef __APPLE__
  return dlopen("libftd2xx.dylib", RTLD_NOW | RTLD_LOCAL);
#else
  return dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL);
#endif
}
void* Symbol(TLibrary library, const char* name) {
  return dlsym(library, name);
}
void CloseLibrary(TLibrary library) {
  dlclose(library);
}
#endif

template <class TCall>
bool Resolve(TLibrary library, const char* name, TCall& call) {
  call = reinterpret_cast<TCall>(Symbol(library, name));
  return call != nullptr;
}

}  // namespace

const TD2XXDriver* LoadD2XXLibrary() {
  TLibrary library = OpenLibrary();
  if (!library) return nullptr;
  TD2XXDriver driver{};
  const bool complete =
      Resolve(library, "FT_ListDevices", driver.FT_ListDevices) &&
      Resolve(library, "FT_OpenEx", driver.FT_OpenEx) &&
      Resolve(library, "FT_SetBaudRate", driver.FT_SetBaudRate) &&
      Resolve(library, "FT_SetDataCharacteristics", driver.FT_SetDataCharacteristics) &&
      Resolve(library, "FT_SetBreakOn", driver.FT_SetBreakOn) &&
      Resolve(library, "FT_SetBreakOff", driver.FT_SetBreakOff) &&
      Resolve(library, "FT_Write", driver.FT_Write) &&
      Resolve(library, "FT_Close", driver.FT_Close) &&
      Resolve(library, "FT_GetQueueStatus", driver.FT_GetQueueStatus) &&
      Resolve(library, "FT_Read", driver.FT_Read);
  if (!complete) {
    CloseLibrary(library);
    return nullptr;
  }
  // The library stays loaded for the life of the program; a later load finds the same calls, so
  // a table handed out never changes under its holder.
  static TD2XXDriver loaded{};
  loaded = driver;
  return &loaded;
}

const TD2XXDriver* FindD2XXDriver() {
  if (const TD2XXDriver* vendor = LoadD2XXLibrary()) return vendor;
#ifdef KELVANE_HAVE_LIBFTDI
  return LibFtdiDriver();
#else
  return nullptr;
#endif
}

TD2XXDriverEnd::~TD2XXDriverEnd() {
#ifdef KELVANE_HAVE_LIBFTDI
  LibFtdiGiveBackOwed();
#endif
}
