// SPDX-License-Identifier: MIT
// The list of network interfaces for the E1.31 output: its rows, the choice kept across
// rebuilds, when it takes input, and the interface the client is told before the first frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

using TRows = std::vector<std::string>;

const TNetworkInterface Wired{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"};
const TNetworkInterface Wireless{"wlan0", "10.0.0.5", "255.0.0.0", "10.255.255.255"};
const TNetworkInterface Node{"enx001", "2.0.0.1", "255.255.255.0", "2.0.0.255"};

class InterfaceListTest : public TMainFixture {
 protected:
  InterfaceListTest() { interfaces.Table = {Wired, Wireless}; }
};

TEST_F(InterfaceListTest, ChoosingE131ListsDefaultThenEachInterfaceWithItsAddress) {
  form.FormShow();
  EXPECT_TRUE(controls.InterfaceRows.empty());  // listed only once E1.31 is chosen
  form.mnE131Click();
  EXPECT_EQ(controls.InterfaceRows, (TRows{"Default", "eth0  192.168.1.20", "wlan0  10.0.0.5"}));
  EXPECT_EQ(controls.InterfaceRowSelected, 0);
}

struct TRebuildCase {
  const char* Name;
  int Chosen;                                 // the row picked before the rebuild
  std::vector<TNetworkInterface> TableAfter;  // the system's interfaces at the rebuild
  TRows RowsAfter;
  int SelectedAfter;
};

const TRebuildCase RebuildCases[] = {
    {"StillThereAtAnotherRow",
     2,
     {Node, Wired, Wireless},
     {"Default", "enx001  2.0.0.1", "eth0  192.168.1.20", "wlan0  10.0.0.5"},
     3},
    {"StillThereWithANewAddress",
     1,
     {{"eth0", "192.168.7.7", "255.255.255.0", "192.168.7.255"}},
     {"Default", "eth0  192.168.7.7"},
     1},
    {"Gone", 1, {Wireless}, {"Default", "wlan0  10.0.0.5"}, 0},
    {"DefaultStaysDefault",
     0,
     {Wireless, Wired},
     {"Default", "wlan0  10.0.0.5", "eth0  192.168.1.20"},
     0},
};

class InterfaceRebuildTest : public InterfaceListTest,
                             public ::testing::WithParamInterface<TRebuildCase> {};

TEST_P(InterfaceRebuildTest, EachChoiceOfE131RebuildsTheListAndKeepsTheChoiceWhileItIsThere) {
  const TRebuildCase& c = GetParam();
  form.FormShow();
  form.mnE131Click();
  controls.SelectInterfaceRow(c.Chosen);
  form.mnDMXOpenClick();  // another adapter leaves the list alone
  EXPECT_EQ(controls.InterfaceRows.size(), 3u);
  interfaces.Table = c.TableAfter;
  form.mnE131Click();
  EXPECT_EQ(controls.InterfaceRows, c.RowsAfter);
  EXPECT_EQ(controls.InterfaceRowSelected, c.SelectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Choices, InterfaceRebuildTest, ::testing::ValuesIn(RebuildCases),
                         TCaseName());

TEST_F(InterfaceListTest, TheListTakesInputOnlyWhileE131IsChosenAndStopped) {
  form.FormShow();
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]);
  form.mnE131Click();
  EXPECT_TRUE(controls.Enabled[TControl::edInterface]);
  form.btE131PortClick();
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]);
  form.btE131PortClick();
  EXPECT_TRUE(controls.Enabled[TControl::edInterface]);
  form.mnDMXProClick();
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]);
}

TEST_F(InterfaceListTest, TheClientIsToldTheChosenInterfaceBeforeTheFirstFrame) {
  form.FormShow();
  form.mnE131Click();
  controls.SelectInterfaceRow(2);
  form.btE131PortClick();
  timer.Advance(50);
  ASSERT_EQ(udp.Sent.size(), 2u);
  EXPECT_EQ(udp.Sent.at(0).Interface, "wlan0");
  EXPECT_EQ(udp.Sent.at(1).Interface, "wlan0");
  EXPECT_EQ(udp.Sent.at(0).Host, "239.255.0.1");  // the group and port are unchanged
  EXPECT_EQ(udp.Sent.at(0).Port, 5568);

  form.btE131PortClick();
  controls.SelectInterfaceRow(0);
  form.btE131PortClick();
  EXPECT_EQ(udp.Sent.back().Interface, "");  // "Default": the system's routing
}

}  // namespace
