// SPDX-License-Identifier: MIT
// The window logic wired to the test doubles, as the program entry wires it to Qt.
#pragma once

#include <gtest/gtest.h>

#include "main/tfm_main.h"
#include "tests/main/fakes.h"
#include "tests/support/fake_d2xx.h"

class TMainFixture : public ::testing::Test {
 protected:
  // Without a driver the window is made as on a machine where none can be found.
  explicit TMainFixture(bool withDriver = true) : fWithDriver(withDriver) {
    controls.Address.OnChange = [this] { form.edAddressChange(); };
    controls.Universe.OnChange = [this] { form.edUniverseChange(); };
    controls.OnDestinationChange = [this] { form.edDestinationChange(); };
    controls.OnBoardTypeChange = [this] { form.edBoardTypeChange(); };
    controls.OnClose = [this] { form.FormClose(); };
    timer.OnTick = [this] { form.FrameTimerTimer(); };
    pollTimer.OnTick = [this] { form.PollTimerTimer(); };
    udp.Clock = [this] { return timer.Now(); };
    artNet.Clock = [this] { return timer.Now(); };
    form.FormCreate();
  }
  ~TMainFixture() override { form.FormDestroy(); }

  // Creates and shows the window, then picks a board model and an address as a user would.
  void ShowWith(int boardIndex, int address) {
    form.FormShow();
    controls.UserPickBoard(boardIndex);
    controls.UserStep(TSpinField::edAddress, address - controls.Address.Value);
    ASSERT_EQ(controls.Address.Value, address);
  }

  TFakeControls controls;
  TManualTime time;
  TManualTimer timer{time};
  TManualTimer pollTimer{time};
  TRecordingUdp udp;
  TRecordingArtNetSocket artNet;
  TFakeInterfaces interfaces;
  TMemorySetupStore store;
  TFakeD2XX d2xx;
  bool fWithDriver;
  // The source identifier the composition hands in: a version 5 UUID.
  static constexpr TCIDBytes SourceCID = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F, 0x52, 0x09,
                                          0xAB, 0xC7, 0x8C, 0xE5, 0x4D, 0x92, 0x38, 0xF5};
  TfmMain form{
      controls, timer,      pollTimer, udp,
      artNet,   interfaces, store,     [this] { return fWithDriver ? d2xx.Driver() : nullptr; },
      SourceCID};
};
