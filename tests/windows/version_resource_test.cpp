// SPDX-License-Identifier: MIT
// The version reader on a test program that carries the program's version resource, compiled
// by windres from about/kelvane.rc.in, read through the system's version-information service.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "about/version_info.h"
#include "about/version_resource.h"
#include "tests/support/case_name.h"

namespace {

struct TValueCase {
  const char* Name;
  const char* Key;
  const char* Value;
};

const TValueCase ValueCases[] = {
    {"ProductName", "ProductName", "Kelvane"},       {"FileVersion", "FileVersion", "1.6.0.0"},
    {"ProductVersion", "ProductVersion", "1.6.0.0"}, {"CompanyName", "CompanyName", "Veltrano"},
    {"EmptyStandardString", "Comments", ""},         {"MissingKey", "NoSuchKey", ""},
};

class ProgramVersionResourceTest : public ::testing::TestWithParam<TValueCase> {};

TEST_P(ProgramVersionResourceTest, ReadsTheValueOfTheRunningProgram) {
  const TProgramVersionInfo info;
  EXPECT_EQ(info.Value(GetParam().Key), GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(Keys, ProgramVersionResourceTest, ::testing::ValuesIn(ValueCases),
                         TCaseName());

// The resource in this executable is, byte for byte, the one that other executables carry in a
// section of their own: both builds of the program show the same.
TEST(ProgramVersionResourceBytesTest, AreThoseOfTheSectionOnOtherSystems) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  ASSERT_NE(found, nullptr);
  const DWORD size = SizeofResource(nullptr, found);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
  ASSERT_NE(bytes, nullptr);
  const TVersionResource made =
      MakeVersionResource({u"Kelvane", u"1.6.0.0", u"Veltrano", {1, 6, 0, 0}});
  ASSERT_EQ(size, static_cast<DWORD>(made[0] | made[1] << 8));
  EXPECT_TRUE(std::equal(bytes, bytes + size, made.begin()));
}

// The program's icon, as Explorer and the taskbar show it, comes with the same resource.
TEST(ProgramIconTest, TheResourceCarriesTheIconAtEveryUsualSize) {
  for (const int size : {16, 32, 48, 256}) {
    const HANDLE icon =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
}

}  // namespace
