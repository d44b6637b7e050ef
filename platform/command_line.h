// SPDX-License-Identifier: MIT
// The program's command line: --help and --version, answered before any window system is
// reached, so that they need no display; Qt's own options are left to Qt.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

#include "about/version_info.h"

struct TCommandLineAnswer {
  int ExitCode = 0;
  std::string Output;  // for standard output
  std::string Error;   // for standard error
};

// The arguments as QCoreApplication gives them, the program's name first. None when the program
// is to start; otherwise what to print and the exit code.
std::optional<TCommandLineAnswer> AnswerCommandLine(const QStringList& arguments,
                                                    const IVersionInfo& versionInfo);
