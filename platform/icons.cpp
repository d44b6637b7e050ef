// SPDX-License-Identifier: MIT
// The program's icons, from the PNG pictures in the resources.
#include "platform/icons.h"

#include <QImage>
#include <QPixmap>

namespace {

// A light grey copy that keeps the picture's shape and transparency.
QImage Greyed(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = 128 + qGray(line[x]) / 2;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
    }
  }
  return image;
}

}  // namespace

QIcon ProgramIcon(const QString& name) {
  QIcon icon;
  for (int size : {16, 32}) {
    const QImage image(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size));
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(Greyed(image)), QIcon::Disabled);
  }
  return icon;
}
