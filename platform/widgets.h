// SPDX-License-Identifier: MIT
// What both windows build their controls with: the window font, placement at fixed positions,
// labels that grow with their text, and buttons that Return and Enter press.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// A sans-serif font of the family, or on Windows, where the family is missing, of a family that is
// there.
QFont NamedFont(const QString& family);
QFont WindowFont(bool bold);

// Names a control, puts it at its place in its parent and gives it the window font.
template <class TWidget>
TWidget* Place(TWidget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  widget->setFont(WindowFont(false));
  return widget;
}

// A label grows with its text, from its width in the layout, so that nothing is cut off.
void SetLabelText(QLabel* label, const QString& text);

// A button with a 16-pixel icon that Return and keypad Enter press, as Space does, when it
// has the focus: the desktop convention that the windows follow.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QIcon& icon,
                    int left, int top, int width, int height);
