// SPDX-License-Identifier: MIT
// The six window states and every adapter choice from each of them.
#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

// The six states a test can start from. Both USB states are reached through one branch of Enter,
// and the USB adapter type passed alongside tells them apart. "Running" means the output was
// opened with the port button.
enum class TState {
  USBStopped,
  USBRunning,
  E131Stopped,
  E131Running,
  ArtNetStopped,
  ArtNetRunning
};

// Fixture that drives the window into a state with Enter, then checks every menu mark, control and
// socket against that state with ExpectState.
class AdapterStateTest : public TMainFixture {
 protected:
  // One dongle of each kind is attached, so that each USB adapter lists one.
  void SetUp() override { d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}}); }

  // Shows the window first, then reaches the state with the clicks a user would make. usbType is
  // read only for the USB states; the network states pick their adapter from the menu.
  void Enter(TState state, TAdapterType usbType) {
    form.FormShow();
    switch (state) {
      case TState::USBStopped:
      case TState::USBRunning:
        form.SelectAdapter(usbType);
        if (state == TState::USBRunning) {
          form.btUSBPortClick();
          ASSERT_TRUE(form.USBOutputEnabled());
        }
        break;
      case TState::E131Stopped:
        form.mnE131Click();
        break;
      case TState::E131Running:
        form.mnE131Click();
        form.btE131PortClick();
        break;
      case TState::ArtNetStopped:
        form.mnArtNetClick();
        break;
      case TState::ArtNetRunning:
        form.mnArtNetClick();
        // Art-Net shares the E1.31 group's port button, so its output is also started by
        // btE131PortClick.
        form.btE131PortClick();
        ASSERT_TRUE(form.ArtNetOutputEnabled());
        break;
    }
  }

  // Derives every expected control value from the state and adapter alone. For example,
  // E131Running with atE131 expects gbUSB off, edUniverse off, btE131Port captioned "Close Port",
  // only mnE131 checked, and the Art-Net socket and poll timer closed.
  void ExpectState(TState state, TAdapterType adapter) {
    const bool usb = state == TState::USBStopped || state == TState::USBRunning;
    const bool networkRunning = state == TState::E131Running || state == TState::ArtNetRunning;
    EXPECT_EQ(form.AdapterType(), adapter);
    EXPECT_EQ(form.USBOutputEnabled(), state == TState::USBRunning);
    EXPECT_EQ(form.E131OutputEnabled(), state == TState::E131Running);
    EXPECT_EQ(form.ArtNetOutputEnabled(), state == TState::ArtNetRunning);
    // Menu check marks follow the chosen adapter, whether or not its output runs.
    EXPECT_EQ(controls.Checked[TMenuItem::mnDMXOpen], adapter == atDMXOpen);
    EXPECT_EQ(controls.Checked[TMenuItem::mnDMXPro], adapter == atDMXPro);
    EXPECT_EQ(controls.Checked[TMenuItem::mnE131], adapter == atE131);
    EXPECT_EQ(controls.Checked[TMenuItem::mnArtNet], adapter == atArtNet);
    // The Art-Net socket and its poll timer stay open whenever Art-Net is the adapter, stopped or
    // running.
    EXPECT_EQ(artNet.Opened, adapter == atArtNet);
    EXPECT_EQ(pollTimer.Enabled(), adapter == atArtNet);
    EXPECT_EQ(controls.Enabled[TControl::gbUSB], usb);
    // The dongle list and Rescan are locked while a USB port is open.
    EXPECT_EQ(controls.Enabled[TControl::edDongleList], state == TState::USBStopped);
    EXPECT_EQ(controls.Enabled[TControl::btRescan], state == TState::USBStopped);
    EXPECT_EQ(controls.Captions[TCaptioned::btUSBPort],
              state == TState::USBRunning ? "Close Port" : "Open Port");
    EXPECT_EQ(controls.Enabled[TControl::btUSBPort], usb);  // each USB adapter lists a dongle
    EXPECT_EQ(controls.Enabled[TControl::gbE131], !usb);
    // The universe can be edited only with a network adapter chosen and its output stopped.
    EXPECT_EQ(controls.Enabled[TControl::edUniverse], !usb && !networkRunning);
    EXPECT_EQ(controls.Enabled[TControl::btE131Port], !usb);
    EXPECT_EQ(controls.Captions[TCaptioned::btE131Port],
              networkRunning ? "Close Port" : "Open Port");
  }
};

// Right after the window shows, DMXOpen is stopped, the dongle list has been cleared once, and the
// E1.31 socket sits inactive on port 5568 with no frame timer.
TEST_F(AdapterStateTest, RightAfterShowDMXOpenIsStopped) {
  form.FormShow();
  ExpectState(TState::USBStopped, atDMXOpen);
  EXPECT_EQ(controls.DongleListClears, 1);
  EXPECT_FALSE(udp.Active);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(udp.Port, 5568);
}

// Name becomes the test name through TCaseName. From and FromType set the starting state, and
// Choice is the menu item clicked from it.
struct TChoiceCase {
  const char* Name;
  TState From;
  TAdapterType FromType;
  TAdapterType Choice;
};

// Twenty pairs of start state and choice. They include choosing the adapter already in use, which
// must still stop the output and rescan.
const TChoiceCase ChoiceCases[] = {
    {"DMXOpenStopped_DMXOpen", TState::USBStopped, atDMXOpen, atDMXOpen},
    {"DMXOpenStopped_DMXPro", TState::USBStopped, atDMXOpen, atDMXPro},
    {"DMXOpenStopped_E131", TState::USBStopped, atDMXOpen, atE131},
    {"DMXProStopped_DMXOpen", TState::USBStopped, atDMXPro, atDMXOpen},
    {"DMXProStopped_E131", TState::USBStopped, atDMXPro, atE131},
    {"DMXOpenRunning_DMXOpen", TState::USBRunning, atDMXOpen, atDMXOpen},
    {"DMXProRunning_DMXPro", TState::USBRunning, atDMXPro, atDMXPro},
    {"DMXProRunning_E131", TState::USBRunning, atDMXPro, atE131},
    {"E131Stopped_DMXOpen", TState::E131Stopped, atE131, atDMXOpen},
    {"E131Stopped_E131", TState::E131Stopped, atE131, atE131},
    {"E131Running_DMXPro", TState::E131Running, atE131, atDMXPro},
    {"E131Running_E131", TState::E131Running, atE131, atE131},
    {"DMXOpenRunning_ArtNet", TState::USBRunning, atDMXOpen, atArtNet},
    {"E131Running_ArtNet", TState::E131Running, atE131, atArtNet},
    {"E131Stopped_ArtNet", TState::E131Stopped, atE131, atArtNet},
    {"ArtNetStopped_E131", TState::ArtNetStopped, atArtNet, atE131},
    {"ArtNetStopped_ArtNet", TState::ArtNetStopped, atArtNet, atArtNet},
    {"ArtNetRunning_DMXOpen", TState::ArtNetRunning, atArtNet, atDMXOpen},
    {"ArtNetRunning_E131", TState::ArtNetRunning, atArtNet, atE131},
    {"ArtNetRunning_ArtNet", TState::ArtNetRunning, atArtNet, atArtNet},
};

class AdapterChoiceTest : public AdapterStateTest,
                          public ::testing::WithParamInterface<TChoiceCase> {};

TEST_P(AdapterChoiceTest, ChoosingAnAdapterStopsTheOutputAndRescans) {
  const TChoiceCase& c = GetParam();
  Enter(c.From, c.FromType);
  // Counters are read after Enter, so only the clears and deactivations caused by the choice
  // itself are counted.
  const int clearsBefore = controls.DongleListClears;
  const int deactivationsBefore = udp.Deactivations;
  switch (c.Choice) {
    case atDMXOpen:
      form.mnDMXOpenClick();
      break;
    case atDMXPro:
      form.mnDMXProClick();
      break;
    case atE131:
      form.mnE131Click();
      break;
    case atArtNet:
      form.mnArtNetClick();
      break;
  }
  // Maps the chosen adapter to its stopped state: atE131 to E131Stopped, atArtNet to
  // ArtNetStopped, and both USB types to USBStopped.
  ExpectState(c.Choice == atE131     ? TState::E131Stopped
              : c.Choice == atArtNet ? TState::ArtNetStopped
                                     : TState::USBStopped,
              c.Choice);
  EXPECT_EQ(controls.DongleListClears, clearsBefore + 1);
  if (c.Choice == atE131) {
    // Pointed at the universe's group and left open, but nothing is sent.
    EXPECT_TRUE(udp.Active);
    EXPECT_EQ(udp.Host, "239.255.0.1");
  } else if (c.From == TState::E131Running) {
    EXPECT_FALSE(udp.Active);
  }
  // Leaving a running E1.31 output must deactivate the socket at least once, even when choosing
  // E1.31 again reactivates it.
  if (c.From == TState::E131Running) {
    EXPECT_GT(udp.Deactivations, deactivationsBefore);
  }
  const std::size_t sentBefore = udp.Sent.size();
  const std::size_t artNetBefore = artNet.Sent.size();
  // 500 ms would hold ten 50 ms frames but no 2750 ms Art-Net poll, so any new datagram would be a
  // leaked frame.
  timer.Advance(500);
  EXPECT_EQ(udp.Sent.size(), sentBefore);
  EXPECT_EQ(artNet.Sent.size(), artNetBefore);  // nothing, also no poll within 500 ms
  EXPECT_FALSE(timer.Enabled());
}

// One test per entry of ChoiceCases, each named by TCaseName from the entry's Name.
INSTANTIATE_TEST_SUITE_P(EveryState, AdapterChoiceTest, ::testing::ValuesIn(ChoiceCases),
                         TCaseName());

// Only a running E1.31 output deactivates the socket, so leaving a stopped one keeps it active,
// yet nothing is sent.
TEST_F(AdapterStateTest, AUSBAdapterAfterAnUnopenedE131LeavesTheClientOpenAndSilent) {
  Enter(TState::E131Stopped, atE131);
  form.mnDMXOpenClick();
  EXPECT_TRUE(udp.Active);
  EXPECT_TRUE(udp.Sent.empty());
}

TEST_F(AdapterStateTest, StopOutputWithNothingRunningOnlyAppliesTheRules) {
  Enter(TState::E131Stopped, atE131);
  const int deactivations = udp.Deactivations;
  // The stale caption shows that StopOutput rewrites the captions even when nothing is running.
  controls.Captions[TCaptioned::btE131Port] = "stale";
  form.StopOutput();
  ExpectState(TState::E131Stopped, atE131);
  EXPECT_TRUE(udp.Active);
  EXPECT_EQ(udp.Deactivations, deactivations);
}

TEST_F(AdapterStateTest, ClosingTheWindowStopsARunningOutput) {
  Enter(TState::E131Running, atE131);
  form.mnExitClick();
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_FALSE(udp.Active);
}

TEST_F(AdapterStateTest, AboutLeavesTheOutputRunning) {
  Enter(TState::E131Running, atE131);
  form.mnAboutClick();
  EXPECT_EQ(controls.AboutShown, 1);
  EXPECT_TRUE(form.E131OutputEnabled());
  EXPECT_TRUE(timer.Enabled());
}

// With activation refused, the exception leaves mnE131Click after the adapter, check mark and
// group enables are set. It leaves before the universe rule and the rescan.
TEST_F(AdapterStateTest, AFailedSocketOpenOnChoosingE131EndsTheChoiceHalfway) {
  form.FormShow();
  udp.RefuseActivate = true;
  const int clears = controls.DongleListClears;
  EXPECT_THROW(form.mnE131Click(), ESocketError);
  EXPECT_EQ(form.AdapterType(), atE131);
  EXPECT_TRUE(controls.Checked[TMenuItem::mnE131]);
  EXPECT_FALSE(controls.Enabled[TControl::gbUSB]);
  EXPECT_TRUE(controls.Enabled[TControl::btE131Port]);
  EXPECT_FALSE(controls.Enabled[TControl::edUniverse]);  // the rules did not run
  EXPECT_EQ(controls.DongleListClears, clears);          // nor did the rescan

  // "Open Port" tries the socket again.
  udp.RefuseActivate = false;
  // Opening the port retries activation. Once it succeeds, the first frame goes out at once,
  // before any timer tick.
  form.btE131PortClick();
  EXPECT_TRUE(form.E131OutputEnabled());
  EXPECT_EQ(udp.Sent.size(), 1u);
}

}  // namespace
