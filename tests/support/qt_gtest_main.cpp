// SPDX-License-Identifier: MIT
// Runs GoogleTest inside a QApplication, on the offscreen platform unless the command line names
// another (-platform windows, say).
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/kept_setup_apart.h"

int main(int argc, char* argv[]) {
  // Without a display QApplication aborts; the tests never need one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Wine hands no QT_ variable of the build machine to a Windows program; the folder of the fonts
  // that the offscreen platform reads on Windows comes under a name of our own.
  if (!qEnvironmentVariableIsEmpty("KELVANE_QPA_FONTDIR")) {
    qputenv("QT_QPA_FONTDIR", qgetenv("KELVANE_QPA_FONTDIR"));
  }
  QApplication application(argc, argv);
  KeepSetupApart();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
