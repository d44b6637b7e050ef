// SPDX-License-Identifier: MIT
// The program entry's body: makes the application and its main window and runs the event loop.
#pragma once

int RunProgram(int argc, char* argv[]);
