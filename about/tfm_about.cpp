// SPDX-License-Identifier: MIT
// The About window's logic.
#include "about/tfm_about.h"

#include <utility>

// Both version strings are read once here, so every FormShow shows the same text; without version
// information both hold VersionUnknown.
TfmAbout::TfmAbout(IAboutControls& controls, IShell& shell, const IVersionInfo& versionInfo,
                   std::string webAddress)
    : fControls(controls),
      fShell(shell),
      fWebAddress(std::move(webAddress)),
      fProductName(versionInfo.Value("ProductName")),
      fFileVersion(versionInfo.Value("FileVersion")) {}

void TfmAbout::FormShow() {
  fControls.SetCaption(TAboutLabel::laProgramName, fProductName);
  // The prefix is added even when the file version is empty or VersionUnknown.
  fControls.SetCaption(TAboutLabel::laProgramVersion, "Version " + fFileVersion);
}

void TfmAbout::laWebLinkClick() {
  fShell.OpenWebAddress(fWebAddress);
}
