// SPDX-License-Identifier: MIT
// RDM on the DMX Pro output through the window: its port while the widget's port is open, and
// none otherwise; discovery, SET and GET through it while the output's frames go on at their own
// clock; the last request told at the output's end before the widget closes; and the words for a
// widget whose firmware has no RDM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "main/tfm_rdm.h"
#include "tests/main/main_fixture.h"
#include "tests/main/rdm_fakes.h"
#include "tests/support/rdm_port_loop.h"
#include "tests/support/rdm_responder.h"

namespace {

using TCalls = std::vector<std::string>;
using TClock = std::chrono::steady_clock;

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};

class UsbRdmOutputTest : public TMainFixture {
 protected:
  void SetUp() override {
    d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}});
    d2xx.Clock = [this] { return Now(); };
    form.FormShow();
  }
  TClock::time_point Now() const { return TClock::time_point(std::chrono::milliseconds(time.Now)); }
  TFakeProWidget& Widget() { return d2xx.Widget("EN1"); }
  // The RDM window's logic on the main window's output, its clock on the test's time.
  struct TRdmWindow {
    TRdmWindow(TfmMain& form, TManualTime& time)
        : Timer(time),
          Form(
              Controls, Timer, form, [&time] { return time.Now; }, Controller) {
      Timer.OnTick = [this] { Form.RdmTimerTimer(); };
    }
    TFakeRdmControls Controls;
    TManualTimer Timer;
    TfmRdm Form;
  };
  void Settle(TfmRdm& rdm) {
    for (int waited = 0; rdm.Busy() && waited < 60000; ++waited) time.Advance(1);
  }
  void OpenDMXPro() {
    form.mnDMXProClick();
    form.btUSBPortClick();
    ASSERT_TRUE(form.USBOutputEnabled());
  }
};

TEST_F(UsbRdmOutputTest, ThePortIsTheWidgetsWhileItsPortIsOpenOnly) {
  EXPECT_EQ(form.RdmPort(), nullptr);
  form.btUSBPortClick();  // DMX Open, open
  ASSERT_TRUE(form.USBOutputEnabled());
  EXPECT_EQ(form.RdmPort(), nullptr);
  form.mnDMXProClick();
  EXPECT_EQ(form.RdmPort(), nullptr);
  EXPECT_EQ(form.RdmUnavailable(), "Open the DMX Pro widget's port first (\"Open Port\").");
  form.btUSBPortClick();
  ASSERT_TRUE(form.USBOutputEnabled());
  IRdmPort* port = form.RdmPort();
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->ListsDevices());
  EXPECT_EQ(form.RdmUnavailable(), "");
  form.btUSBPortClick();
  EXPECT_EQ(form.RdmPort(), nullptr);
  form.btUSBPortClick();
  EXPECT_EQ(form.RdmPort(), port);
  form.mnE131Click();
  EXPECT_EQ(form.RdmPort(), nullptr);
  form.mnArtNetClick();
  EXPECT_EQ(form.RdmPort(), nullptr);
}

// The loop polls every millisecond of the test's time, in which the frame clock ticks too: the
// frames go between the requests, each whole, at the output's 500 ms.
TEST_F(UsbRdmOutputTest, DiscoverySetAndGetWhileTheFramesGoOnAtTheirClock) {
  Widget().WireTiming = true;
  std::vector<TRdmUid> placed;
  for (std::uint32_t i = 0; i < 40; ++i) {
    const TRdmUid uid{static_cast<std::uint16_t>(0x0100 + i * 0x0713), 0x00010000u * i + 7};
    Widget().Line.Devices.emplace_back(uid.Manufacturer, uid.Device);
    placed.push_back(uid);
  }
  std::sort(placed.begin(), placed.end());
  OpenDMXPro();
  ASSERT_NE(form.RdmPort(), nullptr);
  TRdmPortLoop loop(*form.RdmPort(), Controller);
  loop.Now = [this] { return Now(); };
  loop.Wait = [this] { timer.Advance(1); };
  const TRdmDiscovery discovery = loop.Discover();
  std::vector<TRdmUid> found = discovery.Found();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, placed);

  const TRdmOutcome set = loop.Run(
      {placed[3], TRdmCommandClass::Set, RdmPidDmxStartAddress, RdmStartAddressData(97), 0});
  EXPECT_EQ(set.Kind, TRdmOutcomeKind::Data) << set.Text;
  const TRdmOutcome get =
      loop.Run({placed[3], TRdmCommandClass::Get, RdmPidDmxStartAddress, {}, 0});
  ASSERT_EQ(get.Kind, TRdmOutcomeKind::Data) << get.Text;
  EXPECT_EQ(ParseRdmStartAddress(get.Data), 97);

  // The first frame at the open, then one each 500 ms of the run.
  EXPECT_GE(time.Now, 1000);
  EXPECT_EQ(Widget().Received[6], static_cast<unsigned>(timer.Ticks + 1));
  EXPECT_EQ(Widget().Garbled, 0u);
  EXPECT_EQ(Widget().LastFrame,
            std::vector<std::uint8_t>(form.DMXBuffer().begin(), form.DMXBuffer().end()));
}

// Told that the output ends, the RDM window's logic sends a last request while the one before
// has no answer yet: it still reaches the widget, before the closing message.
class TLastRequest final : public IRdmListener {
 public:
  explicit TLastRequest(TfmMain& form) : fForm(form) {}
  std::vector<std::uint8_t> Request;
  bool Sent = false;
  void RdmOutputEnding() override {
    if (IRdmPort* port = fForm.RdmPort()) Sent = port->Send(Request, false, 0);
  }
  void RdmOutputChanged() override {}

 private:
  TfmMain& fForm;
};

TEST_F(UsbRdmOutputTest, TheLastRequestAtTheOutputsEndGoesBeforeTheClosingMessage) {
  Widget().WireTiming = true;
  OpenDMXPro();
  TLastRequest listener(form);
  // SET IDENTIFY_DEVICE off to 4A41:00000102.
  listener.Request = *BuildRdmRequest({{0x4A41, 0x102},
                                       Controller,
                                       7,
                                       1,
                                       0,
                                       TRdmCommandClass::Set,
                                       RdmPidIdentifyDevice,
                                       RdmIdentifyData(false)});
  form.SetRdmListener(&listener);
  const std::vector<std::uint8_t> branch = BuildRdmDiscoveryRequest(
      {TRdmDiscoveryAction::Branch, {0, 0}, {0xFFFF, 0xFFFFFFFF}, {}}, Controller, 6);
  ASSERT_TRUE(form.RdmPort()->Send(branch, true, 0));
  d2xx.Calls.clear();
  form.btUSBPortClick();
  form.SetRdmListener(nullptr);
  EXPECT_TRUE(listener.Sent);
  EXPECT_EQ(d2xx.Calls, (TCalls{
                            "FT_Write(h1, 4: 7E 07 1B 00)",
                            "FT_Write(h1, 27: CC 01 19 4A 41 00 00 01 02 7F F0 12 34 56 78 07 01 "
                            "00 00 00 30 10 00 01 00 04 40)",
                            "FT_Write(h1, 1: E7)",
                            "FT_Write(h1, 4: 7E 05 00 00)",
                            "FT_Write(h1, 1: E7)",
                            "FT_Close(h1)",
                        }));
}

TEST_F(UsbRdmOutputTest, AWidgetWithoutRdmFirmwareIsSaidInWords) {
  Widget().Firmware.Version = 0x012C;
  OpenDMXPro();
  form.RdmPort()->Collect();
  form.RdmPort()->Collect();
  EXPECT_EQ(form.RdmUnavailable(),
            "This DMX Pro widget's firmware (version 1.44) has no RDM: RDM needs the widget's RDM "
            "firmware (version 2.x).");
  form.btUSBPortClick();
  EXPECT_EQ(form.RdmUnavailable(), "Open the DMX Pro widget's port first (\"Open Port\").");
}

// Esc while a request is out: the port still waits for the widget's word on it and holds the
// window's last request, Identify off, until it is read again; the window's clock reads it on
// for a moment after the close, and the device stops identifying.
TEST_F(UsbRdmOutputTest, IdentifyGoesOffWhenTheWindowClosesWhileARequestIsOut) {
  Widget().WireTiming = true;
  Widget().Line.Devices = {TRdmResponder(0x4A41, 0x102), TRdmResponder(0x4A41, 0x103)};
  OpenDMXPro();
  TRdmWindow window(form, time);
  window.Form.FormShow();
  window.Form.btDiscoverClick();
  Settle(window.Form);
  ASSERT_EQ(window.Controls.Rows.size(), 2u) << window.Controls.State();
  window.Controls.Selected = 0;
  window.Form.lvDevicesChange();
  window.Controls.Identify = true;
  window.Form.btIdentifyClick();
  Settle(window.Form);
  const auto identifying = [this] {
    return std::count_if(Widget().Line.Devices.begin(), Widget().Line.Devices.end(),
                         [](const TRdmResponder& device) { return device.Identify; });
  };
  ASSERT_EQ(identifying(), 1);

  window.Form.btAddressInARowClick();
  time.Advance(1);
  ASSERT_TRUE(window.Form.Busy());
  window.Form.FormClose();
  time.Advance(1000);
  EXPECT_EQ(identifying(), 0);
  EXPECT_FALSE(window.Timer.Enabled()) << "the clock stops once the port was read";
}

// A widget that tells at the first use that its firmware has no RDM: the window says so rather
// than that it found nothing.
TEST_F(UsbRdmOutputTest, TheRdmWindowSaysThatTheWidgetsFirmwareHasNoRdm) {
  Widget().Firmware.Version = 0x012C;
  Widget().Line.Devices = {TRdmResponder(0x4A41, 0x102)};
  OpenDMXPro();
  TRdmWindow window(form, time);
  window.Form.FormShow();
  window.Form.btDiscoverClick();
  Settle(window.Form);
  EXPECT_EQ(window.Controls.State(),
            "This DMX Pro widget's firmware (version 1.44) has no RDM: RDM needs the widget's RDM "
            "firmware (version 2.x).");
}

}  // namespace
