// SPDX-License-Identifier: MIT
// The E1.31 destination: the universe's group when the field is empty, or the one receiver whose
// unicast address the user typed; refused texts; the controls that follow the field.
#include <gtest/gtest.h>

#include <string>

#include "main/network_destination.h"
#include "tests/support/case_name.h"

#include "tests/main/main_fixture.h"

namespace {

// Every destination test starts from E1.31 chosen with one wired interface picked, so a packet
// that still carried the interface after an address is typed would show "eth0" rather than "".
class E131DestinationTest : public TMainFixture {
 protected:
  void ChooseE131WithInterface() {
    // One interface gives the list two rows, Default and eth0, so row 1 below is eth0.
    interfaces.Table = {{"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"}};
    form.FormShow();
    form.mnE131Click();
    controls.SelectInterfaceRow(1);
  }
};

struct TAcceptedCase {
  const char* Name;
  const char* Text;
  const char* Address;
};

// Loopback, private and link-local addresses are receivers like any other; blanks around the
// address and leading zeros (decimal, as typed) do not matter.
const TAcceptedCase AcceptedCases[] = {
    {"Loopback", "127.0.0.1", "127.0.0.1"},
    {"PrivateNode", "192.168.1.50", "192.168.1.50"},
    {"BlanksAround", " \t10.0.0.5  ", "10.0.0.5"},
    {"NoBreakSpacesAround",
     "\xC2\xA0"
     "10.0.0.5 \xC2\xA0",
     "10.0.0.5"},
    {"LeadingZerosAreDecimal", "192.168.001.010", "192.168.1.10"},
    {"LinkLocal", "169.254.7.1", "169.254.7.1"},
    {"HighestUnicast", "223.255.255.254", "223.255.255.254"},
    {"LowestUnicast", "1.0.0.0", "1.0.0.0"},
};

class AcceptedDestinationTest : public E131DestinationTest,
                                public ::testing::WithParamInterface<TAcceptedCase> {};

TEST_P(AcceptedDestinationTest, EveryPacketGoesToTheTypedAddressByTheSystemsRoute) {
  ChooseE131WithInterface();
  controls.UserTypeDestination(GetParam().Text);
  EXPECT_FALSE(controls.Enabled[TControl::edInterface]);  // the list applies to multicast only
  form.btE131PortClick();
  timer.Advance(100);
  form.btE131PortClick();  // the packets that end the stream go the same way
  // The count covers the opening press, the frame clock's ticks within 100 ms and the closing
  // press; whatever their mix, every datagram must name the typed host.
  ASSERT_EQ(udp.Sent.size(), 6u);
  for (const auto& datagram : udp.Sent) {
    EXPECT_EQ(datagram.Host, GetParam().Address);
    EXPECT_EQ(datagram.Port, 5568);
    EXPECT_EQ(datagram.Interface, "");
    // Bytes 113 and 114 hold the universe high byte first, so 0x00 0x01 is universe 1; a typed
    // unicast address leaves the universe field as it was.
    EXPECT_EQ(datagram.Bytes.at(113), 0x00);  // universe 1 all the same
    EXPECT_EQ(datagram.Bytes.at(114), 0x01);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, AcceptedDestinationTest, ::testing::ValuesIn(AcceptedCases),
                         TCaseName());

// Shown differs from Text only where blanks surround the text, as in the host-name case, because
// the message quotes the trimmed text.
struct TRefusedCase {
  const char* Name;
  const char* Text;
  const char* Shown;  // the text as the message names it
  const char* Why;
};

// The reasons fall into three groups. The first is text that is not four dotted decimal numbers,
// each of at most three digits and at most 255. The second is a multicast address, from 224 up.
// The third is an address that names no single receiver: 0.x.x.x, 240 and up, and broadcast.
const TRefusedCase RefusedCases[] = {
    {"ThreeNumbers", "192.168.1", "192.168.1", "is not an IPv4 address"},
    {"FiveNumbers", "192.168.1.20.5", "192.168.1.20.5", "is not an IPv4 address"},
    {"NumberAbove255", "192.168.1.256", "192.168.1.256", "is not an IPv4 address"},
    {"FourDigits", "192.168.1.0020", "192.168.1.0020", "is not an IPv4 address"},
    {"EmptyNumber", "192..1.20", "192..1.20", "is not an IPv4 address"},
    {"TrailingDot", "192.168.1.20.", "192.168.1.20.", "is not an IPv4 address"},
    {"LeadingDot", ".192.168.1.20", ".192.168.1.20", "is not an IPv4 address"},
    {"Signed", "+192.168.1.20", "+192.168.1.20", "is not an IPv4 address"},
    {"WithAPort", "192.168.1.20:5568", "192.168.1.20:5568", "is not an IPv4 address"},
    {"Hexadecimal", "0x7f.0.0.1", "0x7f.0.0.1", "is not an IPv4 address"},
    {"BlankInside", "192.168. 1.20", "192.168. 1.20", "is not an IPv4 address"},
    {"HostName", " node-1.local ", "node-1.local", "is not an IPv4 address"},
    {"TheUniversesGroup", "239.255.0.1", "239.255.0.1", "is a multicast address"},
    {"LowestMulticast", "224.0.0.1", "224.0.0.1", "is a multicast address"},
    {"Wildcard", "0.0.0.0", "0.0.0.0", "is not the address of a single receiver"},
    {"ThisNetwork", "0.1.2.3", "0.1.2.3", "is not the address of a single receiver"},
    {"Broadcast", "255.255.255.255", "255.255.255.255", "is not the address of a single receiver"},
    {"Reserved", "240.0.0.1", "240.0.0.1", "is not the address of a single receiver"},
};

class RefusedDestinationTest : public E131DestinationTest,
                               public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedDestinationTest, OpenPortRefusesTheTextAndSendsNothing) {
  const TRefusedCase& c = GetParam();
  ChooseE131WithInterface();
  // The baseline is taken after E1.31 is chosen, so only a socket activation caused by the refused
  // press would change it.
  const int activations = udp.Activations;
  controls.UserTypeDestination(c.Text);
  try {
    form.btE131PortClick();
    FAIL() << "the text was taken";
  } catch (const EDestinationError& error) {
    const std::string message = error.what();
    // For the first case this looks for "\"192.168.1\" is not an IPv4 address": the quoted text,
    // then the reason.
    EXPECT_NE(message.find(std::string("\"") + c.Shown + "\" " + c.Why), std::string::npos)
        << message;
    // What the field takes.
    EXPECT_NE(message.find("192.168.1.20"), std::string::npos) << message;
    EXPECT_NE(message.find("multicast group"), std::string::npos) << message;
  }
  // The state stays "E1.31 chosen, stopped".
  EXPECT_FALSE(form.E131OutputEnabled());
  EXPECT_EQ(controls.Captions[TCaptioned::btE131Port], "Open Port");
  EXPECT_TRUE(controls.Enabled[TControl::edUniverse]);
  EXPECT_TRUE(controls.Enabled[TControl::edDestination]);
  EXPECT_FALSE(timer.Enabled());
  // The socket still holds the group of universe 1, since a refused text never reaches it.
  EXPECT_EQ(udp.Host, "239.255.0.1");
  EXPECT_EQ(udp.Activations, activations);
  timer.Advance(500);
  EXPECT_TRUE(udp.Sent.empty());

  // Mended, the same press streams.
  controls.UserTypeDestination("10.1.2.3");
  // After the refusal, no second choice of adapter is needed. The very next press opens the port,
  // and the first datagram goes to the mended address.
  form.btE131PortClick();
  ASSERT_EQ(udp.Sent.size(), 1u);
  EXPECT_EQ(udp.Sent.at(0).Host, "10.1.2.3");
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedDestinationTest, ::testing::ValuesIn(RefusedCases),
                         TCaseName());

// Emptied again, the field means the universe's group and the chosen interface once more.
TEST_F(E131DestinationTest, AnEmptiedFieldSendsToTheGroupThroughTheChosenInterfaceAgain) {
  ChooseE131WithInterface();
  controls.UserTypeDestination("10.1.2.3");
  form.btE131PortClick();
  form.btE131PortClick();
  // Stepping 255 from universe 1 gives 256, which is 0x0100.
  controls.UserStep(TSpinField::edUniverse, 255);  // universe 256
  // Blanks alone count as an empty field, which brings the interface list back.
  controls.UserTypeDestination("   ");
  EXPECT_TRUE(controls.Enabled[TControl::edInterface]);
  const std::size_t before = udp.Sent.size();
  form.btE131PortClick();
  ASSERT_EQ(udp.Sent.size(), before + 1);
  // Universe 256 is 0x0100, so the group's last two numbers are its high and low bytes:
  // 239.255.1.0.
  EXPECT_EQ(udp.Sent.back().Host, "239.255.1.0");
  EXPECT_EQ(udp.Sent.back().Interface, "eth0");
}

// The field takes input exactly when the universe does; the interface list, besides, only while
// the field is empty.
TEST_F(E131DestinationTest, TheFieldFollowsTheUniverseAndATypedAddressDisablesTheInterfaceList) {
  // The three flags are read in a fixed order (universe, destination, interface), so each step
  // compares one triple.
  const auto enabled = [this] {
    return std::vector<bool>{controls.Enabled[TControl::edUniverse],
                             controls.Enabled[TControl::edDestination],
                             controls.Enabled[TControl::edInterface]};
  };
  using TEnabled = std::vector<bool>;
  form.FormShow();
  EXPECT_EQ(enabled(), (TEnabled{false, false, false}));
  form.mnE131Click();
  EXPECT_EQ(enabled(), (TEnabled{true, true, true}));
  controls.UserTypeDestination("10.0.0.7");
  EXPECT_EQ(enabled(), (TEnabled{true, true, false}));
  form.btE131PortClick();
  // While streaming, all three are locked so that nothing the packets depend on can change under
  // them.
  EXPECT_EQ(enabled(), (TEnabled{false, false, false}));
  form.btE131PortClick();
  // Stopping unlocks the universe and the field, but the typed address still keeps the interface
  // list greyed.
  EXPECT_EQ(enabled(), (TEnabled{true, true, false}));
  form.mnDMXProClick();
  EXPECT_EQ(enabled(), (TEnabled{false, false, false}));
  form.mnE131Click();
  // Clearing the field is what re-enables the interface list; choosing E1.31 again does not.
  controls.UserTypeDestination("");
  EXPECT_EQ(enabled(), (TEnabled{true, true, true}));
}

TEST_F(E131DestinationTest, TheEmptyFieldShowsTheUniversesGroup) {
  form.FormShow();
  // The placeholder already shows universe 1's group before E1.31 is chosen.
  EXPECT_EQ(controls.DestinationPlaceholder, "239.255.0.1 (multicast)");
  form.mnE131Click();
  controls.UserStep(TSpinField::edUniverse, 255);
  EXPECT_EQ(controls.DestinationPlaceholder, "239.255.1.0 (multicast)");
  // Adding 63999 to 256 would pass the top of the range, so the universe stops at 63999, which is
  // 0xF9FF and gives 239.255.249.255.
  controls.UserStep(TSpinField::edUniverse, 63999);
  EXPECT_EQ(controls.DestinationPlaceholder, "239.255.249.255 (multicast)");
}

}  // namespace
