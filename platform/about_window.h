// SPDX-License-Identifier: MIT
// The About window on Qt widgets: a small modal tool window with the maker's banner, the
// product's name and version, a legal notice, the product's web address and "OK".
#pragma once

#include <QDialog>
#include <string>

#include "about/tfm_about.h"

class QLabel;
class QPushButton;

class TAboutWindow final : public QDialog, public IAboutControls {
 public:
  // Made hidden, over the main window; reads the version strings once, now.
  TAboutWindow(QWidget* mainWindow, IShell& shell, const IVersionInfo& versionInfo);

  TfmAbout& Form() { return fForm; }

  // IAboutControls
  void SetCaption(TAboutLabel label, const std::string& caption) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TfmAbout fForm;
  QLabel* laProgramName = nullptr;
  QLabel* laProgramVersion = nullptr;
  QLabel* laWebLink = nullptr;
  QPushButton* btOK = nullptr;
};
