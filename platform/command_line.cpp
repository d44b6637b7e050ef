// SPDX-License-Identifier: MIT
// The program's command line on QCommandLineParser.
#include "platform/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The options that Qt documents for a GUI program: those of QGuiApplication and QApplication,
// the X11 ones of the xcb platform, and the debugging ones. They reach Qt when the program
// starts, so here they are only recognised, and never shown.
void AddQtOptions(QCommandLineParser& parser) {
  const char* withValue[] = {"platform",      "platformpluginpath",
                             "platformtheme", "plugin",
                             "qmljsdebugger", "qwindowgeometry",
                             "qwindowicon",   "qwindowtitle",
                             "session",       "display",
                             "geometry",      "title",
                             "icon",          "name",
                             "style",         "stylesheet"};
  for (const char* name : withValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

}  // namespace

std::optional<TCommandLineAnswer> AnswerCommandLine(const QStringList& arguments,
                                                    const IVersionInfo& versionInfo) {
  QCommandLineParser parser;
  // Qt's options are words behind one dash (-platform); so are -h and -v.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Sets the DMX start address of dimmer and controller boards."));
  // Not addHelpOption: its --help-all promises Qt's options, which only a GUI application lists.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  AddQtOptions(parser);
  // A refusal names the program and goes to standard error, as QCommandLineParser's own do.
  const auto refuse = [&](const QString& message) {
    const QString name = QFileInfo(arguments.value(0)).fileName();
    return TCommandLineAnswer{1, {}, (name + QStringLiteral(": ") + message + u'\n').toStdString()};
  };
  if (!parser.parse(arguments)) return refuse(parser.errorText());
  if (parser.isSet(help)) return TCommandLineAnswer{0, parser.helpText().toStdString(), {}};
  if (parser.isSet(version)) {
    return TCommandLineAnswer{
        0, versionInfo.Value("ProductName") + " " + versionInfo.Value("FileVersion") + "\n", {}};
  }
  if (!parser.positionalArguments().isEmpty()) {
    return refuse(
        QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
  }
  return std::nullopt;
}
