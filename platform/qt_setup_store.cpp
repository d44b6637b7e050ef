// SPDX-License-Identifier: MIT
// The kept setup in QSettings, written by a thread of the store's own.
#include "platform/qt_setup_store.h"

#include <QSettings>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The native format unless a test program has chosen another, with a folder of its own. Only
// the user's own place: no system-wide file or key, nor one of the organisation, adds values
// that deleting the user's would not take away. Made on the thread that uses it.
std::unique_ptr<QSettings> Settings() {
  auto settings = std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                              QString::fromLatin1(TQtSetupStore::Organisation),
                                              QString::fromLatin1(TQtSetupStore::Application));
  settings->setFallbacksEnabled(false);
  return settings;
}

std::mutex HookLock;
std::function<void()> BeforeWrite;

}  // namespace

TQtSetupStore::TQtSetupStore() : fWriter([this] { Run(); }) {}

TQtSetupStore::~TQtSetupStore() {
  {
    const std::lock_guard lock(fLock);
    fEnding = true;
  }
  fChanged.notify_all();
  fWriter.join();
}

QString TQtSetupStore::Place() {
  return Settings()->fileName();
}

void TQtSetupStore::SetBeforeWrite(std::function<void()> hook) {
  const std::lock_guard lock(HookLock);
  BeforeWrite = std::move(hook);
}

// What cannot be read (a file of junk, a folder in the file's place, no rights) reads as
// nothing, or as the values that could be read; each is checked by the window logic.
TStoredValues TQtSetupStore::Read() {
  Wait();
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
  {
    const std::lock_guard lock(fLock);
    fPending = values;
  }
  fChanged.notify_all();
}

void TQtSetupStore::Wait() {
  std::unique_lock lock(fLock);
  fChanged.wait(lock, [this] { return !fPending && !fWriting; });
}

// The writer: the latest values handed in, one write at a time, until the store goes with
// nothing left to write.
void TQtSetupStore::Run() {
  std::unique_lock lock(fLock);
  for (;;) {
    fChanged.wait(lock, [this] { return fPending || fEnding; });
    if (!fPending) return;
    const TStoredValues values = std::move(*fPending);
    fPending.reset();
    fWriting = true;
    lock.unlock();
    Store(values);
    lock.lock();
    fWriting = false;
    fChanged.notify_all();
  }
}

void TQtSetupStore::Store(const TStoredValues& values) {
  std::function<void()> hook;
  {
    const std::lock_guard lock(HookLock);
    hook = BeforeWrite;
  }
  if (hook) hook();
  const std::unique_ptr<QSettings> settings = Settings();
  // QSettings writes a new file and renames it over the old one (atomic sync, its default). The
  // registry takes each value at once: each is overwritten, none removed first, so that no
  // moment leaves a value missing. Nothing else is removed, so that names Kelvane does not know
  // (a newer Kelvane's) stay; none is ever removed by name, since an empty name, found in a file
  // of junk, stands for every value.
  settings->setAtomicSyncRequired(true);
  for (const auto& [key, value] : values) {
    settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
  }
  settings->sync();
  if (settings->status() == QSettings::AccessError && !fToldUnwritable) {
    fToldUnwritable = true;
    std::fprintf(stderr, "kelvane: the setup cannot be kept: %s cannot be written\n",
                 qPrintable(settings->fileName()));
  }
}
