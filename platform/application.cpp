// SPDX-License-Identifier: MIT
// The program entry's body and composition: answers the command line, makes the application, the
// main window with the driver loader and then the hidden About window, and runs the event loop.
#include "platform/application.h"

#include <QApplication>

#include "about/version_info.h"
#include "platform/about_window.h"
#include "platform/command_line.h"
#include "platform/console_answer.h"
#include "platform/end_signals.h"
#include "platform/instance_lock.h"
#include "platform/main_window.h"
#include "platform/qt_shell.h"
#include "platform/source_cid.h"
#include "usb/d2xx_loader.h"

#ifdef _WIN32
#include "platform/running_mark.h"
#endif

int RunProgram(int argc, char* argv[]) {
#ifdef _WIN32
  // From the first moment: also an answer in a message box keeps the program's files in use.
  const TRunningMark running;
#endif
  const TProgramVersionInfo versionInfo;
  {
    // The command line is read before the window system is reached: --help and --version need
    // no display.
    const QCoreApplication arguments(argc, argv);
    if (const auto answer = AnswerCommandLine(QCoreApplication::arguments(), versionInfo)) {
      return Deliver(*answer);
    }
  }
  QApplication application(argc, argv);
  // Desktops match the window to the installed desktop entry by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral(KELVANE_APP_ID));
  // Two Kelvanes on one computer never share a source id: each holds its instance number for
  // as long as it runs.
  const TInstanceLock instance;
  // Goes after the window, which may close a dongle as it goes.
  const TD2XXDriverEnd driverEnd;
  TMainWindow window(FindD2XXDriver, MachineSourceCID(instance.Instance()));
  TQtShell shell;
  TAboutWindow about(&window, shell, versionInfo);
  window.SetAboutWindow(&about);
  // Ended from outside, the program ends as when its window is closed: the signal waits in the
  // event loop, which runs once the window is shown.
  const TEndSignals endSignals([&window] { window.close(); });
  window.show();
  const int result = application.exec();
  // The About window goes first; the main window keeps no pointer to it meanwhile.
  window.SetAboutWindow(nullptr);
  return result;
}
