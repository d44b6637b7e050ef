// SPDX-License-Identifier: MIT
// Names the rows of a parameterised test by their Name field.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct TCaseName {
  template <class TCase>
  std::string operator()(const ::testing::TestParamInfo<TCase>& row) const {
    return row.param.Name;
  }
};
