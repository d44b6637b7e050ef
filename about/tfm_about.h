// SPDX-License-Identifier: MIT
// The About window's logic: it names the product and its version, read once from the running
// program, and hands the product's web address to the desktop. Its widgets live in platform/.
#pragma once

#include <string>

#include "about/version_info.h"

enum class TAboutLabel { laProgramName, laProgramVersion };

class IAboutControls {
 public:
  virtual ~IAboutControls() = default;
  virtual void SetCaption(TAboutLabel label, const std::string& caption) = 0;
};

// Opens a web address in the user's default browser; neither waits nor reports a failure.
class IShell {
 public:
  virtual ~IShell() = default;
  virtual void OpenWebAddress(const std::string& address) = 0;
};

class TfmAbout {
 public:
  // Reads the two version strings, once.
  TfmAbout(IAboutControls& controls, IShell& shell, const IVersionInfo& versionInfo,
           std::string webAddress);

  void FormShow();
  void laWebLinkClick();

 private:
  IAboutControls& fControls;
  IShell& fShell;
  std::string fWebAddress;
  std::string fProductName;
  std::string fFileVersion;
};
