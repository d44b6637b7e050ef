// SPDX-License-Identifier: MIT
// The device table filled from answers, and Address in a Row across footprints up to 512.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rdm/rdm_devices.h"
#include "tests/support/case_name.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// First and Second share manufacturer 0x4A41, and Third's manufacturer 0xC0DE is larger, so in UID
// order Third sorts last even though RowsInUidOrderEachOnce adds it first.
constexpr TRdmUid First = {0x4A41, 0x00000001};
constexpr TRdmUid Second = {0x4A41, 0x00000002};
constexpr TRdmUid Third = {0xC0DE, 0x00000001};

// DEVICE_INFO: footprint, personality n of m and start address as given, the rest fixed.
TBytes DeviceInfo(std::uint16_t footprint, std::uint8_t personality, std::uint8_t count,
                  std::uint16_t start) {
  // Ten fixed bytes, then three big-endian 16-bit fields, then three fixed bytes: 19 bytes in all.
  // For DeviceInfo(24, 2, 5, 500) the fields are 0x00 0x18, then 0x02 0x05, then 0x01 0xF4.
  TBytes info = {0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01};
  // Personality goes in the high byte and count in the low byte of one field, so 2 and 5 give
  // 0x0205.
  for (const std::uint16_t value :
       {footprint, static_cast<std::uint16_t>(personality << 8 | count), start})
    info.insert(info.end(),
                {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  info.insert(info.end(), {0x00, 0x00, 0x00});
  return info;
}

// Each char becomes one byte, with no terminator, so "Tests Ltd" is 9 bytes.
TBytes Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(RdmDevicesTest, RowsInUidOrderEachOnce) {
  TRdmDevices devices;
  devices.Add(Third);
  devices.Add(First, 0xC000020A);
  devices.Add(Second);
  devices.Add(First);  // again, without a node: it stays behind the one it was seen behind
  ASSERT_EQ(devices.Rows().size(), 3u);
  EXPECT_EQ(devices.Rows()[0].Uid, First);
  EXPECT_EQ(devices.Rows()[1].Uid, Second);
  EXPECT_EQ(devices.Rows()[2].Uid, Third);
  EXPECT_EQ(devices.Rows()[0].Where, 0xC000020Au);
  EXPECT_EQ(devices.Rows()[1].Where, std::nullopt);
  devices.Add(First, 0xC000020B);
  EXPECT_EQ(devices.Find(First)->Where, 0xC000020Bu);

  // Remove reports whether the UID was there, so removing the same UID a second time returns
  // false.
  EXPECT_TRUE(devices.Remove(Second));
  EXPECT_FALSE(devices.Remove(Second));
  EXPECT_EQ(devices.Find(Second), nullptr);
  EXPECT_EQ(devices.Rows().size(), 2u);
  devices.Clear();
  EXPECT_TRUE(devices.Rows().empty());
}

TEST(RdmDevicesTest, AnswersFillTheRow) {
  TRdmDevices devices;
  devices.Add(First);
  // The reference is read again after each Take below, so Take must update this row in place.
  const TRdmDevice& row = *devices.Find(First);
  EXPECT_EQ(row.Footprint, std::nullopt);
  EXPECT_EQ(row.StartAddress, std::nullopt);

  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(24, 2, 5, 500)));
  EXPECT_EQ(row.Footprint, 24);
  EXPECT_EQ(row.Personality, 2);
  EXPECT_EQ(row.PersonalityCount, 5);
  EXPECT_EQ(row.StartAddress, 500);

  EXPECT_TRUE(devices.Take(First, RdmPidManufacturerLabel, Bytes("Tests Ltd")));
  // The literal is split so that the hex escape ends at \x01 instead of swallowing the digits
  // after it. The control byte is expected back as '?'.
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceModelDescription,
                           Bytes("Wash\x01"
                                 "24")));
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceLabel, Bytes("Truss 2 left")));
  EXPECT_EQ(row.ManufacturerLabel, "Tests Ltd");
  EXPECT_EQ(row.ModelDescription, "Wash?24");
  EXPECT_EQ(row.DeviceLabel, "Truss 2 left");

  // The answer is big-endian, so 0x00 0x11 is address 17.
  EXPECT_TRUE(devices.Take(First, RdmPidDmxStartAddress, TBytes{0x00, 0x11}));
  EXPECT_EQ(row.StartAddress, 17);

  // Refused, the row as it was.
  EXPECT_FALSE(devices.Take(First, RdmPidDeviceLabel, Bytes("0123456789abcdefghijklmnopqrstuvw")));
  // 0x0201 is 513, one past the last DMX slot. The 33-byte label before it is refused as well.
  EXPECT_FALSE(devices.Take(First, RdmPidDmxStartAddress, TBytes{0x02, 0x01}));
  // 18 bytes is one short of the 19 that DeviceInfo builds.
  EXPECT_FALSE(devices.Take(First, RdmPidDeviceInfo, TBytes(18, 0)));
  EXPECT_FALSE(devices.Take(First, RdmPidIdentifyDevice, TBytes{0x01}));
  EXPECT_FALSE(devices.Take(Second, RdmPidDeviceLabel, Bytes("Nobody")));
  EXPECT_EQ(row.DeviceLabel, "Truss 2 left");
  EXPECT_EQ(row.StartAddress, 17);
  EXPECT_EQ(row.Footprint, 24);
  EXPECT_EQ(devices.Find(Second), nullptr);
}

// A footprint of 0 leaves StartAddress empty whatever address DEVICE_INFO or DMX_START_ADDRESS
// gives. With slots, only 1-512 is kept: 0 and 513 are dropped and 512 is kept.
TEST(RdmDevicesTest, NoStartAddressWithoutSlots) {
  TRdmDevices devices;
  devices.Add(First);
  // No slots: the start address is 0xFFFF.
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(0, 1, 1, 0xFFFF)));
  EXPECT_EQ(devices.Find(First)->Footprint, 0);
  EXPECT_EQ(devices.Find(First)->StartAddress, std::nullopt);
  // No slots, whatever start address it gives.
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(0, 1, 1, 1)));
  EXPECT_EQ(devices.Find(First)->StartAddress, std::nullopt);
  EXPECT_TRUE(devices.Take(First, RdmPidDmxStartAddress, TBytes{0x00, 0x01}));
  EXPECT_EQ(devices.Find(First)->StartAddress, std::nullopt);
  // Slots, but a start address outside 1-512.
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(8, 1, 1, 0)));
  EXPECT_EQ(devices.Find(First)->StartAddress, std::nullopt);
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(8, 1, 1, 513)));
  EXPECT_EQ(devices.Find(First)->StartAddress, std::nullopt);
  EXPECT_TRUE(devices.Take(First, RdmPidDeviceInfo, DeviceInfo(8, 1, 1, 512)));
  EXPECT_EQ(devices.Find(First)->StartAddress, 512);
}

using TStarts = std::vector<std::optional<std::uint16_t>>;

// One Address in a Row case: a footprint per device in row order, the first start address, and the
// result expected.
struct TRowCase {
  const char* Name;
  std::vector<std::optional<std::uint16_t>> Footprints;  // none: not known yet
  std::uint16_t FirstAddress;
  TStarts Starts;
  // Stopped is the index of the first device not given an address, and Starts then holds only the
  // devices before it. For example, OneSlotPast512 stops at index 1 because 1 + 256 = 257 and 257
  // + 257 - 1 = 513.
  std::optional<std::size_t> Stopped;
  std::string Why;
};

// Each start is the previous start plus the previous footprint. With 16, 8, 24 from 1 the starts
// are 1, 1+16=17 and 17+8=25. A footprint of 0 gets no start and does not move the next address.
const TRowCase RowCases[] = {
    {"ThreeDevicesFrom1", {16, 8, 24}, 1, {1, 17, 25}, std::nullopt, ""},
    {"ThreeDevicesFrom100", {16, 8, 24}, 100, {100, 116, 124}, std::nullopt, ""},
    {"TwoHalvesFillAllSlots", {256, 256}, 1, {1, 257}, std::nullopt, ""},
    {"OneSlotPast512", {256, 257}, 1, {1}, 1, "4A41:00000002 needs slots 257-513: past 512"},
    {"Footprint512From1", {512}, 1, {1}, std::nullopt, ""},
    {"Footprint512From2", {512}, 2, {}, 0, "4A41:00000001 needs slots 2-513: past 512"},
    {"Footprint1From512", {1}, 512, {512}, std::nullopt, ""},
    {"Footprint2From512", {2}, 512, {}, 0, "4A41:00000001 needs slots 512-513: past 512"},
    {"FootprintZeroTakesNoSlots", {10, 0, 10}, 1, {1, std::nullopt, 11}, std::nullopt, ""},
    {"FootprintZeroAfterTheLastSlot", {512, 0}, 1, {1, std::nullopt}, std::nullopt, ""},
    {"OneTooManyAfterAFootprintZero",
     {512, 0, 1},
     1,
     {1, std::nullopt},
     2,
     "4A41:00000003 needs slots 513-513: past 512"},
    {"TheDevicesAfterTheStopGetNothing",
     {500, 20, 4},
     1,
     {1},
     1,
     "4A41:00000002 needs slots 501-520: past 512"},
    {"FootprintNotKnown",
     {8, std::nullopt, 8},
     1,
     {1},
     1,
     "4A41:00000002 has not said how many slots it takes"},
    {"FirstAddress0", {8}, 0, {}, 0, "the first start address must be 1-512"},
    {"FirstAddress513", {8}, 513, {}, 0, "the first start address must be 1-512"},
    {"NoDevices", {}, 1, {}, std::nullopt, ""},
    {"ThirtyTwoOf16",
     std::vector<std::optional<std::uint16_t>>(32, 16),
     1,
     {1,   17,  33,  49,  65,  81,  97,  113, 129, 145, 161, 177, 193, 209, 225, 241,
      257, 273, 289, 305, 321, 337, 353, 369, 385, 401, 417, 433, 449, 465, 481, 497},
     std::nullopt,
     ""},
};

class RdmAddressInARowTest : public ::testing::TestWithParam<TRowCase> {};

// UIDs are 4A41:1, 4A41:2 and so on by position, which is why the Why texts name 4A41:00000002 for
// the device at index 1.
TEST_P(RdmAddressInARowTest, EachRightAfterThePrevious) {
  std::vector<TRdmDevice> devices;
  for (const std::optional<std::uint16_t>& footprint : GetParam().Footprints) {
    TRdmDevice device;
    device.Uid = {0x4A41, static_cast<std::uint32_t>(devices.size() + 1)};
    device.Footprint = footprint;
    devices.push_back(device);
  }
  const TRdmAddressRow row = RdmAddressInARow(devices, GetParam().FirstAddress);
  EXPECT_EQ(row.Starts, GetParam().Starts);
  EXPECT_EQ(row.Stopped, GetParam().Stopped);
  EXPECT_EQ(row.Why, GetParam().Why);
}

INSTANTIATE_TEST_SUITE_P(RdmRows, RdmAddressInARowTest, ::testing::ValuesIn(RowCases), TCaseName());

}  // namespace
