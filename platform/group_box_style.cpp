// SPDX-License-Identifier: MIT
// A group-box style whose caption sits on the frame's top line.
#include "platform/group_box_style.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace {

constexpr int CaptionIndent = 6;  // from the frame's left edge to the caption
constexpr int CaptionGap = 2;     // clear space on each side of the caption in the line

// How far below the top of its rectangle the base style draws a group frame: some styles leave
// room there for a caption above the frame. Found by drawing one and looking.
int FrameDrawnBelowTop(const QStyle* style, QStyleOptionFrame frame, const QWidget* widget) {
  constexpr int Width = 40;
  constexpr int Height = 120;
  QImage probe(Width, Height, QImage::Format_ARGB32_Premultiplied);
  probe.fill(Qt::transparent);
  frame.rect = QRect(0, 0, Width, Height);
  {
    QPainter painter(&probe);
    style->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, widget);
  }
  for (int y = 0; y < Height; ++y) {
    if (qAlpha(probe.pixel(Width / 2, y)) != 0) return y;
  }
  return 0;
}

}  // namespace

QRect TGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl subControl, const QWidget* widget) const {
  QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
  if (control != CC_GroupBox) return rect;
  const QRect caption = QProxyStyle::subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
  switch (subControl) {
    case SC_GroupBoxLabel:
      rect.moveLeft(option->rect.left() + CaptionIndent + CaptionGap);
      rect.moveTop(option->rect.top());
      break;
    case SC_GroupBoxFrame:
      // The top line runs through the middle of the caption.
      rect = option->rect;
      rect.setTop(option->rect.top() + caption.height() / 2);
      break;
    default:
      break;
  }
  return rect;
}

void TGroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || group == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The frame first, broken where the caption sits on it; then the caption.
  if (group->subControls & SC_GroupBoxFrame) {
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(*group);
    frame.features = group->features;
    frame.lineWidth = group->lineWidth;
    frame.midLineWidth = group->midLineWidth;
    frame.rect = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    if (fFrameOffset < 0) fFrameOffset = FrameDrawnBelowTop(proxy(), frame, widget);
    frame.rect.setTop(frame.rect.top() - fFrameOffset);
    QRegion visible(option->rect);
    if (!group->text.isEmpty()) {
      visible -= subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget)
                     .adjusted(-CaptionGap, 0, CaptionGap, 0);
    }
    painter->save();
    painter->setClipRegion(visible);
    proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
    painter->restore();
  }
  QStyleOptionGroupBox caption = *group;
  caption.subControls = group->subControls & ~SC_GroupBoxFrame;
  QProxyStyle::drawComplexControl(control, &caption, painter, widget);
}
