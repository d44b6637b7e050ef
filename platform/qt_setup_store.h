// SPDX-License-Identifier: MIT
// The kept setup in QSettings: ~/.config/Kelvane/Kelvane.conf on Linux (under XDG_CONFIG_HOME
// when it is set), HKEY_CURRENT_USER\Software\Kelvane\Kelvane on Windows.
#pragma once

#include <QString>

#include "main/seams.h"

class TQtSetupStore final : public ISetupStore {
 public:
  static constexpr const char* Organisation = "Kelvane";
  static constexpr const char* Application = "Kelvane";

  TStoredValues Read() override;
  // Replaces what was kept, whole: the file is written beside the old one and then put in its
  // place, so that it is never found half written. A place that cannot be written is said once
  // on the standard error output.
  void Write(const TStoredValues& values) override;

  // Where the setup is kept: a file's path, or the registry key.
  static QString Place();

 private:
  bool fToldUnwritable = false;
};
