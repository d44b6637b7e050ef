// SPDX-License-Identifier: MIT
// The E1.31 source identifier: a UUID of the machine's id, or a random one without it.
#include <gtest/gtest.h>

#include <QSysInfo>

#include "platform/source_cid.h"

namespace {

int Version(const TCIDBytes& cid) {
  return cid[6] >> 4;
}
bool RFC4122Variant(const TCIDBytes& cid) {
  return (cid[8] & 0xC0) == 0x80;
}

// The expected value is Python's uuid.uuid5 of the same name in the same namespace.
TEST(SourceCIDTest, AMachineIdGivesItsNameBasedUUID) {
  const TCIDBytes expected = {0x98, 0xE6, 0xD2, 0xBF, 0xE2, 0x7F, 0x52, 0x09,
                              0xAB, 0xC7, 0x8C, 0xE5, 0x4D, 0x92, 0x38, 0xF5};
  EXPECT_EQ(SourceCID("0123456789abcdef0123456789abcdef"), expected);
}

TEST(SourceCIDTest, TheSameMachineGetsTheSameIdAndAnotherMachineAnother) {
  const TCIDBytes first = SourceCID("3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_EQ(Version(first), 5);
  EXPECT_TRUE(RFC4122Variant(first));
  EXPECT_EQ(SourceCID("3d1219c7c4c5404aaa1f6d2a48adfda4"), first);
  EXPECT_NE(SourceCID("3d1219c7c4c5404aaa1f6d2a48adfda5"), first);
  // The id itself is not in it.
  const QByteArray id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  EXPECT_NE(QByteArray(reinterpret_cast<const char*>(first.data()), 16), QByteArray::fromHex(id));
}

TEST(SourceCIDTest, WithoutAMachineIdEachRunGetsARandomId) {
  const TCIDBytes first = SourceCID(QByteArray());
  const TCIDBytes second = SourceCID(QByteArray());
  EXPECT_NE(first, TCIDBytes{});
  EXPECT_EQ(Version(first), 4);
  EXPECT_TRUE(RFC4122Variant(first));
  EXPECT_NE(first, second);
}

// The system's own id of this machine is found (Linux's machine id, Windows' machine GUID), where
// it has one: the program's id is then the name-based one.
TEST(SourceCIDTest, ThisMachinesIdGivesTheNameBasedId) {
  if (QSysInfo::machineUniqueId().isEmpty()) GTEST_SKIP() << "this machine has no unique id";
  EXPECT_EQ(Version(MachineSourceCID()), 5);
}

}  // namespace
