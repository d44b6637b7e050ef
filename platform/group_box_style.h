// SPDX-License-Identifier: MIT
// A group-box style in the classic manner: the caption sits on the frame's top line, which
// runs through its middle and breaks for it, so that the captions of the controls below stand
// clear inside the frame.
#pragma once

#include <QProxyStyle>

class TGroupBoxStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;

 private:
  // How far below the top of its rectangle the base style draws a frame, once measured.
  mutable int fFrameOffset = -1;
};
