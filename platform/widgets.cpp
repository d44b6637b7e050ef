// What both windows build their controls with.
#include "platform/widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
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

QFont WindowFont(bool bold) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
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
