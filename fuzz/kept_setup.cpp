// SPDX-License-Identifier: MIT
// Fuzz target: the kept setup file, any bytes, as Kelvane reads it at its start: through the
// program's own store (QSettings) in a configuration folder of its own, then made valid by
// RestoreSetup. Checked: the setup is one the window can show (each value in its range, a
// destination the field takes), it is stored and restored unchanged, and what the store writes
// of it reads back as it was written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include "artnet/artnet_packets.h"
#include "fuzz/check.h"
#include "main/board_models.h"
#include "main/kept_setup.h"
#include "main/network_destination.h"
#include "platform/qt_setup_store.h"

namespace {

constexpr int E131HighestUniverse = 63999;
// The destination field's length, in UTF-16 units as Qt counts them.
constexpr qsizetype DestinationFieldLength = 64;

QTemporaryDir* ConfigHome = nullptr;

std::string SetupFile() {
  return ConfigHome->filePath(QStringLiteral("Kelvane/Kelvane.conf")).toStdString();
}

// QSettings keeps what it parsed of a file and parses it again only when the file's size or time
// has changed: each file gets a time of its own, a second after the last one.
void NewTime(const std::string& file) {
  static time_t seconds = 1'000'000'000;
  const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
  Require(utimensat(AT_FDCWD, file.c_str(), times, 0) == 0, "the setup file's time");
}

// The file holds the input, but a value that begins "@Variant(" reads as text: QSettings hands
// such a value to QDataStream, Qt's reader of any serialised type, which Kelvane never writes (a
// text that begins with "@" is written "@@"). Told of a list of billions, that reader asks for
// gigabytes: a normal build goes on (refused them, or given them untouched), an AddressSanitizer
// build makes them until the fuzzer runs out of memory, in Qt's code, which it does not see.
void WriteFile(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view Serialised = "@Variant(";
  for (std::size_t at = text.find(Serialised); at != std::string::npos;
       at = text.find(Serialised, at)) {
    text[at + 1] = 'v';
  }
  const std::string file = SetupFile();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  Require(out != nullptr, "the setup file cannot be written");
  Require(text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size(),
          "the setup file was not written");
  Require(std::fclose(out) == 0, "the setup file was not closed");
  NewTime(file);
}

bool DestinationTaken(const std::string& destination) {
  if (QString::fromStdString(destination).size() > DestinationFieldLength) return false;
  try {
    UnicastDestination(destination);
    return true;
  } catch (const EDestinationError&) {
    return false;
  }
}

void CheckValid(const TKeptSetup& setup) {
  Require(setup.Adapter <= atArtNet, "an adapter that does not exist");
  Require(setup.BoardType >= 0 && setup.BoardType < static_cast<int>(BoardModels.size()),
          "a board model that does not exist");
  const TBoardModel& model = BoardModels[static_cast<std::size_t>(setup.BoardType)];
  Require(setup.StartAddress >= 1 && setup.StartAddress <= model.HighestStartAddress(),
          "a start address the model cannot take");
  // E1.31 universes from 1, Art-Net Port-Addresses up to 32767; a USB adapter keeps either.
  const int lowest = setup.Adapter == atE131 ? 1 : 0;
  const int highest = setup.Adapter == atArtNet ? int{HighestPortAddress} : E131HighestUniverse;
  Require(setup.Universe >= lowest && setup.Universe <= highest, "a universe out of range");
  Require(DestinationTaken(setup.Destination), "a destination that the field refuses");
  Require(setup.Interface.size() <= 256, "an interface name longer than any");
  Require(setup.Dongle.size() <= 16, "a serial number longer than the driver's buffer");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the system offers it: the store's writes wait for the disk, which makes the
  // target ten times slower.
  const QFileInfo memory(QStringLiteral("/dev/shm"));
  ConfigHome = memory.isDir() && memory.isWritable()
                   ? new QTemporaryDir(memory.filePath() + QStringLiteral("/kelvane-fuzz-XXXXXX"))
                   : new QTemporaryDir;
  Require(ConfigHome->isValid() && QDir(ConfigHome->path()).mkdir(QStringLiteral("Kelvane")),
          "no temporary configuration folder");
  setenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigHome->path()).constData(), 1);
  // The folder goes at the end of the run.
  std::atexit([] { delete ConfigHome; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile(data, size);
  TQtSetupStore store;
  const TKeptSetup setup = RestoreSetup(store.Read());
  CheckValid(setup);
  const TStoredValues stored = StoreSetup(setup);
  Require(RestoreSetup(stored) == setup, "the setup changed when it was stored and restored");
  store.Write(stored);
  NewTime(SetupFile());
  Require(store.Read() == stored, "the file read back differs from what was written");
  return 0;
}
