// SPDX-License-Identifier: MIT
// The kept setup: what the window stores and when, the setup it shows at the start, and the
// default it takes for each stored value that is bad, alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "main/kept_setup.h"
#include "tests/main/main_fixture.h"
#include "tests/support/case_name.h"

namespace {

// A setup with every value away from its default.
const TStoredValues Kept = {
    {"Adapter", "E1.31"},   {"BoardType", "Olbrin DMX36"}, {"StartAddress", "300"},
    {"Universe", "2"},      {"Destination", "127.0.0.1"},  {"Interface", "eth1"},
    {"Dongle", "BG01DMX7"},
};

TKeptSetup KeptSetup() {
  TKeptSetup setup;
  setup.Adapter = atE131;
  setup.BoardType = 5;
  setup.StartAddress = 300;
  setup.Universe = 2;
  setup.Destination = "127.0.0.1";
  setup.Interface = "eth1";
  setup.Dongle = "BG01DMX7";
  return setup;
}

TEST(KeptSetupTest, WhatIsStoredReadsBackAsItWas) {
  EXPECT_EQ(StoreSetup(KeptSetup()), Kept);
  EXPECT_EQ(RestoreSetup(Kept), KeptSetup());
  EXPECT_EQ(RestoreSetup({}), TKeptSetup{});
  for (const char* adapter : {"DMX Open", "DMX Pro", "E1.31", "Art-Net"}) {
    TStoredValues stored = Kept;
    stored["Adapter"] = adapter;
    EXPECT_EQ(StoreSetup(RestoreSetup(stored)), stored) << adapter;
  }
}

struct TBadCase {
  const char* Name;
  const char* Key;
  std::string Value;  // what was found stored under the key
  std::string Stays;  // the value the setup gets instead, stored again
};

// Each bad value takes its default, and every other value of the setup stays as it was.
const TBadCase BadCases[] = {
    {"UnknownAdapter", "Adapter", "DMX Turbo", "DMX Open"},
    {"AdapterByNumber", "Adapter", "2", "DMX Open"},
    {"AdapterInAnotherCase", "Adapter", "e1.31", "DMX Open"},
    {"UnknownModel", "BoardType", "Quenta Q96", "Quenta Q3"},
    {"EmptyModel", "BoardType", "", "Quenta Q3"},
    {"AddressAboveTheModelsHighest", "StartAddress", "478", "477"},
    {"AddressFarAbove", "StartAddress", "99999999999999", "1"},
    {"AddressZero", "StartAddress", "0", "1"},
    {"AddressNegative", "StartAddress", "-5", "1"},
    {"AddressNotANumber", "StartAddress", "three hundred", "1"},
    {"AddressWithBlanks", "StartAddress", " 300", "1"},
    {"AddressWithAFraction", "StartAddress", "300.5", "1"},
    {"UniverseZeroForE131", "Universe", "0", "1"},
    {"UniverseAboveE131", "Universe", "64000", "1"},
    {"UniverseNotANumber", "Universe", "0x10", "1"},
    {"DestinationMulticast", "Destination", "239.255.0.1", ""},
    {"DestinationAHostName", "Destination", "node.local", ""},
    {"DestinationBroadcast", "Destination", "255.255.255.255", ""},
    {"DestinationJunkBytes", "Destination", std::string("\x01\xFF\xFE", 3), ""},
    {"DestinationLongerThanTheField", "Destination", std::string(60, ' ') + "10.0.0.1", ""},
    {"InterfaceTooLong", "Interface", std::string(300, 'e'), ""},
    {"DongleTooLong", "Dongle", std::string(17, 'A'), ""},
};

class KeptSetupBadValueTest : public ::testing::TestWithParam<TBadCase> {};

TEST_P(KeptSetupBadValueTest, TakesTheDefaultForThatValueOnly) {
  const TBadCase& c = GetParam();
  TStoredValues stored = Kept;
  stored[c.Key] = c.Value;
  TStoredValues expected = Kept;
  expected[c.Key] = c.Stays;
  EXPECT_EQ(StoreSetup(RestoreSetup(stored)), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, KeptSetupBadValueTest, ::testing::ValuesIn(BadCases), TCaseName());

struct TUniverseCase {
  const char* Name;
  const char* Adapter;
  const char* Universe;  // found stored
  const char* Stays;     // the universe the setup gets, stored again
};

// Each adapter's range is kept to its ends (a USB adapter keeps either network adapter's number);
// one past an end takes the default.
const TUniverseCase UniverseCases[] = {
    {"E131Lowest", "E1.31", "1", "1"},
    {"E131Highest", "E1.31", "63999", "63999"},
    {"E131BelowItsRange", "E1.31", "0", "1"},
    {"E131AboveItsRange", "E1.31", "64000", "1"},
    {"ArtNetLowest", "Art-Net", "0", "0"},
    {"ArtNetHighest", "Art-Net", "32767", "32767"},
    {"ArtNetBelowItsRange", "Art-Net", "-1", "1"},
    {"ArtNetAboveItsRange", "Art-Net", "32768", "1"},
    {"USBAdapterLowest", "DMX Open", "0", "0"},
    {"USBAdapterHighest", "DMX Pro", "63999", "63999"},
    {"USBAdapterAboveItsRange", "DMX Pro", "64000", "1"},
};

class KeptSetupUniverseTest : public ::testing::TestWithParam<TUniverseCase> {};

TEST_P(KeptSetupUniverseTest, TheEndsOfTheKeptAdaptersRangeAreKept) {
  const TUniverseCase& c = GetParam();
  TStoredValues stored = Kept;
  stored["Adapter"] = c.Adapter;
  stored["Universe"] = c.Universe;
  TStoredValues expected = stored;
  expected["Universe"] = c.Stays;
  EXPECT_EQ(StoreSetup(RestoreSetup(stored)), expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, KeptSetupUniverseTest, ::testing::ValuesIn(UniverseCases),
                         TCaseName());

TEST(KeptSetupTest, TheUniverseIsCheckedAgainstTheKeptAdaptersRange) {
  TStoredValues stored = Kept;
  stored["Adapter"] = "Art-Net";
  stored["Universe"] = "0";
  EXPECT_EQ(RestoreSetup(stored).Universe, 0);
  stored["Universe"] = "32768";
  EXPECT_EQ(RestoreSetup(stored).Universe, 1);
  stored["Adapter"] = "E1.31";
  EXPECT_EQ(RestoreSetup(stored).Universe, 32768);
  // A USB adapter keeps the last network adapter's number, Art-Net's 0 too.
  stored["Adapter"] = "DMX Pro";
  stored["Universe"] = "0";
  EXPECT_EQ(RestoreSetup(stored).Universe, 0);
  stored["Universe"] = "64000";
  EXPECT_EQ(RestoreSetup(stored).Universe, 1);
  // Missing keys and unknown ones: the defaults, and nothing else.
  EXPECT_EQ(RestoreSetup({{"Colour", "red"}, {"", ""}}), TKeptSetup{});
}

class KeptSetupWindowTest : public TMainFixture {
 protected:
  KeptSetupWindowTest() {
    interfaces.Table = {{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
                        {"eth1", "10.0.0.5", "255.0.0.0", "10.255.255.255"}};
    d2xx.Attach({{"FT232R USB UART", "A6008isP"}, {"USB-DMX512 Interface", "BG01DMX7"}});
  }
};

// The window shows what was kept, stopped, and keeps it again unchanged when it closes.
TEST_F(KeptSetupWindowTest, TheWindowShowsTheKeptSetupStopped) {
  store.Values = Kept;
  form.FormShow();
  EXPECT_EQ(form.AdapterType(), atE131);
  EXPECT_TRUE(controls.Checked[TMenuItem::mnE131]);
  EXPECT_EQ(controls.BoardIndex, 5);
  EXPECT_EQ(controls.Address.Value, 300);
  EXPECT_EQ(controls.Address.Maximum, 477);
  EXPECT_EQ(form.StartAddress(), 300);
  EXPECT_EQ(controls.Captions[TCaptioned::laChannel1], "CH1: 44");
  EXPECT_EQ(controls.Universe.Value, 2);
  EXPECT_EQ(controls.Destination, "127.0.0.1");
  EXPECT_EQ(controls.InterfaceRowSelected, 2);
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]) << "a typed destination greys it";
  EXPECT_EQ(udp.Host, "239.255.0.2");
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  timer.Advance(1000);
  EXPECT_TRUE(udp.Sent.empty());
  EXPECT_EQ(store.Writes, 0);
  form.FormClose();
  EXPECT_EQ(store.Writes, 1);
  EXPECT_EQ(store.Values, Kept);
}

// A kept dongle is chosen when it is attached, the first row otherwise; the interface likewise.
// While this run lists neither, the kept ones are kept.
TEST_F(KeptSetupWindowTest, TheDongleAndTheInterfaceAreFoundByName) {
  store.Values = Kept;
  store.Values["Adapter"] = "DMX Open";
  form.FormShow();
  EXPECT_EQ(controls.DongleRowSelected, 1);
  form.FormClose();
  EXPECT_EQ(store.Values, (TStoredValues{{"Adapter", "DMX Open"},
                                         {"BoardType", "Olbrin DMX36"},
                                         {"StartAddress", "300"},
                                         {"Universe", "2"},
                                         {"Destination", "127.0.0.1"},
                                         {"Interface", "eth1"},
                                         {"Dongle", "BG01DMX7"}}));
}

TEST_F(KeptSetupWindowTest, ADongleOrAnInterfaceThatIsGoneGivesTheFirstRowAndDefault) {
  store.Values = Kept;
  store.Values["Interface"] = "wlan9";
  store.Values["Dongle"] = "GONE0001";
  form.FormShow();
  EXPECT_EQ(controls.InterfaceRowSelected, 0);
  form.mnDMXOpenClick();
  EXPECT_EQ(controls.DongleRowSelected, 0);
}

// An interface chosen for a network output is kept also when the run ends on a USB adapter, and
// an Art-Net Port-Address 0 comes back with the USB adapter it ended on.
TEST_F(KeptSetupWindowTest, WhatTheNetworkOutputsHadIsKeptThroughAUSBAdapter) {
  ShowWith(0, 1);
  form.mnE131Click();
  controls.SelectInterfaceRow(2);
  form.mnArtNetClick();
  controls.UserStep(TSpinField::edUniverse, -1);
  form.mnDMXOpenClick();
  form.FormClose();
  EXPECT_EQ(store.Values["Interface"], "eth1");
  EXPECT_EQ(store.Values["Universe"], "0");
  form.FormDestroy();
  TFakeControls next;
  TRecordingUdp nextUdp;
  TRecordingArtNetSocket nextArtNet;
  TfmMain again{next, timer, pollTimer, nextUdp, nextArtNet, interfaces, store, {}, SourceCID};
  next.Universe.OnChange = [&] { again.edUniverseChange(); };
  next.Address.OnChange = [&] { again.edAddressChange(); };
  again.FormCreate();
  again.FormShow();
  EXPECT_EQ(again.AdapterType(), atDMXOpen);
  EXPECT_EQ(next.Universe.Value, 0);
  again.mnE131Click();
  EXPECT_EQ(next.InterfaceRowSelected, 2);
  EXPECT_EQ(next.Universe.Value, 1);
  again.FormDestroy();
  form.FormCreate();
}

// Opening an output keeps the setup at once, so that a crash at the bench loses little.
TEST_F(KeptSetupWindowTest, OpeningAnOutputKeepsTheSetup) {
  ShowWith(6, 100);
  form.btUSBPortClick();
  ASSERT_TRUE(form.USBOutputEnabled());
  EXPECT_EQ(store.Values["Adapter"], "DMX Open");
  EXPECT_EQ(store.Values["BoardType"], "Olbrin DMX18");
  EXPECT_EQ(store.Values["StartAddress"], "100");
  EXPECT_EQ(store.Values["Dongle"], "A6008isP");
  form.mnE131Click();
  controls.SelectInterfaceRow(1);
  form.btE131PortClick();
  EXPECT_EQ(store.Values["Adapter"], "E1.31");
  EXPECT_EQ(store.Values["Interface"], "eth0");
  EXPECT_EQ(store.Values["Dongle"], "A6008isP") << "kept while no dongle is listed";
  form.mnArtNetClick();
  controls.UserStep(TSpinField::edUniverse, -1);  // Port-Address 0
  form.btE131PortClick();
  EXPECT_EQ(store.Values["Adapter"], "Art-Net");
  EXPECT_EQ(store.Values["Universe"], "0");
  const int writes = store.Writes;
  form.FormClose();
  EXPECT_EQ(store.Writes, writes + 1);
}

// On every output the first frame goes out before the setup is handed to the store, so that a
// store that takes its time never delays it; a first frame that the network refuses still
// leaves the setup kept.
TEST_F(KeptSetupWindowTest, TheFirstFrameGoesOutBeforeTheSetupIsKept) {
  const auto usbFrames = [this] {
    return static_cast<std::size_t>(
        std::count_if(d2xx.Calls.begin(), d2xx.Calls.end(), [](const std::string& call) {
          return call.starts_with("FT_Write(") && call.find(", 513: ") != std::string::npos;
        }));
  };
  struct TCase {
    const char* Name;
    void (TfmMain::*Choose)();
    void (TfmMain::*Open)();
    std::function<std::size_t()> Frames;
  };
  const TCase cases[] = {
      {"DMXOpen", &TfmMain::mnDMXOpenClick, &TfmMain::btUSBPortClick, usbFrames},
      {"DMXPro", &TfmMain::mnDMXProClick, &TfmMain::btUSBPortClick, usbFrames},
      {"E131", &TfmMain::mnE131Click, &TfmMain::btE131PortClick,
       [this] { return udp.Sent.size(); }},
      {"ArtNet", &TfmMain::mnArtNetClick, &TfmMain::btE131PortClick,
       [this] { return artNet.WithOpCode(0x5000).size(); }},
  };
  d2xx.Attach({{"FT232R USB UART", "A6008isP"}, {"DMX USB PRO", "EN055555"}});
  form.FormShow();
  controls.UserTypeDestination("127.0.0.1");  // Art-Net's node; E1.31's too
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    (form.*c.Choose)();
    const std::size_t before = c.Frames();
    std::optional<std::size_t> framesWhenKept;
    store.OnWrite = [&] { framesWhenKept = c.Frames(); };
    (form.*c.Open)();
    ASSERT_TRUE(framesWhenKept.has_value()) << "the setup was not kept";
    EXPECT_EQ(*framesWhenKept, before + 1);
    store.OnWrite = nullptr;
    (form.*c.Open)();  // Close Port
  }
  form.mnE131Click();
  udp.RefuseSend = true;
  const int writes = store.Writes;
  EXPECT_THROW(form.btE131PortClick(), ESocketError);
  EXPECT_TRUE(form.E131OutputEnabled());
  EXPECT_EQ(store.Writes, writes + 1);
}

TEST_F(KeptSetupWindowTest, AKeptArtNetPortAddressZeroIsShown) {
  store.Values = Kept;
  store.Values["Adapter"] = "Art-Net";
  store.Values["Universe"] = "0";
  form.FormShow();
  EXPECT_EQ(form.AdapterType(), atArtNet);
  EXPECT_EQ(controls.Universe.Value, 0);
  EXPECT_EQ(controls.Captions[TCaptioned::laPortAddress], "Net:Sub:Uni\n0:0:0");
}

}  // namespace
