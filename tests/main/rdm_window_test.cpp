// SPDX-License-Identifier: MIT
// The RDM window's logic, driven through its handlers with a manual clock, its controls' double
// and a port with the tests' own RDM devices behind it: on a widget's line, or behind Art-Net
// nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "main/tfm_main.h"
#include "main/tfm_rdm.h"
#include "tests/main/fakes.h"
#include "tests/main/main_fixture.h"
#include "tests/main/rdm_fakes.h"
#include "tests/support/rdm_responder.h"

namespace {

constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
constexpr std::uint32_t NodeA = 0xC000020A;  // 192.0.2.10
constexpr std::uint32_t NodeB = 0xC000020B;

// A port with the tests' devices behind it: one line on a widget, which says when nothing
// answered (label 12) unless told not to; or a line behind each Art-Net node.
class TFakeRdmPort final : public IRdmPort {
 public:
  bool ArtNet = false;
  bool SaysNoAnswer = true;
  bool RefuseSend = false;
  TRdmLine Line;
  std::map<std::uint32_t, TRdmLine> Nodes;
  struct TSent {
    std::vector<std::uint8_t> Bytes;
    bool Branch;
    std::uint32_t Node;
  };
  std::vector<TSent> Sent;
  int TableRequests = 0;
  // UIDs a node lists with no device behind them (unplugged since it found them).
  std::map<std::uint32_t, std::vector<TRdmUid>> Stale;
  // A node that discovers its line anew after the flush: an empty table at once, and its devices
  // this long after; with the time of the test.
  long long TableDelayMs = 0;
  std::function<long long()> Now = [] { return 0LL; };

  bool ListsDevices() const override { return ArtNet; }
  bool Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t node) override {
    if (RefuseSend) return false;
    Sent.push_back({{request.begin(), request.end()}, branch, node});
    TRdmLine* line = ArtNet ? (Nodes.count(node) ? &Nodes[node] : nullptr) : &Line;
    const std::vector<std::uint8_t> answer =
        line ? line->Send(request) : std::vector<std::uint8_t>{};
    if (!answer.empty()) {
      fHeard.push_back({TRdmHeard::TKind::Answer, answer, node, {}});
    } else if (!ArtNet && SaysNoAnswer) {
      fHeard.push_back({TRdmHeard::TKind::NoAnswer, {}, 0, {}});
    }
    return true;
  }
  void AskForTables(bool) override {
    ++TableRequests;
    for (auto& [node, line] : Nodes) {
      std::vector<TRdmUid> uids;
      for (const TRdmResponder& device : line.Devices) {
        uids.push_back({device.Manufacturer, device.Device});
      }
      uids.insert(uids.end(), Stale[node].begin(), Stale[node].end());
      if (TableDelayMs > 0) {
        fHeard.push_back({TRdmHeard::TKind::Table, {}, node, {}});
        fLater.push_back({Now() + TableDelayMs, {TRdmHeard::TKind::Table, {}, node, uids}});
      } else {
        fHeard.push_back({TRdmHeard::TKind::Table, {}, node, uids});
      }
    }
  }
  std::vector<TRdmHeard> Collect() override {
    for (auto later = fLater.begin(); later != fLater.end();) {
      if (later->first > Now()) {
        ++later;
        continue;
      }
      fHeard.push_back(later->second);
      later = fLater.erase(later);
    }
    return std::exchange(fHeard, {});
  }

  // The requests sent with this PID (bytes 21-22) and command class (byte 20).
  std::vector<TSent> With(std::uint8_t commandClass, std::uint16_t pid) const {
    std::vector<TSent> found;
    for (const TSent& sent : Sent) {
      if (sent.Bytes.size() > 22 && sent.Bytes[20] == commandClass &&
          (sent.Bytes[21] << 8 | sent.Bytes[22]) == pid) {
        found.push_back(sent);
      }
    }
    return found;
  }

 private:
  std::vector<TRdmHeard> fHeard;
  std::vector<std::pair<long long, TRdmHeard>> fLater;
};

TRdmResponder Device(std::uint32_t id, std::uint16_t footprint, std::uint16_t start,
                     const std::string& label) {
  TRdmResponder device(0x4B56, id);
  device.Footprint = footprint;
  device.StartAddress = start;
  device.DeviceLabel = label;
  device.PersonalityCount = 3;
  device.Personality = 2;
  return device;
}

class RdmWindowTest : public ::testing::Test {
 protected:
  RdmWindowTest() {
    timer.OnTick = [this] { form.RdmTimerTimer(); };
    port.Now = [this] { return time.Now; };
  }

  void Open(bool artNet = false) {
    port.ArtNet = artNet;
    output.Port = &port;
    form.RdmOutputChanged();
  }
  // Time passes until what runs has ended.
  void Settle(long long atMostMs = 60000) {
    for (long long waited = 0; form.Busy() && waited < atMostMs; waited += 10) time.Advance(10);
  }
  void Discover() {
    form.btDiscoverClick();
    Settle();
  }
  void Select(int row) {
    controls.Selected = row;
    form.lvDevicesChange();
  }
  // "Identify" pressed on for the selected device, and its answer taken.
  void IdentifyOn() {
    controls.Identify = true;
    form.btIdentifyClick();
    Settle();
  }
  std::vector<TRdmResponder>& Devices() { return port.Line.Devices; }

  TFakeRdmControls controls;
  TManualTime time;
  TManualTimer timer{time};
  TFakeRdmPort port;
  TFakeRdmOutput output;
  TfmRdm form{controls, timer, output, [this] { return time.Now; }, Controller};
};

TEST_F(RdmWindowTest, WithoutAnOutputThatCarriesRdmItSaysWhatToOpenAndOffersNothing) {
  form.FormShow();
  EXPECT_EQ(controls.State(), "Open the DMX Pro widget's port first (\"Open Port\").");
  for (const auto& [control, enabled] : controls.Enabled) {
    EXPECT_FALSE(enabled) << static_cast<int>(control);
  }
  form.btDiscoverClick();
  EXPECT_TRUE(port.Sent.empty());
  EXPECT_FALSE(form.Busy());
}

// Discovery on the widget's line: every device found, muted, and its table row read.
TEST_F(RdmWindowTest, DiscoverFindsEveryDeviceOnTheWidgetsLineAndReadsItsRow) {
  Devices() = {Device(0x00000101, 16, 1, "Stage left"), Device(0x80000002, 0, 1, ""),
               Device(0x00000103, 24, 100, "Truss\x07 3")};
  Devices()[1].ManufacturerLabel = "Other Maker";
  Open();
  EXPECT_EQ(controls.State(), "Ready: Discover finds the RDM devices on the output.");
  EXPECT_TRUE(controls.Enabled[TRdmControl::btDiscover]);
  EXPECT_FALSE(controls.Enabled[TRdmControl::btAddressInARow]);
  form.btDiscoverClick();
  EXPECT_TRUE(form.Busy());
  EXPECT_EQ(controls.Captions[TRdmCaptioned::btDiscover], "S&top");
  EXPECT_FALSE(controls.Enabled[TRdmControl::btSet]);
  Settle();
  EXPECT_FALSE(controls.NodeColumn);
  ASSERT_EQ(controls.Rows.size(), 3u);
  EXPECT_EQ(controls.Rows[0],
            (std::vector<std::string>{"4B56:00000101", "Tests Ltd", "Test Dimmer 16", "Stage left",
                                      "16", "1", "2 of 3"}));
  EXPECT_EQ(controls.Rows[1][0], "4B56:00000103");
  EXPECT_EQ(controls.Rows[1][3], "Truss? 3") << "a control character is shown as ?";
  EXPECT_EQ(controls.Rows[1][5], "100");
  EXPECT_EQ(controls.Rows[2][0], "4B56:80000002");
  EXPECT_EQ(controls.Rows[2][1], "Other Maker");
  EXPECT_EQ(controls.Rows[2][5], "none") << "a device that takes no slots";
  EXPECT_EQ(controls.State().rfind("3 devices found in ", 0), 0u) << controls.State();
  EXPECT_EQ(controls.Captions[TRdmCaptioned::btDiscover], "&Discover");
  EXPECT_TRUE(controls.Enabled[TRdmControl::btAddressInARow]);
  EXPECT_FALSE(timer.Enabled()) << "the clock runs only while a request is out";
  for (const TRdmResponder& device : Devices()) EXPECT_TRUE(device.Muted);
  // Branches go as the widget's discovery requests, nothing else does; no SET was sent.
  for (const auto& sent : port.Sent) {
    EXPECT_EQ(sent.Branch, sent.Bytes.at(20) == 0x10 && sent.Bytes.at(22) == 0x01);
    EXPECT_NE(sent.Bytes.at(20), 0x30);
  }
}

// A widget whose firmware never says that nothing answered: its silence is timed out.
TEST_F(RdmWindowTest, AWidgetThatNeverSaysNothingAnsweredIsTimedOut) {
  port.SaysNoAnswer = false;
  Devices() = {Device(0x00000101, 16, 1, "A")};
  Open();
  const long long start = time.Now;
  Discover();
  ASSERT_EQ(controls.Rows.size(), 1u);
  EXPECT_EQ(controls.Rows[0][3], "A");
  EXPECT_GE(time.Now - start, static_cast<long long>(TfmRdm::DiscoveryTimeoutMs));
}

TEST_F(RdmWindowTest, DiscoverFindsNothingOnAnEmptyLineAndSaysSo) {
  Open();
  Discover();
  EXPECT_TRUE(controls.Rows.empty());
  EXPECT_EQ(controls.State().rfind("No device found in ", 0), 0u) << controls.State();
}

// Over Art-Net the nodes list their devices; each device is asked through its own node.
TEST_F(RdmWindowTest, OverArtNetTheNodesTablesAreReadAndEachDeviceAskedThroughItsNode) {
  port.Nodes[NodeA].Devices = {Device(0x00000001, 8, 1, "On A")};
  port.Nodes[NodeB].Devices = {Device(0x00000002, 8, 9, "On B")};
  Open(true);
  Discover();
  EXPECT_EQ(port.TableRequests, 1);
  EXPECT_TRUE(controls.NodeColumn);
  ASSERT_EQ(controls.Rows.size(), 2u);
  EXPECT_EQ(controls.Rows[0].back(), "192.0.2.10");
  EXPECT_EQ(controls.Rows[1].back(), "192.0.2.11");
  EXPECT_EQ(controls.Rows[1][3], "On B");
  for (const auto& sent : port.Sent) {
    EXPECT_FALSE(sent.Branch);
    const std::uint32_t device = static_cast<std::uint32_t>(sent.Bytes.at(5)) << 24 |
                                 sent.Bytes.at(6) << 16 | sent.Bytes.at(7) << 8 | sent.Bytes.at(8);
    EXPECT_EQ(sent.Node, device == 1 ? NodeA : NodeB);
  }
  EXPECT_EQ(controls.State().rfind("2 devices found in ", 0), 0u) << controls.State();
}

// Set writes the address and reads it back; the row shows what the device read back.
TEST_F(RdmWindowTest, SetWritesTheStartAddressAndTheRowShowsTheValueReadBack) {
  Devices() = {Device(0x00000101, 16, 1, "A")};
  Open();
  Discover();
  Select(0);
  EXPECT_EQ(controls.StartMaximum, 513 - 16);
  EXPECT_EQ(controls.Start, 1);
  EXPECT_TRUE(controls.Enabled[TRdmControl::btSet]);
  controls.Start = 200;
  port.Sent.clear();
  form.btSetClick();
  Settle();
  ASSERT_EQ(port.With(0x30, 0x00F0).size(), 1u);
  EXPECT_EQ(port.With(0x30, 0x00F0)[0].Bytes.at(24), 0);
  EXPECT_EQ(port.With(0x30, 0x00F0)[0].Bytes.at(25), 200);
  EXPECT_EQ(port.With(0x20, 0x00F0).size(), 1u) << "read back";
  EXPECT_EQ(Devices()[0].StartAddress, 200);
  EXPECT_EQ(controls.Rows[0][5], "200");
  EXPECT_EQ(controls.State(), "4B56:00000101: start address 200, read back.");
  EXPECT_EQ(controls.Selected, 0) << "the selection stays on its device";
}

// Refusals and silence say why in words; the row keeps what was read before.
TEST_F(RdmWindowTest, ARefusedOrUnansweredSetSaysWhyAndTheRowKeepsItsValue) {
  struct TCase {
    const char* Name;
    void (*Fault)(TRdmResponder&);
    const char* State;
  };
  const TCase cases[] = {
      {"OutOfRange",
       [](TRdmResponder& d) {
         d.Faults.NackPid = 0x00F0;
         d.Faults.NackReason = 0x0006;
       },
       "4B56:00000101 refused: the value is out of the device's range."},
      {"WriteProtected",
       [](TRdmResponder& d) {
         d.Faults.NackPid = 0x00F0;
         d.Faults.NackReason = 0x0004;
       },
       nullptr},
      {"Silent", [](TRdmResponder& d) { d.Faults.LoseEveryNth = 1; },
       "4B56:00000101: the device did not answer."},
      {"BadChecksum", [](TRdmResponder& d) { d.Faults.BadChecksum = true; },
       "4B56:00000101: the device's answer could not be read."},
      {"AnotherTransaction", [](TRdmResponder& d) { d.Faults.WrongTransaction = true; },
       "4B56:00000101: the device did not answer."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeRdmControls fresh;
    controls = fresh;
    Devices() = {Device(0x00000101, 16, 1, "A")};
    Open();
    Discover();
    Select(0);
    c.Fault(Devices()[0]);
    controls.Start = 200;
    form.btSetClick();
    Settle();
    if (c.State) {
      EXPECT_EQ(controls.State(), c.State);
    }
    EXPECT_NE(controls.State().find("4B56:00000101"), std::string::npos);
    EXPECT_EQ(controls.Rows.at(0)[5], "1");
    EXPECT_FALSE(form.Busy());
    output.Port = nullptr;
    form.RdmOutputChanged();
  }
}

// Identify: on for the selected device, off when the selection changes, when the window closes
// and when the output ends.
TEST_F(RdmWindowTest, IdentifyFollowsTheSelectionTheWindowAndTheOutput) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 16, 17, "B")};
  Open();
  Discover();
  Select(0);
  IdentifyOn();
  EXPECT_TRUE(Devices()[0].Identify);
  EXPECT_EQ(controls.State(), "4B56:00000101: identifying");

  Select(1);
  Settle();
  EXPECT_FALSE(Devices()[0].Identify);
  EXPECT_FALSE(controls.Identify);
  EXPECT_FALSE(Devices()[1].Identify);

  IdentifyOn();
  EXPECT_TRUE(Devices()[1].Identify);
  form.FormClose();
  EXPECT_FALSE(Devices()[1].Identify) << "sent at once as the window closes";
  EXPECT_FALSE(controls.Identify);

  form.FormShow();
  Select(0);
  IdentifyOn();
  EXPECT_TRUE(Devices()[0].Identify);
  form.RdmOutputEnding();
  EXPECT_FALSE(Devices()[0].Identify) << "the ending output's last request";
  // Discover turns it off before it mutes anything.
  IdentifyOn();
  ASSERT_TRUE(Devices()[0].Identify);
  Discover();
  EXPECT_FALSE(Devices()[0].Identify);
  EXPECT_EQ(controls.Rows.size(), 2u);
}

TEST_F(RdmWindowTest, AddressInARowGivesEachDeviceTheSlotsAfterTheOneBefore) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 0, 1, "none"),
               Device(0x00000103, 24, 1, "B"), Device(0x00000104, 8, 1, "C")};
  Open();
  Discover();
  // The field is the row's start whatever is picked: with no device, or one that takes no
  // slots, from 1 to 512, and Set has nothing to set.
  EXPECT_TRUE(controls.Enabled[TRdmControl::edStartAddress]);
  EXPECT_FALSE(controls.Enabled[TRdmControl::btSet]);
  EXPECT_EQ(controls.StartMaximum, 512);
  Select(0);
  EXPECT_EQ(controls.StartMaximum, 513 - 16);
  Select(1);
  EXPECT_TRUE(controls.Enabled[TRdmControl::edStartAddress]);
  EXPECT_FALSE(controls.Enabled[TRdmControl::btSet]);
  EXPECT_EQ(controls.StartMaximum, 512);
  controls.Start = 10;
  form.btAddressInARowClick();
  Settle();
  EXPECT_EQ(Devices()[0].StartAddress, 10);
  EXPECT_EQ(Devices()[2].StartAddress, 26);
  EXPECT_EQ(Devices()[3].StartAddress, 50);
  EXPECT_TRUE(port.With(0x30, 0x00F0).size() == 3u) << "nothing set for a device with no slots";
  EXPECT_EQ(controls.Rows[0][5], "10");
  EXPECT_EQ(controls.Rows[1][5], "none");
  EXPECT_EQ(controls.Rows[2][5], "26");
  EXPECT_EQ(controls.Rows[3][5], "50");
  EXPECT_EQ(controls.State(), "Address in a Row: 3 devices set and read back.");
}

TEST_F(RdmWindowTest, AddressInARowStopsAtTheFirstDeviceThatRefusesOrWouldPassSlot512) {
  Devices() = {Device(0x00000101, 200, 1, "A"), Device(0x00000102, 200, 1, "B"),
               Device(0x00000103, 200, 1, "C")};
  Open();
  Discover();
  controls.Start = 1;
  form.btAddressInARowClick();
  Settle();
  EXPECT_EQ(Devices()[0].StartAddress, 1);
  EXPECT_EQ(Devices()[1].StartAddress, 201);
  EXPECT_EQ(Devices()[2].StartAddress, 1) << "401-600 would pass slot 512";
  EXPECT_EQ(controls.State().rfind("Address in a Row stopped: 4B56:00000103", 0), 0u)
      << controls.State();

  Devices()[1].Faults.NackPid = 0x00F0;
  Devices()[1].Faults.NackReason = 0x0006;
  controls.Start = 5;
  form.btAddressInARowClick();
  Settle();
  EXPECT_EQ(Devices()[0].StartAddress, 5);
  EXPECT_EQ(Devices()[1].StartAddress, 201);
  EXPECT_EQ(controls.State(),
            "Address in a Row stopped: 4B56:00000102 refused: the value is out "
            "of the device's range.");
}

// Discover again stops a discovery; an output that stops or changes while a request is out ends
// it cleanly and empties the table.
TEST_F(RdmWindowTest, DiscoveryStopsWhenAskedAndWhenTheOutputGoes) {
  for (std::uint32_t id = 1; id <= 8; ++id) Devices().push_back(Device(id * 0x1000001, 8, 1, ""));
  Open();
  form.btDiscoverClick();
  time.Advance(3);
  ASSERT_TRUE(form.Busy());
  form.btDiscoverClick();
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(controls.State().rfind("Stopped: ", 0), 0u) << controls.State();
  const std::size_t sent = port.Sent.size();
  time.Advance(1000);
  EXPECT_EQ(port.Sent.size(), sent);

  form.btDiscoverClick();
  time.Advance(3);
  ASSERT_TRUE(form.Busy());
  output.Port = nullptr;
  form.RdmOutputChanged();
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(controls.Rows.empty());
  EXPECT_EQ(controls.State(), "Open the DMX Pro widget's port first (\"Open Port\").");
  EXPECT_FALSE(controls.Enabled[TRdmControl::btDiscover]);
  time.Advance(1000);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(RdmWindowTest, ADeviceThatNeverMutesOrAnswersEveryBranchEndsWithAReason) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 16, 1, "B")};
  Devices()[1].Faults.AnswersEveryBranch = true;
  Open();
  Discover();
  EXPECT_FALSE(form.Busy());
  EXPECT_NE(controls.State().find("a device answers every branch"), std::string::npos)
      << controls.State();
}

TEST_F(RdmWindowTest, ADeviceThatDoesNotAnswerItsQuestionsIsNamed) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 16, 1, "B")};
  Open();
  form.btDiscoverClick();
  // Once muted, the second device loses every answer.
  for (int i = 0; i < 2000 && !Devices()[1].Muted; ++i) time.Advance(1);
  Devices()[1].Faults.LoseEveryNth = 1;
  Settle();
  ASSERT_EQ(controls.Rows.size(), 2u);
  EXPECT_NE(controls.State().find("4B56:00000102 did not answer"), std::string::npos)
      << controls.State();
  // Silent to DEVICE_INFO (asked three times), it is asked for no label: each silent device
  // costs one request's tries, not four.
  const auto askedOfB = [this](std::uint16_t pid) {
    const std::vector<TFakeRdmPort::TSent> sent = port.With(0x20, pid);
    return std::count_if(sent.begin(), sent.end(),
                         [](const TFakeRdmPort::TSent& one) { return one.Bytes.at(8) == 0x02; });
  };
  EXPECT_EQ(askedOfB(RdmPidDeviceInfo), 3);
  for (const std::uint16_t pid :
       {RdmPidManufacturerLabel, RdmPidDeviceModelDescription, RdmPidDeviceLabel}) {
    EXPECT_EQ(askedOfB(pid), 0) << pid;
  }
}

// Over Art-Net a node may list UIDs whose devices are gone, and a port may refuse the requests:
// each is named as it is, and the window is free again.
TEST_F(RdmWindowTest, StaleUidsAndRefusedRequestsAreNamedForWhatTheyAre) {
  port.Nodes[NodeA].Devices = {Device(0x00000001, 8, 1, "Here")};
  port.Stale[NodeA] = {{0x7FFD, 0x00000001}, {0x7FFD, 0x00000002}};
  Open(true);
  Discover();
  EXPECT_EQ(controls.State().find("3 devices found in "), 0u) << controls.State();
  EXPECT_NE(controls.State().find("; 7FFD:00000001 and 1 more did not answer."), std::string::npos)
      << controls.State();

  // Every request refused: a thousand UIDs are let go one after another.
  for (std::uint32_t i = 0; i < 1000; ++i) port.Stale[NodeA].push_back({0x7FFC, i});
  port.RefuseSend = true;
  Discover();
  EXPECT_FALSE(form.Busy());
  EXPECT_NE(controls.State().find("; 4B56:00000001 and 1002 more could not be asked."),
            std::string::npos)
      << controls.State();
}

// After the flush a node discovers its line anew and lists nothing until it is done: its
// devices are awaited, however long it takes within the cap.
TEST_F(RdmWindowTest, ANodeThatListsItsDevicesLateIsWaitedFor) {
  port.Nodes[NodeA].Devices = {Device(0x00000001, 8, 1, "Late")};
  port.TableDelayMs = 4000;
  Open(true);
  Discover();
  EXPECT_EQ(controls.State().find("1 device found in 6."), 0u) << controls.State();
  ASSERT_EQ(controls.Rows.size(), 1u);
  EXPECT_EQ(controls.Rows[0][3], "Late");

  // With no device anywhere, the whole cap.
  port.Nodes[NodeA].Devices.clear();
  Discover();
  EXPECT_EQ(controls.State(), "No device found in 10.0 s.");
}

// The field never lets a SET put a device's slots past 512, whenever its footprint became known,
// however large it is.
TEST_F(RdmWindowTest, TheStartAddressStaysWithinTheSelectedDevicesSlots) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 600, 1, "Too wide")};
  Open();
  form.btDiscoverClick();
  // Picked as soon as its row shows, before what it is has been read.
  for (int i = 0; i < 5000 && controls.Rows.empty(); ++i) time.Advance(1);
  ASSERT_FALSE(controls.Rows.empty());
  ASSERT_TRUE(form.Busy());
  Select(0);
  Settle();
  ASSERT_EQ(controls.Rows[0][0], "4B56:00000101");
  EXPECT_EQ(controls.Selected, 0);
  EXPECT_EQ(controls.StartMaximum, 513 - 16);

  // A value past the range, however it got there, is not sent.
  controls.Start = 510;
  port.Sent.clear();
  form.btSetClick();
  Settle();
  EXPECT_TRUE(port.With(0x30, 0x00F0).empty());
  EXPECT_EQ(controls.State(), "4B56:00000101: start address 510 would put its 16 slots past 512.");

  // 600 slots fit no universe: nothing to set, and the field keeps 1 to 512.
  Select(1);
  EXPECT_FALSE(controls.Enabled[TRdmControl::btSet]);
  EXPECT_EQ(controls.StartMaximum, 512);
  form.btSetClick();
  Settle();
  EXPECT_TRUE(port.With(0x30, 0x00F0).empty());
}

// The button speaks of the selected device: turned off for the one before as the selection
// moves during a row, it shows unchecked.
TEST_F(RdmWindowTest, IdentifyShowsUncheckedOnceTheSelectionMovedOnDuringARow) {
  Devices() = {Device(0x00000101, 16, 1, "A"), Device(0x00000102, 16, 17, "B")};
  Open();
  Discover();
  Select(0);
  IdentifyOn();
  ASSERT_TRUE(Devices()[0].Identify);
  controls.Start = 1;
  form.btAddressInARowClick();
  time.Advance(1);
  ASSERT_TRUE(form.Busy());
  Select(1);
  Settle();
  EXPECT_FALSE(Devices()[0].Identify);
  EXPECT_FALSE(controls.Identify);
  // Pressed on B meanwhile it would have re-checked from A's state.
  IdentifyOn();
  EXPECT_TRUE(Devices()[1].Identify);
  EXPECT_TRUE(controls.Identify);
}

// The main window tells the RDM logic when its output ends and changes, and says what each
// adapter offers.
class RdmMainWindowTest : public TMainFixture {
 protected:
  struct TListener final : IRdmListener {
    std::vector<std::string> Heard;
    void RdmOutputEnding() override { Heard.push_back("ending"); }
    void RdmOutputChanged() override { Heard.push_back("changed"); }
  };
  TListener listener;
};

TEST_F(RdmMainWindowTest, EachAdapterSaysWhatRdmNeedsAndEveryChangeIsTold) {
  form.SetRdmListener(&listener);
  ShowWith(0, 1);
  EXPECT_EQ(form.RdmPort(), nullptr);
  EXPECT_NE(form.RdmUnavailable().find("DMX Open dongle only sends"), std::string::npos);
  form.mnE131Click();
  EXPECT_EQ(form.RdmUnavailable(),
            "E1.31 carries no RDM. Choose DMX Pro or Art-Net in the Adapter "
            "menu.");
  form.mnArtNetClick();
  EXPECT_EQ(form.RdmUnavailable(), "Open the Art-Net output first (\"Open Port\").");
  form.mnDMXProClick();
  EXPECT_EQ(form.RdmUnavailable(), "Open the DMX Pro widget's port first (\"Open Port\").");
  EXPECT_EQ(listener.Heard, (std::vector<std::string>{"changed", "changed", "changed"}));
  listener.Heard.clear();
  form.mnArtNetClick();
  form.btE131PortClick();
  EXPECT_EQ(form.RdmUnavailable(), "");
  const bool port = form.RdmPort() != nullptr;
  form.btE131PortClick();
  std::vector<std::string> expected = {"changed", "changed"};
  if (port) expected.push_back("ending");
  expected.push_back("changed");
  EXPECT_EQ(listener.Heard, expected);
}

}  // namespace
