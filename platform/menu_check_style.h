// SPDX-License-Identifier: MIT
// A menu style that draws a check mark beside every checked item, also beside items that show
// an image (the base styles only frame the image of a checked item).
#pragma once

#include <QProxyStyle>

class TMenuCheckStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};
