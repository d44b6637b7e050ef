// The program entry's body: makes the application, the main window and then the hidden About
// window, and runs the event loop.
#include "platform/application.h"

#include <QApplication>

#include "about/version_info.h"
#include "platform/about_window.h"
#include "platform/main_window.h"
#include "platform/qt_shell.h"

int RunProgram(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Desktops match the window to the installed desktop entry by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral(KELVANE_APP_ID));
  TMainWindow window;
  TQtShell shell;
  const TProgramVersionInfo versionInfo;
  TAboutWindow about(&window, shell, versionInfo);
  window.SetAboutWindow(&about);
  window.show();
  const int result = application.exec();
  // The About window goes first; the main window keeps no pointer to it meanwhile.
  window.SetAboutWindow(nullptr);
  return result;
}
