// SPDX-License-Identifier: MIT
// What the fuzz targets do when a property fails: say which, and abort, so that libFuzzer keeps
// the input as a finding (crash-*) as it does for a sanitizer's report.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "Property failed: %s\n", what);
  std::abort();
}
