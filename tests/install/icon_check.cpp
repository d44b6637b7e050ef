// SPDX-License-Identifier: MIT
// Checks an installed application icon: a valid square SVG that fills its square at menu and
// software-centre sizes.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// Share of the pixels that the icon covers at the given size, from 0 to 1.
double Coverage(QSvgRenderer& renderer, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  int covered = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (qAlpha(image.pixel(x, y)) >= 128) ++covered;
    }
  }
  return static_cast<double>(covered) / (size * size);
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_check ICON.svg\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "FAIL: %s is not an SVG that Qt can draw\n", argv[1]);
    return 1;
  }
  const QRectF box = renderer.viewBoxF();
  if (box.isEmpty() || box.width() != box.height()) {
    std::fprintf(stderr, "FAIL: the view box of %s is not square\n", argv[1]);
    return 1;
  }
  // A menu shows 16 px, a software centre 256 px; a drawing lost in a corner of its square, or
  // thin lines with nothing filled, covers far less than half of it and is unreadable at 16 px.
  for (const int size : {16, 256}) {
    const double coverage = Coverage(renderer, size);
    if (coverage < 0.5) {
      std::fprintf(stderr, "FAIL: at %d px the icon covers %.0f%% of its square\n", size,
                   coverage * 100);
      return 1;
    }
  }
  return 0;
}
