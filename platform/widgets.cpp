// SPDX-License-Identifier: MIT
// What both windows build their controls with.
#include "platform/widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

namespace {

class TPushButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace

QFont NamedFont(const QString& family) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
#ifdef _WIN32
  // Windows matches a family it lacks with the first font it has, whatever that is: under wine
  // without wine's own fonts a mathematics font whose lines are so high that the text of every
  // line edit and spin field falls outside it. The first of these that is there is taken: the
  // family (the raster "MS Sans Serif" through its TrueType successor, which scales), Windows'
  // and wine's own faces, then those a Linux system gives wine.
  const bool raster = family == QStringLiteral("MS Sans Serif");
  font.setFamilies({raster ? QStringLiteral("Microsoft Sans Serif") : family,
                    QStringLiteral("Tahoma"), QStringLiteral("Arial"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
#endif
  return font;
}

QFont WindowFont(bool bold) {
  QFont font = NamedFont(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  // Set explicitly so that the controls inside a bold group box keep the regular weight.
  font.setBold(bold);
  return font;
}

void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(std::max(label->minimumWidth(), label->sizeHint().width()), label->height());
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QIcon& icon,
                    int left, int top, int width, int height) {
  auto* button = Place(new TPushButton(caption, parent), name, left, top, width, height);
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  button->setAutoDefault(false);
  return button;
}
