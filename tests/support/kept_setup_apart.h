// SPDX-License-Identifier: MIT
// The kept setup of a test program or a benchmark: in a folder of its own that goes with the
// program, never the user's, so that no run finds another's setup or changes the user's.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include "platform/qt_setup_store.h"

inline void KeepSetupApart() {
  static const QTemporaryDir folder;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// Forgets what an earlier window of the program kept.
inline void ForgetKeptSetup() {
  QSettings(QSettings::defaultFormat(), QSettings::UserScope,
            QString::fromLatin1(TQtSetupStore::Organisation),
            QString::fromLatin1(TQtSetupStore::Application))
      .clear();
}
