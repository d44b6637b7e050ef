// SPDX-License-Identifier: MIT
// The USB outputs through the window's handlers, on a scripted driver: which devices are listed
// for each adapter, and every driver call of opening, sending and closing, with its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;
using TCalls = std::vector<std::string>;

const std::string Slots0 = "00*510";  // slots 3 to 512 of every frame

struct TScanCase {
  const char* Name;
  std::vector<TFakeD2XX::TDevice> Attached;
  TRows DMXOpenRows;
  TRows DMXProRows;
};

const std::string Filled64(64, 'D');
const std::string Filled16 = "0123456789ABCDEF";

const TScanCase ScanCases[] = {
    {"NoDevice", {}, {}, {}},
    {"ProWidgetAndOpenDongle",
     {{"FT232R USB UART", "A6008isP"}, {"DMX USB PRO", "EN055555"}},
     {{"FT232R USB UART", "A6008isP"}},
     {{"DMX USB PRO", "EN055555"}}},
    {"LowerCaseProDescription", {{"dmx usb pro", "EN1"}}, {}, {{"dmx usb pro", "EN1"}}},
    {"TrailingBlank", {{"DMX USB PRO ", "EN2"}}, {{"DMX USB PRO ", "EN2"}}, {}},
    // Only the whole description counts: neither its beginning nor an empty text.
    {"BeginningOfTheProDescription", {{"DMX USB", "EN3"}}, {{"DMX USB", "EN3"}}, {}},
    {"EmptyDescription", {{"", "EN4"}}, {{"", "EN4"}}, {}},
    {"EmptySerialNumber", {{"FT232R USB UART", ""}}, {{"FT232R USB UART", ""}}, {}},
    {"SameDescriptionTwiceInIndexOrder",
     {{"FT232R USB UART", "A2"}, {"FT232R USB UART", "A1"}},
     {{"FT232R USB UART", "A2"}, {"FT232R USB UART", "A1"}},
     {}},
    {"TextsFillingTheirBuffersWithoutTerminator",
     {{Filled64, Filled16}},
     {{Filled64, Filled16}},
     {}},
    {"BytesOfEightBitsKept",
     {{"B\xFChne \x80\xFF", "\xE9t\xE9"}},
     {{"B\xFChne \x80\xFF", "\xE9t\xE9"}},
     {}},
    // Its kind is unknown: the hint shows under both USB adapters, in the driver's order.
    {"DeviceWithoutAccess",
     {{"FT232R USB UART", "A1"}, {"", "", false}, {"DMX USB PRO", "EN1"}},
     {{"FT232R USB UART", "A1"}, {NoAccessText, ""}},
     {{NoAccessText, ""}, {"DMX USB PRO", "EN1"}}},
    // A chip that does not answer: one hint row under both, never chosen ahead of a dongle.
    {"ChipNotAnswering",
     {{"", "", true, false}, {"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}},
     {{NotAnsweringText, ""}, {"FT232R USB UART", "A1"}},
     {{NotAnsweringText, ""}, {"DMX USB PRO", "EN1"}}},
    {"OnlyHints",
     {{"", "", true, false}, {"", "", false}},
     {{NotAnsweringText, ""}, {NoAccessText, ""}},
     {{NotAnsweringText, ""}, {NoAccessText, ""}}},
};

// The row chosen after a listing: the first dongle that can be opened, a hint only when there is
// nothing else.
int FirstDongleRow(const TRows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first != NoAccessText && rows[i].first != NotAnsweringText) {
      return static_cast<int>(i);
    }
  }
  return rows.empty() ? -1 : 0;
}

class DongleScanTest : public TMainFixture, public ::testing::WithParamInterface<TScanCase> {};

TEST_P(DongleScanTest, ListsTheDevicesOfTheChosenKindWithTheFirstDongleSelected) {
  const TScanCase& c = GetParam();
  d2xx.Attach(c.Attached);
  form.FormShow();
  for (const auto& [adapter, rows] :
       {std::pair{atDMXOpen, c.DMXOpenRows}, std::pair{atDMXPro, c.DMXProRows}}) {
    SCOPED_TRACE(adapter == atDMXOpen ? "DMX Open" : "DMX Pro");
    form.SelectAdapter(adapter);
    EXPECT_EQ(controls.DongleRows, rows);
    EXPECT_EQ(controls.DongleRowSelected, FirstDongleRow(rows));
    EXPECT_EQ(controls.Enabled[TControl::btUSBPort], !rows.empty());
    // A hint row opens nothing.
    const std::size_t calls = d2xx.Calls.size();
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].first != NoAccessText && rows[row].first != NotAnsweringText) continue;
      controls.SelectDongleRow(static_cast<int>(row));
      form.btUSBPortClick();
      EXPECT_FALSE(form.USBOutputEnabled());
    }
    EXPECT_EQ(d2xx.Calls.size(), calls);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DongleScanTest, ::testing::ValuesIn(ScanCases), TCaseName());

class UsbOutputTest : public TMainFixture {
 protected:
  // Shows the window, chooses the adapter and starts its output on the one device attached.
  void Run(TAdapterType adapter, const TFakeD2XX::TDevice& device) {
    d2xx.Attach({device});
    form.FormShow();
    form.SelectAdapter(adapter);
    form.btUSBPortClick();
  }
  // The streaming device unplugged long enough for its frames to fail and a reopen to fail, then
  // plugged back in; the calls are recorded afresh from there.
  void AwayAndBack(const TFakeD2XX::TDevice& device, long long away) {
    d2xx.Unplug(device.SerialNumber);
    timer.Advance(away);
    d2xx.Plug(device);
    d2xx.Calls.clear();
  }
};

TCalls Joined(TCalls first, const TCalls& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Opening the device of serial number A1 or EN1 again as h2, and its line settings.
TCalls ReopenedAsH2(const std::string& serialNumber, int stopBitsCode) {
  return {
      "FT_OpenEx(\"" + serialNumber + "\", 1) -> h2",
      "FT_SetBaudRate(h2, 250000)",
      "FT_SetDataCharacteristics(h2, 8, " + std::to_string(stopBitsCode) + ", 0)",
  };
}

// The frames of address 1 on the first model (CH1 1, CH2 0), as h2 sends them.
const TCalls DMXOpenFrameH2{"FT_SetBreakOn(h2)", "FT_SetBreakOff(h2)",
                            "FT_Write(h2, 513: 00 01 00*511)"};
// The end of a "DMX Pro" output on h1: the closing message in its two writes, then the close.
const TCalls ProClosingH1{"FT_Write(h1, 4: 7E 05 00 00)", "FT_Write(h1, 1: E7)", "FT_Close(h1)"};
const TCalls DMXProFrameH2{"FT_Write(h2, 4: 7E 06 01 02)", "FT_Write(h2, 513: 00 01 00*511)",
                           "FT_Write(h2, 1: E7)"};

TEST_F(UsbOutputTest, TheScanReadsTheCountOnceThenEachDevicesTextsInOrder) {
  d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}});
  form.FormShow();
  EXPECT_EQ(d2xx.Calls, (TCalls{
                            "FT_ListDevices(count)",
                            "FT_ListDevices(0, description)",
                            "FT_ListDevices(0, serial number)",
                            "FT_ListDevices(1, description)",
                            "FT_ListDevices(1, serial number)",
                        }));
}

TEST_F(UsbOutputTest, ChoosingE131EmptiesTheListWithoutAskingTheDriver) {
  d2xx.Attach({{"FT232R USB UART", "A1"}});
  form.FormShow();
  ASSERT_EQ(controls.DongleRows.size(), 1u);
  d2xx.Calls.clear();
  form.mnE131Click();
  EXPECT_TRUE(controls.DongleRows.empty());
  EXPECT_EQ(controls.DongleRowSelected, -1);
  EXPECT_FALSE(controls.Enabled[TControl::btUSBPort]);
  EXPECT_TRUE(d2xx.Calls.empty());
}

TEST_F(UsbOutputTest, ADevicePluggedInAfterTheScanShowsOnlyAfterRescan) {
  form.FormShow();
  d2xx.Plug({"FT232R USB UART", "A1"});
  EXPECT_TRUE(controls.DongleRows.empty());
  controls.DongleRowSelected = 0;  // whatever was selected before, the scan selects row 0
  form.btRescanClick();
  EXPECT_EQ(controls.DongleRows, (TRows{{"FT232R USB UART", "A1"}}));
  EXPECT_EQ(controls.DongleRowSelected, 0);
  EXPECT_TRUE(controls.Enabled[TControl::btUSBPort]);
}

TEST_F(UsbOutputTest, OpenPortOnADeviceWithoutAccessOpensNothing) {
  d2xx.Attach({{"", "", false}});
  form.FormShow();
  for (const TAdapterType adapter : {atDMXOpen, atDMXPro}) {
    SCOPED_TRACE(adapter == atDMXOpen ? "DMX Open" : "DMX Pro");
    form.SelectAdapter(adapter);
    EXPECT_EQ(controls.DongleRows, (TRows{{NoAccessText, ""}}));
    d2xx.Calls.clear();
    form.btUSBPortClick();
    timer.Advance(1000);
    EXPECT_TRUE(d2xx.Calls.empty());
    EXPECT_FALSE(form.USBOutputEnabled());
    EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Open Port");
  }
}

// The break and the mark after it each hold the line for at least 1 ms: a lower bound only,
// from the times the driver sees the calls at.
TEST_F(UsbOutputTest, DMXOpenHoldsTheBreakAndTheMarkAfterItForAtLeastOneMillisecond) {
  Run(atDMXOpen, {"FT232R USB UART", "A1"});
  const auto timeOf = [this](const std::string& call) {
    const auto found = std::find(d2xx.Calls.begin(), d2xx.Calls.end(), call);
    EXPECT_NE(found, d2xx.Calls.end()) << call;
    return d2xx.CallTimes.at(static_cast<std::size_t>(found - d2xx.Calls.begin()));
  };
  const auto breakOn = timeOf("FT_SetBreakOn(h1)");
  const auto breakOff = timeOf("FT_SetBreakOff(h1)");
  const auto write = timeOf("FT_Write(h1, 513: 00 01 00*511)");
  EXPECT_GE(breakOff - breakOn, std::chrono::milliseconds(1));
  EXPECT_GE(write - breakOff, std::chrono::milliseconds(1));
}

TEST_F(UsbOutputTest, DMXOpenSendsBreakMarkAndTheFrameAtOnceThenOnEveryTick) {
  d2xx.Attach({{"FT232R USB UART", "A6008isP"}});
  ShowWith(5, 300);  // Olbrin DMX36: CH1 44, CH2 1
  d2xx.Calls.clear();
  form.btUSBPortClick();
  const TCalls frame{
      "FT_SetBreakOn(h1)",
      "FT_SetBreakOff(h1)",
      "FT_Write(h1, 513: 00 2C 01 " + Slots0 + ")",
  };
  EXPECT_EQ(d2xx.Calls, Joined({"FT_OpenEx(\"A6008isP\", 1) -> h1", "FT_SetBaudRate(h1, 250000)",
                                "FT_SetDataCharacteristics(h1, 8, 2, 0)"},
                               frame));
  EXPECT_TRUE(form.USBOutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Close Port");
  EXPECT_FALSE(controls.Enabled[TControl::edDongleList]);
  EXPECT_FALSE(controls.Enabled[TControl::btRescan]);
  EXPECT_TRUE(controls.Enabled[TControl::btUSBPort]);
  EXPECT_EQ(timer.Interval, 50);
  EXPECT_TRUE(timer.Enabled());

  d2xx.Calls.clear();
  timer.Advance(49);
  EXPECT_TRUE(d2xx.Calls.empty());
  timer.Advance(1);
  EXPECT_EQ(d2xx.Calls, frame);

  // Close Port: a plain close, nothing written, and the list is not touched.
  d2xx.Calls.clear();
  const int clears = controls.DongleListClears;
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h1)"}));
  EXPECT_EQ(controls.DongleListClears, clears);
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Open Port");
  EXPECT_TRUE(controls.Enabled[TControl::edDongleList]);
  timer.Advance(500);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h1)"}));
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(UsbOutputTest, DMXProSendsTheFramedMessageEvery500MsAndClosesWithTheClosingMessage) {
  d2xx.Attach({{"DMX USB PRO", "EN055555"}});
  form.FormShow();
  form.mnDMXProClick();
  controls.UserPickBoard(3);  // Tarvex 48 at 300: CH1 255, CH2 44
  controls.UserStep(TSpinField::edAddress, 299);
  d2xx.Calls.clear();
  form.btUSBPortClick();
  const TCalls frame{
      "FT_Write(h1, 4: 7E 06 01 02)",
      "FT_Write(h1, 513: 00 FF 2C " + Slots0 + ")",
      "FT_Write(h1, 1: E7)",
  };
  EXPECT_EQ(d2xx.Calls, Joined({"FT_OpenEx(\"EN055555\", 1) -> h1", "FT_SetBaudRate(h1, 250000)",
                                "FT_SetDataCharacteristics(h1, 8, 1, 0)"},
                               frame));
  EXPECT_EQ(timer.Interval, 500);

  d2xx.Calls.clear();
  timer.Advance(499);
  EXPECT_TRUE(d2xx.Calls.empty());
  timer.Advance(1);
  EXPECT_EQ(d2xx.Calls, frame);

  // The address moves while the output runs: the next frame carries it.
  controls.UserStep(TSpinField::edAddress, 1);
  d2xx.Calls.clear();
  timer.Advance(500);
  EXPECT_EQ(d2xx.Calls.at(1), "FT_Write(h1, 513: 00 FF 2D " + Slots0 + ")");

  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, ProClosingH1);
}

struct TOpenCase {
  const char* Name;
  TFakeD2XX::TDevice Device;
  std::string OpenCall;
  bool Opens;
};

const TOpenCase OpenCases[] = {
    {"BySerialNumberWhenThereIsOne", {"FT232R USB UART", "A1"}, "FT_OpenEx(\"A1\", 1) -> h1", true},
    {"ByDescriptionWhenTheSerialNumberIsEmpty",
     {"FT232R USB UART", ""},
     "FT_OpenEx(\"FT232R USB UART\", 2) -> h1",
     true},
    {"ByTheSixteenBytesOfAnUnterminatedSerialNumber",
     {"FT232R USB UART", Filled16},
     "FT_OpenEx(\"" + Filled16 + "\", 1) -> h1",
     true},
    {"ByEightBitBytesUnchanged",
     {"B\xFChne\xFF", ""},
     "FT_OpenEx(\"B\\xFChne\\xFF\", 2) -> h1",
     true},
    {"ByANameOfExactly49Bytes",
     {std::string(49, 'L'), ""},
     "FT_OpenEx(\"" + std::string(49, 'L') + "\", 2) -> h1",
     true},
    // Cut to 49 bytes, the name no longer names the device: the press does nothing.
    {"ANameOf50BytesCutTo49",
     {std::string(50, 'L'), ""},
     "FT_OpenEx(\"" + std::string(49, 'L') + "\", 2) -> 2",
     false},
    {"ANameOf64BytesCutTo49",
     {Filled64, ""},
     "FT_OpenEx(\"" + std::string(49, 'D') + "\", 2) -> 2",
     false},
};

class UsbOpenTest : public TMainFixture, public ::testing::WithParamInterface<TOpenCase> {};

TEST_P(UsbOpenTest, OpensTheSelectedDeviceByItsTexts) {
  const TOpenCase& c = GetParam();
  d2xx.Attach({c.Device});
  form.FormShow();
  d2xx.Calls.clear();
  form.btUSBPortClick();
  ASSERT_FALSE(d2xx.Calls.empty());
  EXPECT_EQ(d2xx.Calls.front(), c.OpenCall);
  EXPECT_EQ(form.USBOutputEnabled(), c.Opens);
  if (!c.Opens) {
    EXPECT_EQ(d2xx.Calls.size(), 1u);  // nothing follows a failed open
  }
}

INSTANTIATE_TEST_SUITE_P(Names, UsbOpenTest, ::testing::ValuesIn(OpenCases), TCaseName());

TEST_F(UsbOutputTest, AFailedOpenChangesNothing) {
  d2xx.Attach({{"FT232R USB UART", "A1"}});
  ShowWith(5, 300);
  d2xx.Unplug("A1");
  const auto frameBefore = form.DMXBuffer();
  const int intervalBefore = timer.Interval;
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_OpenEx(\"A1\", 1) -> 2"}));
  EXPECT_FALSE(form.USBOutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Open Port");
  EXPECT_TRUE(controls.Enabled[TControl::edDongleList]);
  EXPECT_EQ(form.DMXBuffer(), frameBefore);
  EXPECT_EQ(timer.Interval, intervalBefore);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(UsbOutputTest, ADeviceThatMovedInTheDriversListIsStillOpenedByItsSerialNumber) {
  d2xx.Attach({{"FT232R USB UART", "A1"}, {"FT232R USB UART", "A2"}});
  form.FormShow();
  d2xx.Unplug("A1");
  d2xx.Plug({"FT232R USB UART", "A1"});  // now at index 1
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls.front(), "FT_OpenEx(\"A1\", 1) -> h1");
  EXPECT_TRUE(form.USBOutputEnabled());
}

TEST_F(UsbOutputTest, ChoosingDMXProWhileDMXOpenRunsClosesWithoutTheClosingMessage) {
  d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}});
  form.FormShow();
  form.btUSBPortClick();
  d2xx.Calls.clear();
  form.mnDMXProClick();
  ASSERT_FALSE(d2xx.Calls.empty());
  EXPECT_EQ(d2xx.Calls.front(), "FT_Close(h1)");
  EXPECT_EQ(d2xx.Calls.at(1), "FT_ListDevices(count)");
  EXPECT_EQ(controls.DongleRows, (TRows{{"DMX USB PRO", "EN1"}}));
  timer.Advance(1000);
  EXPECT_EQ(d2xx.Calls.size(), 6u);  // the close and the scan's listing, nothing written after
}

TEST_F(UsbOutputTest, ClosingTheWindowEndsADMXProOutputWithItsClosingMessage) {
  Run(atDMXPro, {"DMX USB PRO", "EN1"});
  d2xx.Calls.clear();
  form.mnExitClick();
  EXPECT_EQ(d2xx.Calls, ProClosingH1);
  EXPECT_FALSE(form.USBOutputEnabled());
}

// A dongle unplugged while the output runs: its calls fail; the next tick lets the dead handle
// go and opens the device again on every tick until it is back, then the stream resumes.
TEST_F(UsbOutputTest, ADMXOpenDongleThatComesBackResumesTheStream) {
  Run(atDMXOpen, {"FT232R USB UART", "A1"});

  d2xx.Unplug("A1");
  d2xx.Calls.clear();
  timer.Advance(50);  // the break fails, as every call on a dead handle does: the frame ends there
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_SetBreakOn(h1)"}));
  d2xx.Calls.clear();
  timer.Advance(50);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h1)", "FT_OpenEx(\"A1\", 1) -> 2"}));
  d2xx.Calls.clear();
  timer.Advance(50);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_OpenEx(\"A1\", 1) -> 2"}));
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Close Port");
  EXPECT_TRUE(timer.Enabled());

  d2xx.Plug({"FT232R USB UART", "A1"});
  d2xx.Calls.clear();
  timer.Advance(50);
  EXPECT_EQ(d2xx.Calls, Joined(ReopenedAsH2("A1", 2), DMXOpenFrameH2));
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h2)"}));
}

TEST_F(UsbOutputTest, ADMXProWidgetGoneForGoodIsNotClosedTwice) {
  Run(atDMXPro, {"DMX USB PRO", "EN1"});
  d2xx.Unplug("EN1");
  timer.Advance(500);  // the three writes fail
  d2xx.Calls.clear();
  timer.Advance(500);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h1)", "FT_OpenEx(\"EN1\", 1) -> 2"}));
  // Close Port while the widget is away: its handle is already closed, nothing is left to do.
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_TRUE(d2xx.Calls.empty());
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Open Port");
  EXPECT_FALSE(form.USBOutputEnabled());
}

TEST_F(UsbOutputTest, ADMXProWidgetThatComesBackGetsItsOwnLineSettingsAgain) {
  Run(atDMXPro, {"DMX USB PRO", "EN1"});
  AwayAndBack({"DMX USB PRO", "EN1"}, 1000);  // the writes fail, then the close and a failed open
  timer.Advance(500);
  EXPECT_EQ(d2xx.Calls, Joined(ReopenedAsH2("EN1", 1), DMXProFrameH2));
}

TEST_F(UsbOutputTest, AFailedBreakAloneAlsoMakesTheNextTickOpenTheDeviceAgain) {
  Run(atDMXOpen, {"FT232R USB UART", "A1"});
  d2xx.Failing = "FT_SetBreakOn";
  d2xx.Calls.clear();
  timer.Advance(50);  // the frame ends at the refused break: each call may wait for a silent chip
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_SetBreakOn(h1)"}));
  d2xx.Failing.clear();
  d2xx.Calls.clear();
  timer.Advance(50);
  EXPECT_EQ(d2xx.Calls, Joined(Joined({"FT_Close(h1)"}, ReopenedAsH2("A1", 2)), DMXOpenFrameH2));
}

// A widget that refused the last frame gets no closing message, which would only wait for it
// again: it is closed at once, and once.
TEST_F(UsbOutputTest, StoppingRightAfterAFailedFrameClosesTheHandleOnce) {
  Run(atDMXPro, {"DMX USB PRO", "EN1"});
  d2xx.Failing = "FT_Write";
  d2xx.Calls.clear();
  timer.Advance(500);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Write(h1, 4: 7E 06 01 02)"}))
      << "the message ends at the refusal";
  d2xx.Failing.clear();
  d2xx.Calls.clear();
  form.btUSBPortClick();
  timer.Advance(1000);
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h1)"}));
}

TEST_F(UsbOutputTest, LeavingTheOutputWhileTheDongleIsAwayMakesNoCallOnIt) {
  Run(atDMXOpen, {"FT232R USB UART", "A1"});
  d2xx.Unplug("A1");
  timer.Advance(100);  // a failed frame, then the close and a failed open
  d2xx.Calls.clear();
  form.mnE131Click();
  form.mnExitClick();
  timer.Advance(100);
  EXPECT_TRUE(d2xx.Calls.empty());
  EXPECT_FALSE(form.USBOutputEnabled());
}

// A device that refuses the baud rate or the line settings would send at whatever speed it was
// left at: opening it fails, at Open Port and in the reopen of a dongle that came back.
struct TRefusedLineCase {
  const char* Name;
  const char* Refused;
  TCalls Open;  // the calls of one attempt, on handle h<N>
};

const TRefusedLineCase RefusedLineCases[] = {
    {"BaudRate",
     "FT_SetBaudRate",
     {"FT_OpenEx(\"A1\", 1) -> hN", "FT_SetBaudRate(hN, 250000)", "FT_Close(hN)"}},
    {"DataCharacteristics",
     "FT_SetDataCharacteristics",
     {"FT_OpenEx(\"A1\", 1) -> hN", "FT_SetBaudRate(hN, 250000)",
      "FT_SetDataCharacteristics(hN, 8, 2, 0)", "FT_Close(hN)"}},
};

// The calls of a case on handle h<number>.
TCalls OnHandle(const TCalls& calls, int number) {
  TCalls named;
  for (std::string call : calls) {
    for (std::size_t at; (at = call.find("hN")) != std::string::npos;) {
      call.replace(at, 2, "h" + std::to_string(number));
    }
    named.push_back(call);
  }
  return named;
}

class RefusedLineTest : public UsbOutputTest,
                        public ::testing::WithParamInterface<TRefusedLineCase> {};

TEST_P(RefusedLineTest, AtOpenPortTheOutputDoesNotStartAndNothingIsWritten) {
  d2xx.Attach({{"FT232R USB UART", "A1"}});
  form.FormShow();
  d2xx.Failing = GetParam().Refused;
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, OnHandle(GetParam().Open, 1));
  EXPECT_FALSE(form.USBOutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Open Port");
  EXPECT_TRUE(controls.Enabled[TControl::edDongleList]);
  EXPECT_FALSE(timer.Enabled());
  // Once the device takes them, the same press starts the output.
  d2xx.Failing.clear();
  form.btUSBPortClick();
  EXPECT_TRUE(form.USBOutputEnabled());
}

TEST_P(RefusedLineTest, InTheReopenTheDeviceIsClosedAndTriedAgainOnTheNextTick) {
  Run(atDMXOpen, {"FT232R USB UART", "A1"});
  AwayAndBack({"FT232R USB UART", "A1"}, 100);  // a failed frame, then the close and a failed open
  d2xx.Failing = GetParam().Refused;
  timer.Advance(100);
  EXPECT_EQ(d2xx.Calls, Joined(OnHandle(GetParam().Open, 2), OnHandle(GetParam().Open, 3)));
  EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort], "Close Port");
  d2xx.Failing.clear();
  d2xx.Calls.clear();
  timer.Advance(50);
  EXPECT_EQ(d2xx.Calls.at(0), "FT_OpenEx(\"A1\", 1) -> h4");
  EXPECT_EQ(d2xx.Calls.back(), "FT_Write(h4, 513: 00 01 00*511)");
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h4)"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedLineTest, ::testing::ValuesIn(RefusedLineCases),
                         TCaseName());

// The wire form is the one of each output: after a "DMX Pro" run, a "DMX Open" run ends with a
// plain close, nothing written onto the raw line.
TEST_F(UsbOutputTest, ADMXOpenRunAfterADMXProRunClosesWithoutTheClosingMessage) {
  d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}});
  form.FormShow();
  form.mnDMXProClick();
  form.btUSBPortClick();
  form.btUSBPortClick();
  form.mnDMXOpenClick();
  form.btUSBPortClick();
  d2xx.Calls.clear();
  form.btUSBPortClick();
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_Close(h2)"}));
}

// The rows and the devices behind them stay side by side: the hint row opens nothing, the
// widget's row opens the widget.
TEST_F(UsbOutputTest, TheHintRowOpensNothingAndTheWidgetsRowOpensTheWidget) {
  d2xx.Attach({{"", "", false}, {"DMX USB PRO", "EN1"}});
  form.FormShow();
  form.mnDMXProClick();
  ASSERT_EQ(controls.DongleRows, (TRows{{NoAccessText, ""}, {"DMX USB PRO", "EN1"}}));
  d2xx.Calls.clear();
  controls.DongleRowSelected = 0;
  form.btUSBPortClick();
  EXPECT_TRUE(d2xx.Calls.empty());
  controls.DongleRowSelected = 1;
  form.btUSBPortClick();
  ASSERT_FALSE(d2xx.Calls.empty());
  EXPECT_EQ(d2xx.Calls.front(), "FT_OpenEx(\"EN1\", 1) -> h1");
  EXPECT_TRUE(form.USBOutputEnabled());
}

// With no driver at all the USB outputs list nothing, and the rest of the window works.
class NoDriverTest : public TMainFixture {
 protected:
  NoDriverTest() : TMainFixture(false) {}
};

TEST_F(NoDriverTest, ListsNoDeviceAndStillSendsE131) {
  d2xx.Attach({{"FT232R USB UART", "A1"}});  // attached, but no driver reaches it
  form.FormShow();
  EXPECT_TRUE(controls.DongleRows.empty());
  EXPECT_FALSE(controls.Enabled[TControl::btUSBPort]);
  form.btRescanClick();
  EXPECT_TRUE(controls.DongleRows.empty());
  EXPECT_TRUE(d2xx.Calls.empty());
  form.mnE131Click();
  form.btE131PortClick();
  timer.Advance(50);
  EXPECT_EQ(udp.Sent.size(), 2u);
}

// Whoever holds the access last lets an open device go, also without a user's close.
TEST(D2XXAccessTest, ClosesTheDeviceItHoldsOpenWhenItGoes) {
  TFakeD2XX d2xx;
  d2xx.Attach({{"FT232R USB UART", "A1"}});
  {
    TD2XXAccess access;
    access.SetDriver(d2xx.Driver());
    ASSERT_TRUE(access.Open("A1", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  }
  EXPECT_EQ(d2xx.Calls, (TCalls{"FT_OpenEx(\"A1\", 1) -> h1", "FT_Close(h1)"}));

  d2xx.Calls.clear();
  {
    TD2XXAccess access;  // opened and closed by its user: closed once only
    access.SetDriver(d2xx.Driver());
    ASSERT_TRUE(access.Open("A1", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
    access.CloseUSBOutput();
  }
  {
    TD2XXAccess access;  // nothing opened: nothing to close
    access.SetDriver(d2xx.Driver());
    EXPECT_FALSE(access.Open("A9", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
  }
  EXPECT_EQ(d2xx.Calls,
            (TCalls{"FT_OpenEx(\"A1\", 1) -> h2", "FT_Close(h2)", "FT_OpenEx(\"A9\", 1) -> 2"}));

  // A frame that failed leaves the handle to be closed by the next frame: the access that goes
  // first closes it, once.
  d2xx.Calls.clear();
  {
    TD2XXAccess access;
    access.SetDriver(d2xx.Driver());
    ASSERT_TRUE(access.Open("A1", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::OpenDMX));
    d2xx.Failing = "FT_Write";
    const std::array<std::uint8_t, 513> frame{};
    access.SendOpenDMXFrame(frame);
    d2xx.Failing.clear();
  }
  EXPECT_EQ(std::count(d2xx.Calls.begin(), d2xx.Calls.end(), "FT_Close(h3)"), 1);
  EXPECT_EQ(d2xx.Calls.back(), "FT_Close(h3)");
}

}  // namespace
