// SPDX-License-Identifier: MIT
// The kept setup in QSettings.
#include "platform/qt_setup_store.h"

#include <QSettings>
#include <cstdio>
#include <memory>

namespace {

// The native format unless a test program has chosen another, with a folder of its own. Only
// the user's own place: no system-wide file or key, nor one of the organisation, adds values
// that deleting the user's would not take away.
std::unique_ptr<QSettings> Settings() {
  auto settings = std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                              QString::fromLatin1(TQtSetupStore::Organisation),
                                              QString::fromLatin1(TQtSetupStore::Application));
  settings->setFallbacksEnabled(false);
  return settings;
}

// Windows' native format is the registry; every other is a file.
bool InRegistry([[maybe_unused]] const QSettings& settings) {
#ifdef _WIN32
  return settings.format() == QSettings::NativeFormat;
#else
  return false;
#endif
}

}  // namespace

QString TQtSetupStore::Place() {
  return Settings()->fileName();
}

// What cannot be read (a file of junk, a folder in the file's place, no rights) reads as
// nothing, or as the values that could be read; each is checked by the window logic.
TStoredValues TQtSetupStore::Read() {
  const std::unique_ptr<QSettings> settings = Settings();
  TStoredValues values;
  for (const QString& key : settings->childKeys()) {
    // A line "=..." of a file: no value of Kelvane's, and one that QSettings does not read.
    if (key.isEmpty()) continue;
    const QVariant value = settings->value(key);
    // Only text is kept; a value of another type reads as missing.
    if (value.typeId() != QMetaType::QString) continue;
    values[key.toStdString()] = value.toString().toStdString();
  }
  return values;
}

void TQtSetupStore::Write(const TStoredValues& values) {
  const std::unique_ptr<QSettings> settings = Settings();
  // QSettings writes a new file and renames it over the old one (atomic sync, its default), so a
  // file's old values all go first: removing them by name would miss a key or a group without a
  // name, found in a file of junk (an empty name stands for every value), which would then be
  // written back among the values. The registry takes each value at once: each is overwritten,
  // none removed first, so that no moment leaves a value missing; only names that are no longer
  // kept go.
  settings->setAtomicSyncRequired(true);
  if (!InRegistry(*settings)) settings->clear();
  for (const auto& [key, value] : values) {
    settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
  }
  for (const QString& key : settings->childKeys()) {
    if (values.count(key.toStdString()) == 0) settings->remove(key);
  }
  for (const QString& group : settings->childGroups()) settings->remove(group);
  settings->sync();
  if (settings->status() == QSettings::AccessError && !fToldUnwritable) {
    fToldUnwritable = true;
    std::fprintf(stderr, "kelvane: the setup cannot be kept: %s cannot be written\n",
                 qPrintable(settings->fileName()));
  }
}
