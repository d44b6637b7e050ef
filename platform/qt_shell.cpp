// SPDX-License-Identifier: MIT
// The desktop shell through Qt.
#include "platform/qt_shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void TQtShell::OpenWebAddress(const std::string& address) {
  // Nothing is reported when no browser takes the address.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}
