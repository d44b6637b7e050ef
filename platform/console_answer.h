// SPDX-License-Identifier: MIT
// Where the answer to --help, --version or a refused option reaches the user.
#pragma once

#include "platform/command_line.h"

// Writes the answer where the user sees it and returns its exit code. On Linux: standard output
// and standard error. On Windows, where the program has no console of its own: the redirected
// output when there is one, else the console of the program it was started from (a command
// prompt), else a message box.
int Deliver(const TCommandLineAnswer& answer);
