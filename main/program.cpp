// SPDX-License-Identifier: MIT
// The program entry.
#include "platform/application.h"

int main(int argc, char* argv[]) {
  return RunProgram(argc, argv);
}
