// SPDX-License-Identifier: MIT
// The desktop shell: opens a web address in the user's default browser.
#pragma once

#include "about/tfm_about.h"

class TQtShell final : public IShell {
 public:
  void OpenWebAddress(const std::string& address) override;
};
