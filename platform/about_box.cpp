// A plain modal box that names the product and its version.
#include "platform/about_box.h"

#include <QMessageBox>

void ShowAboutBox(QWidget* parent) {
  QMessageBox::about(parent, QStringLiteral("About"),
                     QStringLiteral("Kelvane\nVersion " KELVANE_VERSION));
}
