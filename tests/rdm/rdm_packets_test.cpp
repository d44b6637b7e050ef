// SPDX-License-Identifier: MIT
// RDM messages byte for byte: UIDs, Kelvane's own UID, every byte of the requests, the answers
// and discovery answers read or refused, and the parameter data of the PIDs Kelvane reads.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rdm/rdm_packets.h"
#include "tests/support/case_name.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Checks the RDM wire format byte for byte against the rdm_packets functions. It covers how UIDs
// print, order and convert, how a controller UID is derived from a 16-byte source id, and which
// requests BuildRdmRequest encodes or refuses. It also covers which answers ParseRdmResponse and
// ParseRdmDiscoveryAnswer accept, and how label, start address, identify and word data are packed
// and read. Every builder and parser returns std::optional and refuses with std::nullopt.
// Controller and Fixture are the two ends of every frame here, so their six UID bytes recur at
// offsets 3 and 9 of each message. Table-driven cases get their test names from TCaseName.
constexpr TRdmUid Controller = {0x7FF0, 0x12345678};
constexpr TRdmUid Fixture = {0x4A41, 0x00000102};

TEST(RdmUidTest, TextOrderAndBroadcasts) {
  // Text prints the manufacturer as four and the device as eight uppercase hex digits,
  // zero-padded, joined by a colon.
  EXPECT_EQ((TRdmUid{0x7FF0, 0x0000002A}.Text()), "7FF0:0000002A");
  EXPECT_EQ((TRdmUid{0x0001, 0xFEDCBA98}.Text()), "0001:FEDCBA98");
  EXPECT_EQ(RdmBroadcastUid.Text(), "FFFF:FFFFFFFF");
  // The manufacturer weighs more than any device ID.
  EXPECT_LT((TRdmUid{0x0000, 0xFFFFFFFF}), (TRdmUid{0x0001, 0x00000000}));
  // With equal manufacturers, the device ID decides the order.
  EXPECT_LT((TRdmUid{0x0001, 0x00000001}), (TRdmUid{0x0001, 0x00000002}));
  // Value packs the manufacturer above the 32 device bits: 0x7FF0 shifted left by 32, OR
  // 0x12345678, is 0x7FF012345678. FromValue splits such a value back into its two fields.
  EXPECT_EQ((TRdmUid{0x7FF0, 0x12345678}.Value()), 0x7FF012345678u);
  EXPECT_EQ(TRdmUid::FromValue(0x4A4100000102), Fixture);
  // IsBroadcast is true for device 0xFFFFFFFF under any manufacturer, including 0xFFFF. Device
  // 0xFFFFFFFE is not a broadcast even under 0xFFFF.
  EXPECT_TRUE(RdmBroadcastUid.IsBroadcast());
  EXPECT_TRUE(RdmManufacturerBroadcastUid(0x4A41).IsBroadcast());
  EXPECT_EQ(RdmManufacturerBroadcastUid(0x4A41), (TRdmUid{0x4A41, 0xFFFFFFFF}));
  EXPECT_FALSE((TRdmUid{0xFFFF, 0xFFFFFFFE}).IsBroadcast());
}

// Each computer and instance has its own source id; a UID made from it must stay the same from
// one version of Kelvane to the next, so the value for one source id is written out here.
TEST(RdmControllerUidTest, FromTheSourceIdInThePrototypeRange) {
  // The expected device ID is written out rather than computed, so any change in how
  // RdmControllerUid hashes the source id fails here.
  const std::array<std::uint8_t, 16> cid = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F, 0x52, 0x09,
                                            0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(RdmControllerUid(cid), (TRdmUid{0x7FF0, 0xCCACB822}));
  // The optional second argument sets the manufacturer and leaves the device ID as it was. 0x7FF0
  // and 0x7FFF are accepted; 0x7FEF and 0x8000, one step outside that range, give nullopt.
  EXPECT_EQ(RdmControllerUid(cid, 0x7FFF), (TRdmUid{0x7FFF, 0xCCACB822}));
  EXPECT_EQ(RdmControllerUid(cid, 0x7FEF), std::nullopt);
  EXPECT_EQ(RdmControllerUid(cid, 0x8000), std::nullopt);

  // One byte more or less anywhere in the source id gives another device ID.
  for (std::size_t i = 0; i < cid.size(); ++i) {
    std::array<std::uint8_t, 16> other = cid;
    // Flips only the lowest bit of one byte at a time, so each of the 16 positions is checked on
    // its own.
    other[i] ^= 0x01;
    // The default manufacturer always yields a UID in these cases, so the optional is dereferenced
    // directly.
    EXPECT_NE(RdmControllerUid(other)->Device, 0xCCACB822u) << "byte " << i;
  }
}

// Source ids whose hash is exactly 0 and exactly 0xFFFFFFFF: neither is a device's UID.
TEST(RdmControllerUidTest, NeverZeroNorAllOnes) {
  // These two ids are chosen so that the hash lands on the two device IDs that are not used. The
  // expected results show them moved by one, to 0x00000001 and 0xFFFFFFFE.
  const std::array<std::uint8_t, 16> hashesToZero = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F,
                                                     0x52, 0x09, 0x11, 0x22, 0x86, 0x62,
                                                     0x00, 0x01, 0x47, 0xB7};
  const std::array<std::uint8_t, 16> hashesToAllOnes = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F,
                                                        0x52, 0x09, 0x11, 0x22, 0x41, 0x9F,
                                                        0x00, 0x00, 0x03, 0x77};
  EXPECT_EQ(RdmControllerUid(hashesToZero), (TRdmUid{0x7FF0, 0x00000001}));
  EXPECT_EQ(RdmControllerUid(hashesToAllOnes), (TRdmUid{0x7FF0, 0xFFFFFFFE}));
}

// Name feeds TCaseName for the test's name. Expected is the whole frame, from start code to
// checksum.
struct TRequestCase {
  const char* Name;
  TRdmRequest Request;
  TBytes Expected;
};

// The source is always Controller. The sub-device defaults to 0 (the root) and the port to 1. The
// brace list follows TRdmRequest's field order: destination, source, transaction, port,
// sub-device, command class, PID, data.
TRdmRequest Request(TRdmUid destination, std::uint8_t transaction, TRdmCommandClass commandClass,
                    std::uint16_t pid, TBytes data = {}, std::uint16_t subDevice = 0,
                    std::uint8_t port = 1) {
  return {destination, Controller, transaction, port, subDevice, commandClass, pid, data};
}

// The 24 header bytes plus 231 data bytes make 255, the largest value the one-byte message length
// can hold. So byte 2 is 0xFF and the PDL at byte 23 is 0xE7, which is 231.
TBytes MaxRequest() {
  TBytes bytes = {0xCC, 0x01, 0xFF, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12,
                  0x34, 0x56, 0x78, 0x01, 0x01, 0x00, 0x00, 0x00, 0x30, 0x80, 0x00, 0xE7};
  bytes.insert(bytes.end(), 231, 0xFF);
  bytes.insert(bytes.end(), {0xEC, 0x8F});
  return bytes;
}

// The checksum is the 16-bit sum of every byte before it, sent high byte first. For GetDeviceInfo:
// the three lead bytes 0xE5, the destination 0x8E, the source 0x283, the transaction, port and
// count bytes 0x06, the sub-device 0, and GET DEVICE_INFO 0x80 total 0x047C. SetStartAddress500
// carries 0x01F4, which is 500, with length 0x1A, which is 24 + 2.
const TRequestCase RequestCases[] = {
    {"GetDeviceInfo",
     Request(Fixture, 0x05, TRdmCommandClass::Get, RdmPidDeviceInfo),
     {0xCC, 0x01, 0x18,                    // start code, sub-start code, message length 24
      0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,  // destination
      0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,  // source
      0x05, 0x01, 0x00,                    // transaction number, port ID, message count
      0x00, 0x00,                          // sub-device: the root
      0x20, 0x00, 0x60, 0x00,              // GET DEVICE_INFO, no data
      0x04, 0x7C}},                        // checksum
    {"SetStartAddress500",
     Request(Fixture, 0x06, TRdmCommandClass::Set, RdmPidDmxStartAddress, {0x01, 0xF4}),
     {0xCC, 0x01, 0x1A, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12, 0x34, 0x56,
      0x78, 0x06, 0x01, 0x00, 0x00, 0x00, 0x30, 0x00, 0xF0, 0x02, 0x01, 0xF4, 0x06, 0x16}},
    {"SetDeviceLabel",
     Request(Fixture, 0x07, TRdmCommandClass::Set, RdmPidDeviceLabel,
             {'S', 't', 'a', 'g', 'e', ' ', 'L'}),
     {0xCC, 0x01, 0x1F, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0,
      0x12, 0x34, 0x56, 0x78, 0x07, 0x01, 0x00, 0x00, 0x00, 0x30, 0x00,
      0x82, 0x07, 0x53, 0x74, 0x61, 0x67, 0x65, 0x20, 0x4C, 0x07, 0x1E}},
    {"IdentifyOnSubDevice3Port2",
     Request(Fixture, 0xFF, TRdmCommandClass::Set, RdmPidIdentifyDevice, {0x01}, 3, 2),
     {0xCC, 0x01, 0x19, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12, 0x34, 0x56,
      0x78, 0xFF, 0x02, 0x00, 0x00, 0x03, 0x30, 0x10, 0x00, 0x01, 0x01, 0x05, 0x3D}},
    {"GetQueuedMessage",
     Request(Fixture, 0x80, TRdmCommandClass::Get, RdmPidQueuedMessage, {0x04}),
     {0xCC, 0x01, 0x19, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12, 0x34, 0x56,
      0x78, 0x80, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x01, 0x04, 0x04, 0xBD}},
    {"GetToEveryDevice",
     Request(RdmBroadcastUid, 0x00, TRdmCommandClass::Get, RdmPidDeviceInfo),
     {0xCC, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xF0, 0x12, 0x34,
      0x56, 0x78, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x09, 0xE3}},
    {"TheLongest231BytesOfData",
     Request(Fixture, 0x01, TRdmCommandClass::Set, 0x8000, TBytes(231, 0xFF)), MaxRequest()},
};

class RdmRequestTest : public ::testing::TestWithParam<TRequestCase> {};

// The ASSERT stops the test before a refused request would be dereferenced.
TEST_P(RdmRequestTest, EveryByteOfTheRequest) {
  const std::optional<TBytes> bytes = BuildRdmRequest(GetParam().Request);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(RdmRequests, RdmRequestTest, ::testing::ValuesIn(RequestCases),
                         TCaseName());

struct TRefusedRequestCase {
  const char* Name;
  TRdmRequest Request;
};

// The rows show the refusal rules. A broadcast may carry a GET (GetToEveryDevice above) but not a
// SET. Only the Get and Set classes are built, so a response class or a value outside the enum is
// refused. Port 0 is refused. 232 data bytes would make the length 24 + 232 = 256, which does not
// fit in one byte.
const TRefusedRequestCase RefusedRequestCases[] = {
    {"SetToEveryDevice",
     Request(RdmBroadcastUid, 1, TRdmCommandClass::Set, RdmPidDmxStartAddress, {0x00, 0x01})},
    {"SetToEveryDeviceOfAManufacturer",
     Request(RdmManufacturerBroadcastUid(0x4A41), 1, TRdmCommandClass::Set, RdmPidIdentifyDevice,
             {0x01})},
    {"ResponseCommandClass", Request(Fixture, 1, TRdmCommandClass::GetResponse, RdmPidDeviceInfo)},
    {"CommandClassOutsideTheEnum",
     Request(Fixture, 1, static_cast<TRdmCommandClass>(0x40), RdmPidDeviceInfo)},
    {"PortIdZero", Request(Fixture, 1, TRdmCommandClass::Get, RdmPidDeviceInfo, {}, 0, 0)},
    {"232BytesOfData", Request(Fixture, 1, TRdmCommandClass::Set, 0x8000, TBytes(232, 0x00))},
};

class RdmRefusedRequestTest : public ::testing::TestWithParam<TRefusedRequestCase> {};

TEST_P(RdmRefusedRequestTest, IsNotBuilt) {
  EXPECT_EQ(BuildRdmRequest(GetParam().Request), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(RdmRequests, RdmRefusedRequestTest,
                         ::testing::ValuesIn(RefusedRequestCases), TCaseName());

// The fixture's GET_COMMAND_RESPONSE to the controller: DMX_START_ADDRESS 42, transaction 5.
const TBytes GoodAnswer = {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A,
                           0x41, 0x00, 0x00, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00,
                           0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3A};

// Length 0x2B is 43, which is 24 header bytes plus the 19 data bytes. Byte 16 is the response
// type, 0 (ACK), and byte 17 is the message count, 3.
TEST(RdmResponseTest, ReadsEveryField) {
  // DEVICE_INFO's 19 bytes, with 3 messages queued.
  const TBytes bytes = {0xCC, 0x01, 0x2B, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00,
                        0x00, 0x01, 0x02, 0x11, 0x00, 0x03, 0x00, 0x00, 0x21, 0x00, 0x60, 0x13,
                        0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10,
                        0x02, 0x05, 0x01, 0xF4, 0x00, 0x00, 0x00, 0x05, 0xC4};
  const std::optional<TRdmResponse> answer = ParseRdmResponse(bytes);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Destination, Controller);
  EXPECT_EQ(answer->Source, Fixture);
  EXPECT_EQ(answer->TransactionNumber, 0x11);
  EXPECT_EQ(answer->ResponseType, TRdmResponseType::Ack);
  EXPECT_EQ(answer->MessageCount, 3);
  EXPECT_EQ(answer->SubDevice, 0);
  EXPECT_EQ(answer->CommandClass, TRdmCommandClass::GetResponse);
  EXPECT_EQ(answer->Pid, RdmPidDeviceInfo);
  EXPECT_EQ(answer->Data, (TBytes{0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                  0x10, 0x02, 0x05, 0x01, 0xF4, 0x00, 0x00, 0x00}));

  // GoodAnswer is the base that every refused-answer row below changes.
  const std::optional<TRdmResponse> good = ParseRdmResponse(GoodAnswer);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->TransactionNumber, 0x05);
  EXPECT_EQ(good->Pid, RdmPidDmxStartAddress);
  EXPECT_EQ(good->Data, (TBytes{0x00, 0x2A}));

  // An ACK to a SET, without data.
  const TBytes setAck = {0xCC, 0x01, 0x18, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78,
                         0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x12, 0x00, 0x00,
                         0x00, 0x00, 0x31, 0x00, 0xF0, 0x00, 0x05, 0x29};
  // Command class 0x31 with PDL 0: a SET acknowledgement is read with empty data.
  const std::optional<TRdmResponse> ack = ParseRdmResponse(setAck);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->CommandClass, TRdmCommandClass::SetResponse);
  EXPECT_TRUE(ack->Data.empty());
}

// Every shorter piece of a good answer is refused: in storage of exactly its size, so that
// AddressSanitizer sees a read past its end.
TEST(RdmResponseTest, EveryPrefixIsRefused) {
  // Sizes run from 0 to 27, and each prefix is copied into a vector of exactly that size.
  for (std::size_t size = 0; size < GoodAnswer.size(); ++size) {
    const TBytes prefix(GoodAnswer.begin(), GoodAnswer.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(ParseRdmResponse(prefix), std::nullopt) << size << " bytes";
  }
}

// Shared by the RDM-answer rows and the discovery-answer rows; Bytes is the whole input handed to
// the parser.
struct TRefusedAnswerCase {
  const char* Name;
  TBytes Bytes;
};

// Each row breaks one rule of the good answer above; where a changed byte would break the
// checksum too, the checksum is made right again.
const TRefusedAnswerCase RefusedAnswerCases[] = {
    {"OneByteShort",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05}},
    {"OneByteLong",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02,
      0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3A, 0x00}},
    {"BadChecksum",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3B}},
    {"SubStartCode02",
     {0xCC, 0x02, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3B}},
    {"StartCodeNotCC",
     {0xCD, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3B}},
    // Length 27 and PDL 3: one data byte more than the bytes hold, the checksum past the end.
    {"LengthAndPdlPastTheEnd",
     {0xCC, 0x01, 0x1B, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x03, 0x00, 0x2A, 0x05, 0x3A}},
    // Length 25 and PDL 1 with a good checksum, then one byte the length does not count.
    {"LengthShortOfTheBytes",
     {0xCC, 0x01, 0x19, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x01, 0x00, 0x05, 0x0E, 0x00}},
    {"PdlPastTheEnd",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x10, 0x00, 0x2A, 0x05, 0x48}},
    {"PdlShortOfTheLength",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x01, 0x00, 0x2A, 0x05, 0x39}},
    {"CommandClassGet",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x39}},
    {"CommandClassSet",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x49}},
    {"CommandClassDiscovery",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x29}},
    {"CommandClass0x22",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3B}},
    {"ResponseType4",
     {0xCC, 0x01, 0x1A, 0x7F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x4A, 0x41, 0x00, 0x00, 0x01,
      0x02, 0x05, 0x04, 0x00, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x02, 0x00, 0x2A, 0x05, 0x3E}},
};

class RdmRefusedAnswerTest : public ::testing::TestWithParam<TRefusedAnswerCase> {};

// The rows must all give nullopt. The bytes must be exactly the length byte's value plus two
// checksum bytes: LengthShortOfTheBytes has 28 bytes for length 25. The PDL must equal the length
// minus 24: PdlPastTheEnd has 16 against 2. The command class must be 0x21 or 0x31, and response
// type 4 is refused. A changed byte moves the checksum by the same amount, so SubStartCode02
// carries 0x3A + 1 = 0x3B.
TEST_P(RdmRefusedAnswerTest, IsNotRead) {
  EXPECT_EQ(ParseRdmResponse(GetParam().Bytes), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(RdmAnswers, RdmRefusedAnswerTest, ::testing::ValuesIn(RefusedAnswerCases),
                         TCaseName());

// 7FF0:12345678 encoded: each byte b as b | 0xAA, b | 0x55, then the sum 0x087D the same way.
const TBytes EncodedUid = {0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75,
                           0xFE, 0x57, 0xFA, 0x7D, 0xAA, 0x5D, 0xFF, 0x7D};

// Builds the preamble of 0xFE bytes, then the 0xAA separator, then the encoded bytes. Tracing the
// rule in the comment above: 0x7F gives 0xFF and 0x7F. The twelve encoded UID bytes sum to 0x087D,
// which is sent as AA 5D FF 7D.
TBytes DiscoveryAnswer(std::size_t preamble, const TBytes& encoded) {
  TBytes bytes(preamble, 0xFE);
  bytes.push_back(0xAA);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  return bytes;
}

// Preambles of 0 to 7 bytes are read; 8 is refused among the cases below.
TEST(RdmDiscoveryAnswerTest, ReadsTheUidAfterAnyPreambleOfZeroToSeven) {
  for (std::size_t preamble = 0; preamble <= 7; ++preamble) {
    EXPECT_EQ(ParseRdmDiscoveryAnswer(DiscoveryAnswer(preamble, EncodedUid)),
              (TRdmUid{0x7FF0, 0x12345678}))
        << preamble << " bytes of preamble";
  }
}

// The full answer is 7 + 1 + 16 = 24 bytes. Every shorter prefix is refused, including one that
// ends right after the separator.
TEST(RdmDiscoveryAnswerTest, EveryPrefixIsRefused) {
  const TBytes answer = DiscoveryAnswer(7, EncodedUid);
  for (std::size_t size = 0; size < answer.size(); ++size) {
    const TBytes prefix(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(ParseRdmDiscoveryAnswer(prefix), std::nullopt) << size << " bytes";
  }
}

// In TwoDevicesCollide the two UIDs differ only in their last byte. 0x78 | 0xAA is 0xFA and 0x79 |
// 0xAA is 0xFB, and the wire carries their OR, 0xFB, so the encoded bytes now sum to 0x087E. The
// checksum pairs OR to FF 7F, which, taken together with AND, gives 0x087F, so the sum does not
// match. TheBroadcastUid has a matching checksum and is refused only for its value. GoodAnswer
// starts with 0xCC, which is neither preamble nor separator.
const TRefusedAnswerCase RefusedDiscoveryCases[] = {
    {"EightBytesOfPreamble", DiscoveryAnswer(8, EncodedUid)},
    {"NoSeparator",
     {0xFE, 0xFE, 0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAA,
      0x5D, 0xFF, 0x7D}},
    {"SeparatorNot0xAA",
     {0xFE, 0xAB, 0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAA,
      0x5D, 0xFF, 0x7D}},
    {"OneByteLong",
     {0xAA, 0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAA, 0x5D,
      0xFF, 0x7D, 0xFF}},
    {"BadChecksum",
     {0xAA, 0xFF, 0x7F, 0xFA, 0xF5, 0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAA, 0x5D,
      0xFF, 0x7F}},
    // 0x12 sent as 0x12, 0x57: its first byte lacks the forced bits; the sum matches the bytes.
    {"PairWithoutItsForcedBits",
     {0xAA, 0xFF, 0x7F, 0xFA, 0xF5, 0x12, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFA, 0x7D, 0xAF, 0x57,
      0xFF, 0xD5}},
    // 7FF0:12345678 and 7FF0:12345679 at once, seven bytes of preamble each.
    {"TwoDevicesCollide", {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xAA, 0xFF, 0x7F, 0xFA, 0xF5,
                           0xBA, 0x57, 0xBE, 0x75, 0xFE, 0x57, 0xFB, 0x7D, 0xAA, 0x5D, 0xFF, 0x7F}},
    {"TheBroadcastUid",
     {0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0x5F,
      0xFE, 0xF5}},
    {"AnRdmAnswer", GoodAnswer},
};

class RdmRefusedDiscoveryAnswerTest : public ::testing::TestWithParam<TRefusedAnswerCase> {};

TEST_P(RdmRefusedDiscoveryAnswerTest, IsNotAUid) {
  EXPECT_EQ(ParseRdmDiscoveryAnswer(GetParam().Bytes), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(RdmDiscoveryAnswers, RdmRefusedDiscoveryAnswerTest,
                         ::testing::ValuesIn(RefusedDiscoveryCases), TCaseName());

// Fields are read big-endian at fixed offsets. Bytes 6 to 9 (00 03 02 01) give 0x00030201, and
// bytes 14 and 15 (01 F4) give start address 500. Only exactly 19 bytes are accepted.
TEST(RdmDeviceInfoTest, ReadsTheNineteenBytes) {
  const TBytes data = {0x01, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x03, 0x02, 0x01,
                       0x00, 0x10, 0x02, 0x05, 0x01, 0xF4, 0x00, 0x04, 0x07};
  const std::optional<TRdmDeviceInfo> info = ParseRdmDeviceInfo(data);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->ProtocolVersion, 0x0100);
  EXPECT_EQ(info->ModelId, 0x0102);
  EXPECT_EQ(info->ProductCategory, 0x0101);
  EXPECT_EQ(info->SoftwareVersion, 0x00030201u);
  EXPECT_EQ(info->Footprint, 16);
  EXPECT_EQ(info->PersonalityCurrent, 2);
  EXPECT_EQ(info->PersonalityCount, 5);
  EXPECT_EQ(info->StartAddress, 500);
  EXPECT_EQ(info->SubDeviceCount, 4);
  EXPECT_EQ(info->SensorCount, 7);

  // 18 bytes, 20 bytes and no bytes are each refused.
  EXPECT_EQ(ParseRdmDeviceInfo(TBytes(data.begin(), data.end() - 1)), std::nullopt);
  TBytes longer = data;
  longer.push_back(0);
  EXPECT_EQ(ParseRdmDeviceInfo(longer), std::nullopt);
  EXPECT_EQ(ParseRdmDeviceInfo(TBytes{}), std::nullopt);
}

// An Expected of nullopt means the label is refused rather than shown.
struct TLabelCase {
  const char* Name;
  TBytes Data;
  std::optional<std::string> Expected;
};

// Copies only the characters, without the string's terminating zero.
TBytes Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

const TLabelCase LabelCases[] = {
    {"Plain", Bytes("Dimmer 4"), "Dimmer 4"},
    {"Empty", {}, ""},
    {"ThirtyTwoBytes", Bytes("0123456789abcdefghijklmnopqrstuv"),
     "0123456789abcdefghijklmnopqrstuv"},
    {"ThirtyThreeBytes", Bytes("0123456789abcdefghijklmnopqrstuvw"), std::nullopt},
    {"ControlCharacters", {0x01, 'B', 'a', 'd', 0x7F, '\t', 0x1B}, "?Bad???"},
    {"NonAscii", {'C', 'a', 'f', 0xC3, 0xA9, 0xFF}, "Caf???"},
    {"EndsAtAZero", {'S', 'p', 'o', 't', 0x00, 0x00}, "Spot"},
    {"ZeroInTheMiddle", {'A', 'B', 0x00, 'C', 'D'}, "AB"},
};

class RdmLabelTest : public ::testing::TestWithParam<TLabelCase> {};

TEST_P(RdmLabelTest, IsShownSafely) {
  EXPECT_EQ(ParseRdmLabel(GetParam().Data), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(RdmLabels, RdmLabelTest, ::testing::ValuesIn(LabelCases), TCaseName());

// Unlike ParseRdmLabel, RdmLabelData does not refuse a long text: it cuts a 36-character text to
// its first 32 bytes.
TEST(RdmParameterDataTest, LabelStartAddressIdentifyAndWords) {
  EXPECT_EQ(RdmLabelData("Front wash left"), Bytes("Front wash left"));
  EXPECT_EQ(RdmLabelData("0123456789abcdefghijklmnopqrstuvwxyz"),
            Bytes("0123456789abcdefghijklmnopqrstuv"));

  EXPECT_EQ(RdmStartAddressData(500), (TBytes{0x01, 0xF4}));
  EXPECT_EQ(RdmStartAddressData(1), (TBytes{0x00, 0x01}));
  // Start addresses are two big-endian bytes in 1 to 512. 0x0200 (512) is read. 0x0201 (513), 0
  // and 0xFFFF are refused, as are one or three bytes.
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x00, 0x01}), 1);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x02, 0x00}), 512);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x02, 0x01}), std::nullopt);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x00, 0x00}), std::nullopt);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0xFF, 0xFF}), std::nullopt);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x01}), std::nullopt);
  EXPECT_EQ(ParseRdmStartAddress(TBytes{0x00, 0x01, 0x00}), std::nullopt);

  EXPECT_EQ(RdmIdentifyData(true), (TBytes{0x01}));
  EXPECT_EQ(RdmIdentifyData(false), (TBytes{0x00}));
  // Identify is exactly one byte, 0 or 1; 2, no bytes, or two bytes give nullopt.
  EXPECT_EQ(ParseRdmIdentify(TBytes{0x00}), false);
  EXPECT_EQ(ParseRdmIdentify(TBytes{0x01}), true);
  EXPECT_EQ(ParseRdmIdentify(TBytes{0x02}), std::nullopt);
  EXPECT_EQ(ParseRdmIdentify(TBytes{}), std::nullopt);
  EXPECT_EQ(ParseRdmIdentify(TBytes{0x01, 0x00}), std::nullopt);

  // A word is exactly two bytes, high byte first.
  EXPECT_EQ(ParseRdmWord(TBytes{0x12, 0x34}), 0x1234);
  EXPECT_EQ(ParseRdmWord(TBytes{0x12}), std::nullopt);
  EXPECT_EQ(ParseRdmWord(TBytes{0x12, 0x34, 0x56}), std::nullopt);
}

TEST(RdmNackReasonTest, InPlainWords) {
  // Reasons 0x0000 to 0x000A have fixed texts. Any other reason falls back to the refusal text
  // with the code in four uppercase hex digits, as 0x000B and 0xBEEF show.
  const std::pair<std::uint16_t, const char*> reasons[] = {
      {0x0000, "the device does not support this"},
      {0x0001, "the device could not read the request"},
      {0x0002, "the device reports a hardware fault"},
      {0x0003, "a proxy refused the request"},
      {0x0004, "the device's setting is write-protected"},
      {0x0005, "the device does not allow this to be read or set"},
      {0x0006, "the value is out of the device's range"},
      {0x0007, "the device's buffer is full"},
      {0x0008, "the request is too large for the device"},
      {0x0009, "the device has no such sub-device"},
      {0x000A, "a proxy's buffer is full"},
      {0x000B, "the device refused (reason 0x000B)"},
      {0xBEEF, "the device refused (reason 0xBEEF)"},
  };
  for (const auto& [reason, text] : reasons) EXPECT_EQ(RdmNackReasonText(reason), text) << reason;
}

}  // namespace
