// SPDX-License-Identifier: MIT
// The About window on Qt widgets.
#include "platform/about_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>

#include "platform/icons.h"
#include "platform/widgets.h"

namespace {

// Arial at 10 points, shared by the plain labels and the web link so they all look alike.
QFont LabelFont() {
  QFont font = NamedFont(QStringLiteral("Arial"));
  font.setPointSize(10);
  return font;
}

// Places a label at a fixed position and size. Its minimum width is held at the placed width so
// the text is not squeezed narrower.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
  auto* label = Place(new QLabel(parent), name, left, top, width, height);
  label->setFont(LabelFont());
  label->setMinimumWidth(width);
  SetLabelText(label, text);
  return label;
}

// A label that acts on a click of the left button, as a link does.
class TLinkLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  // Fires only when the left button is released inside the label, so pressing and then dragging
  // off cancels the click. The event still goes on to QLabel afterwards.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick) {
      OnClick();
    }
    QLabel::mouseReleaseEvent(event);
  }
};

}  // namespace

TAboutWindow::TAboutWindow(QWidget* mainWindow, IShell& shell, const IVersionInfo& versionInfo)
    : QDialog(mainWindow), fForm(*this, shell, versionInfo, KELVANE_WEB_ADDRESS) {
  setWindowTitle(QStringLiteral("About"));
  // A tool window: a thin title bar with only a close box.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont(false));
  // The window has a fixed size, and every child below is placed by absolute coordinates within
  // it.
  setFixedSize(240, 116);

  auto* banner = Place(new QLabel(this), "Banner", 0, 0, 240, 45);
  banner->setAlignment(Qt::AlignCenter);
  banner->setWordWrap(false);
  banner->setTextFormat(Qt::RichText);
  // The maker's name with the first letter of each word in red, and the credit line.
  QStringList words;
  // Each space-separated word of the company name becomes a red first letter followed by the rest.
  // For example, "Ab Cd" becomes a red A, "b", a space, a red C and "d". Both parts are
  // HTML-escaped because the banner is rich text.
  for (const QString& word : QStringLiteral(KELVANE_COMPANY_NAME).split(QLatin1Char(' '))) {
    words << QStringLiteral("<span style=\"color: #ff0000\">%1</span>%2")
                 .arg(word.left(1).toHtmlEscaped(), word.mid(1).toHtmlEscaped());
  }
  banner->setText(
      QStringLiteral("<div style=\"font-family: Arial\"><span style=\"font-size: 16pt; "
                     "font-weight: bold\">%1</span><br><span style=\"font-size: 10pt\">by the "
                     "Kelvane developers</span></div>")
          .arg(words.join(QLatin1Char(' '))));

  laProgramName = Label(this, "laProgramName", QStringLiteral("Program Name"), 4, 51, 87, 16);
  laProgramVersion =
      Label(this, "laProgramVersion", QStringLiteral("Program Version"), 4, 67, 96, 16);
  Label(this, "Label1", QStringLiteral("\u00A9 " KELVANE_RELEASE_YEAR " " KELVANE_COMPANY_NAME), 4,
        83, 87, 16);
  auto* link = Place(new TLinkLabel(this), "laWebLink", 4, 99, 79, 16);
  link->setFont(LabelFont());
  link->setMinimumWidth(79);
  SetLabelText(link, QStringLiteral(KELVANE_WEB_ADDRESS_SHORT));
  link->setStyleSheet(QStringLiteral("color: #0000ff"));
  link->setCursor(Qt::PointingHandCursor);
  // A click on the link is handed to the form's handler.
  link->OnClick = [this] { fForm.laWebLinkClick(); };
  laWebLink = link;

  btOK = Button(this, "btOK", QStringLiteral("OK"), ProgramIcon(QStringLiteral("check")), 157, 87,
                75, 25);
  // Enter also presses OK.
  btOK->setDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  // The window starts hidden and is shown on demand.
  hide();
}

void TAboutWindow::SetCaption(TAboutLabel label, const std::string& caption) {
  // Any label other than laProgramName selects the version label.
  SetLabelText(label == TAboutLabel::laProgramName ? laProgramName : laProgramVersion,
               QString::fromStdString(caption));
}

void TAboutWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred over the main window, wherever that stands.
  if (const QWidget* main = parentWidget()) {
    QRect frame = frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    move(frame.topLeft());
  }
  fForm.FormShow();
}

void TAboutWindow::keyPressEvent(QKeyEvent* event) {
  // "OK" is the cancel button too: Esc presses it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btOK->click();
    return;
  }
  QDialog::keyPressEvent(event);
}
