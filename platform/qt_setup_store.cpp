// SPDX-License-Identifier: MIT
// The kept setup in QSettings.
#include "platform/qt_setup_store.h"

#include <QSettings>
#include <cstdio>

namespace {

// The native format unless a test program has chosen another, with a folder of its own.
QSettings Settings() {
  return QSettings(QSettings::defaultFormat(), QSettings::UserScope,
                   QString::fromLatin1(TQtSetupStore::Organisation),
                   QString::fromLatin1(TQtSetupStore::Application));
}

}  // namespace

QString TQtSetupStore::Place() {
  return Settings().fileName();
}

// What cannot be read (a file of junk, a folder in the file's place, no rights) reads as
// nothing, or as the values that could be read; each is checked by the window logic.
TStoredValues TQtSetupStore::Read() {
  const QSettings settings = Settings();
  TStoredValues values;
  for (const QString& key : settings.childKeys()) {
    const QVariant value = settings.value(key);
    // Only text is kept; a value of another type reads as missing.
    if (value.typeId() != QMetaType::QString) continue;
    values[key.toStdString()] = value.toString().toStdString();
  }
  return values;
}

void TQtSetupStore::Write(const TStoredValues& values) {
  QSettings settings = Settings();
  // QSettings writes a new file and renames it over the old one (atomic sync, its default).
  settings.setAtomicSyncRequired(true);
  settings.clear();
  for (const auto& [key, value] : values) {
    settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
  }
  settings.sync();
  if (settings.status() == QSettings::AccessError && !fToldUnwritable) {
    fToldUnwritable = true;
    std::fprintf(stderr, "kelvane: the setup cannot be kept: %s cannot be written\n",
                 qPrintable(settings.fileName()));
  }
}
