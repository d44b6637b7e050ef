// SPDX-License-Identifier: MIT
// The program's version resource in a section of its own, where the version reader finds it in
// executables that carry no Windows resources.
#include "about/version_resource.h"

namespace {

constexpr TVersionValues ProgramVersion{
    u"" KELVANE_PRODUCT_NAME,
    u"" KELVANE_VERSION,
    u"" KELVANE_COMPANY_NAME,
    {KELVANE_VERSION_MAJOR, KELVANE_VERSION_MINOR, KELVANE_VERSION_PATCH, KELVANE_VERSION_TWEAK}};

[[gnu::section("kelvane_version"), gnu::used]] constexpr TVersionResource KelvaneVersionResource =
    MakeVersionResource(ProgramVersion);

}  // namespace
