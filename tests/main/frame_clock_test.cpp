// SPDX-License-Identifier: MIT
// The frame clock on each output when a send takes time: the period runs from the end of one
// send to the next tick, so the clock is re-armed only after the send has returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

struct TSlowSendCase {
  const char* Name;
  TAdapterType Adapter;
  long long FirstSendEnds;  // on the manual clock, written out from the calls below
  long long Interval;
};

// Each driver call takes 1 ms, each datagram 7 ms. Opening a dongle makes three calls before
// the first frame; a frame is three calls on either USB output. The first E1.31 frame is two
// datagrams: the data and the universe discovery packet.
const TSlowSendCase SlowSendCases[] = {
    {"DMXOpen", atDMXOpen, 6, 50},
    {"DMXPro", atDMXPro, 6, 500},
    {"E131", atE131, 14, 50},
};

class SlowSendTest : public TMainFixture, public ::testing::WithParamInterface<TSlowSendCase> {
 protected:
  std::size_t Frames() const {
    if (GetParam().Adapter == atE131) return udp.Sent.size();
    const std::string first =
        GetParam().Adapter == atDMXOpen ? "FT_SetBreakOn(h1)" : "FT_Write(h1, 4: 7E 06 01 02)";
    return static_cast<std::size_t>(std::count(d2xx.Calls.begin(), d2xx.Calls.end(), first));
  }
};

TEST_P(SlowSendTest, TheNextTickComesOneIntervalAfterTheSendHasReturned) {
  const TSlowSendCase& c = GetParam();
  d2xx.Attach({{"FT232R USB UART", "A1"}, {"DMX USB PRO", "EN1"}});
  form.FormShow();
  form.SelectAdapter(c.Adapter);
  d2xx.OnCall = [this](const std::string&) { timer.Elapse(1); };
  udp.OnSend = [this] { timer.Elapse(7); };
  if (c.Adapter == atE131) {
    form.btE131PortClick();
  } else {
    form.btUSBPortClick();
  }
  ASSERT_EQ(Frames(), 1u);
  ASSERT_EQ(timer.Now(), c.FirstSendEnds);
  timer.Advance(c.Interval - 1);
  EXPECT_EQ(Frames(), 1u);
  timer.Advance(1);
  EXPECT_EQ(Frames(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SlowSendTest, ::testing::ValuesIn(SlowSendCases), TCaseName());

}  // namespace
