// SPDX-License-Identifier: MIT
// A menu style that draws a check mark beside every checked item.
#include "platform/menu_check_style.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionMenuItem>

namespace {

constexpr int MarkColumn = 18;  // room at the right end of each item for the mark

}  // namespace

void TMenuCheckStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element != CE_MenuItem || item == nullptr || !item->checked ||
      item->checkType == QStyleOptionMenuItem::NotCheckable) {
    return;
  }
  // A tick in the item's text colour, centred in the mark column.
  const bool selected = (item->state & State_Selected) != 0;
  const QColor colour =
      item->palette.color((item->state & State_Enabled) ? QPalette::Active : QPalette::Disabled,
                          selected ? QPalette::HighlightedText : QPalette::Text);
  const QPointF centre(item->rect.right() - MarkColumn / 2.0, item->rect.center().y() + 0.5);
  const QPolygonF tick(
      {centre + QPointF(-4.5, 0), centre + QPointF(-1.5, 3), centre + QPointF(4.5, -3.5)});
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawPolyline(tick);
  painter->restore();
}

QSize TMenuCheckStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_MenuItem) result.rwidth() += MarkColumn;
  return result;
}
