// SPDX-License-Identifier: MIT
// Renders the real windows on the offscreen platform into PNG pictures for the README and the
// software-centre data (scripts/screenshots): the USB adapter with two dongles and one without
// access listed through the fake driver library, E1.31 streaming a chosen model and address,
// Art-Net streaming to the tests' node at the far end of a virtual cable, the RDM window with the
// devices found behind a DMX Pro widget, and the About window.
// It sends E1.31 multicast and Art-Net polls, so it runs only inside the private namespace of
// scripts/netns-run.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "about/version_info.h"
#include "platform/about_window.h"
#include "platform/main_window.h"
#include "platform/qt_shell.h"
#include "platform/rdm_window.h"
#include "platform/source_cid.h"
#include "tests/support/e131_receiver.h"
#include "tests/support/fake_d2xx.h"
#include "tests/support/far_namespace.h"
#include "tests/support/kept_setup_apart.h"
#include "usb/d2xx_loader.h"

namespace {

template <class TWidget>
TWidget* Find(QWidget* window, const char* name) {
  return window->findChild<TWidget*>(QString::fromLatin1(name));
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path)) return true;
  std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
  return false;
}

// The window with the open drop-down of its dongle list drawn over it, where it stands; the
// picture grows where the drop-down reaches past the window.
QImage WithDongleListOpen(TMainWindow& window) {
  auto* list = Find<QComboBox>(&window, "edDongleList");
  list->showPopup();
  QTest::qWait(200);
  QWidget* popup = list->view()->window();
  const QPoint popupAt = popup->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint());
  const QRect area = window.rect().united(QRect(popupAt, popup->size()));
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawImage(-area.topLeft(), window.grab().toImage());
  painter.drawImage(popupAt - area.topLeft(), popup->grab().toImage());
  painter.end();
  list->hidePopup();
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  KeepSetupApart();
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots FOLDER\n");
    return 2;
  }
  if (!InsidePrivateNetworkNamespace()) {
    std::fprintf(stderr, "screenshots: sends multicast: run it inside scripts/netns-run\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const TFakeD2XXFiles dongles;
  dongles.Attach(
      {{"FT232R USB UART", "A6008isP"}, {"USB-DMX512 Interface", "BG01DMX7"}, {"", "", false}});

  TMainWindow window(FindD2XXDriver, MachineSourceCID());
  TQtShell shell;
  const TProgramVersionInfo versionInfo;
  TAboutWindow about(&window, shell, versionInfo);
  window.SetAboutWindow(&about);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  bool saved = Save(WithDongleListOpen(window), folder.filePath(QStringLiteral("main-usb.png")));

  // E1.31 streaming a model of the high/low family at start address 300.
  QLineEdit* board = Find<QComboBox>(&window, "edBoardType")->lineEdit();
  board->selectAll();
  QTest::keyClicks(board, QStringLiteral("Olbrin DMX36"));
  Find<QSpinBox>(&window, "edAddress")->setValue(300);
  window.findChild<QAction*>(QStringLiteral("mnE131"))->trigger();
  QTest::mouseClick(Find<QPushButton>(&window, "btE131Port"), Qt::LeftButton);
  QTest::qWait(200);
  saved = Save(window.grab().toImage(), folder.filePath(QStringLiteral("main-e131.png"))) && saved;
  QTest::mouseClick(Find<QPushButton>(&window, "btE131Port"), Qt::LeftButton);

  // Art-Net streaming the same board to the node that answered the window's poll.
  {
    const TFarNamespace far;
    if (!far.Ready) {
      std::fprintf(stderr, "screenshots: no far namespace for the Art-Net node: %s\n",
                   far.Why.c_str());
      return 1;
    }
    const std::vector<std::string> command =
        far.Command({KELVANE_ARTNET_NODE, "--short-name", "Node"});
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
      arguments << QString::fromStdString(command[i]);
    QProcess node;
    node.start(QString::fromStdString(command[0]), arguments);
    if (!node.waitForReadyRead(5000)) return 1;
    window.findChild<QAction*>(QStringLiteral("mnArtNet"))->trigger();
    auto* destination = Find<QLineEdit>(&window, "edDestination");
    if (!QTest::qWaitFor([&] { return destination->placeholderText().startsWith("1 node"); },
                         5000)) {
      return 1;
    }
    QTest::mouseClick(Find<QPushButton>(&window, "btE131Port"), Qt::LeftButton);
    QTest::qWait(200);
    saved =
        Save(window.grab().toImage(), folder.filePath(QStringLiteral("main-artnet.png"))) && saved;
    QTest::mouseClick(Find<QPushButton>(&window, "btE131Port"), Qt::LeftButton);
    window.findChild<QAction*>(QStringLiteral("mnDMXOpen"))->trigger();
    node.write("quit\n");
    node.waitForFinished(3000);
  }

  // The RDM window with the devices found behind a DMX Pro widget, one of them picked.
  {
    TFakeProWidget widget;
    const struct {
      std::uint32_t Device;
      const char* Model;
      const char* Label;
      std::uint16_t Footprint;
      std::uint16_t Start;
      std::uint8_t Personality;
      std::uint8_t Personalities;
    } devices[] = {{0x00000A11, "Dimmer Pack 6", "Dimmers left", 6, 1, 1, 2},
                   {0x00000A12, "Dimmer Pack 6", "Dimmers right", 6, 7, 1, 2},
                   {0x00001F03, "LED Wash 7", "Wash front", 12, 13, 2, 3},
                   {0x00001F04, "LED Wash 7", "Wash back", 12, 25, 2, 3},
                   {0x00002B40, "Spot 250", "", 18, 101, 1, 1}};
    for (const auto& device : devices) {
      TRdmResponder& responder = widget.Line.Devices.emplace_back(0x7FF4, device.Device);
      responder.ManufacturerLabel = "Bench Works";
      responder.ModelDescription = device.Model;
      responder.DeviceLabel = device.Label;
      responder.Footprint = device.Footprint;
      responder.StartAddress = device.Start;
      responder.Personality = device.Personality;
      responder.PersonalityCount = device.Personalities;
    }
    dongles.SetWidget(widget);
    dongles.Attach({{"DMX USB PRO", "EN055555"}});
    window.findChild<QAction*>(QStringLiteral("mnDMXPro"))->trigger();
    QTest::mouseClick(Find<QPushButton>(&window, "btUSBPort"), Qt::LeftButton);
    window.findChild<QAction*>(QStringLiteral("mnRdmDevices"))->trigger();
    TRdmWindow& rdm = window.RdmWindow();
    if (!QTest::qWaitForWindowExposed(&rdm)) return 1;
    QTest::mouseClick(Find<QPushButton>(&rdm, "btDiscover"), Qt::LeftButton);
    auto* state = Find<QLabel>(&rdm, "laState");
    if (!QTest::qWaitFor([&] { return state->text().startsWith("5 devices found"); }, 10000)) {
      std::fprintf(stderr, "screenshots: the RDM window found %s\n", qPrintable(state->text()));
      return 1;
    }
    Find<QTableWidget>(&rdm, "lvDevices")->selectRow(2);
    Find<QTableWidget>(&rdm, "lvDevices")->setFocus();
    QTest::qWait(100);
    saved = Save(rdm.grab().toImage(), folder.filePath(QStringLiteral("rdm.png"))) && saved;
    rdm.close();
    QTest::mouseClick(Find<QPushButton>(&window, "btUSBPort"), Qt::LeftButton);
    window.findChild<QAction*>(QStringLiteral("mnDMXOpen"))->trigger();
  }

  about.show();
  if (!QTest::qWaitForWindowExposed(&about)) return 1;
  saved = Save(about.grab().toImage(), folder.filePath(QStringLiteral("about.png"))) && saved;
  about.hide();
  window.SetAboutWindow(nullptr);
  return saved ? 0 : 1;
}
