// The program entry's body: makes the application and its main window and runs the event loop.
#include "platform/application.h"

#include <QApplication>

#include "platform/main_window.h"

int RunProgram(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TMainWindow window;
  window.show();
  return application.exec();
}
