// SPDX-License-Identifier: MIT
// The E1.31 source identifier: a UUID of the machine's id and the running program's instance
// number, or a random one without them; and the instance numbers themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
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

// A second Kelvane on the machine: another name-based id, the same for that instance on every
// run (Python's uuid.uuid5 of the machine id followed by "#1"), so two never share one.
TEST(SourceCIDTest, EachInstanceOnTheMachineHasItsOwnStableId) {
  const QByteArray machine = "0123456789abcdef0123456789abcdef";
  const TCIDBytes second = {0xF9, 0xAA, 0x0D, 0xBD, 0x96, 0xF6, 0x56, 0xA1,
                            0x9A, 0x10, 0x7E, 0x89, 0x2C, 0xA8, 0xBC, 0x94};
  EXPECT_EQ(SourceCID(machine, 1), second);
  EXPECT_EQ(SourceCID(machine, 0), SourceCID(machine));
  EXPECT_NE(SourceCID(machine, 2), second);
  EXPECT_NE(SourceCID(machine, 2), SourceCID(machine, 0));
}

TEST(SourceCIDTest, WithoutAMachineIdOrAnInstanceNumberEachRunGetsARandomId) {
  for (const auto& [machine, instance] :
       {std::pair<QByteArray, std::optional<int>>{QByteArray(), 0},
        std::pair<QByteArray, std::optional<int>>{"0123456789abcdef0123456789abcdef",
                                                  std::nullopt}}) {
    const TCIDBytes first = SourceCID(machine, instance);
    const TCIDBytes second = SourceCID(machine, instance);
    EXPECT_NE(first, TCIDBytes{});
    EXPECT_EQ(Version(first), 4);
    EXPECT_TRUE(RFC4122Variant(first));
    EXPECT_NE(first, second);
  }
}

// Where the tests' instance numbers live: a folder of their own, or mutex names of their own.
class InstanceLockTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  std::string Place() const {
    return "Local\\Kelvane.Test." + std::to_string(QCoreApplication::applicationPid()) + ".";
  }
  std::string UnusablePlace() const {
    return "NoSuchNamespace\\Kelvane.";
  }
#else
  std::string Place() const {
    return fFolder.path().toStdString();
  }
  std::string UnusablePlace() const {
    return fFolder.path().toStdString() + "/no such folder";
  }
  QTemporaryDir fFolder;
#endif
};

// The first running program takes 0, the next 1; a number that is let go is taken again by the
// next program to start, and the others keep theirs.
TEST_F(InstanceLockTest, EachRunningProgramHoldsTheLowestFreeNumber) {
  auto first = std::make_unique<TInstanceLock>(Place());
  auto second = std::make_unique<TInstanceLock>(Place());
  const TInstanceLock third(Place());
  EXPECT_EQ(first->Number(), 0);
  EXPECT_EQ(second->Number(), 1);
  EXPECT_EQ(third.Number(), 2);
  first.reset();
  const TInstanceLock fourth(Place());
  EXPECT_EQ(fourth.Number(), 0);
  second.reset();
  const TInstanceLock fifth(Place());
  EXPECT_EQ(fifth.Number(), 1);
}

// The program's own place is one the system lets it use: on Windows mutexes in the namespace of
// every session, on Linux /tmp.
TEST_F(InstanceLockTest, TheProgramsOwnPlaceGivesANumber) {
  const TInstanceLock instance;
  ASSERT_TRUE(instance.Number().has_value());
  EXPECT_LT(*instance.Number(), TInstanceLock::Limit);
}

TEST_F(InstanceLockTest, NoNumberWhenAllAreTakenOrThePlaceCannotBeUsed) {
  std::vector<std::unique_ptr<TInstanceLock>> running;
  for (int i = 0; i < TInstanceLock::Limit; ++i) {
    running.push_back(std::make_unique<TInstanceLock>(Place()));
    ASSERT_EQ(running.back()->Number(), i);
  }
  EXPECT_EQ(TInstanceLock(Place()).Number(), std::nullopt);
  EXPECT_EQ(TInstanceLock(UnusablePlace()).Number(), std::nullopt);
}

// The system's own id of this machine is found (Linux's machine id, Windows' machine GUID), where
// it has one: the program's id is then the name-based one.
TEST(SourceCIDTest, ThisMachinesIdGivesTheNameBasedId) {
  if (QSysInfo::machineUniqueId().isEmpty()) GTEST_SKIP() << "this machine has no unique id";
  EXPECT_EQ(Version(MachineSourceCID()), 5);
}

}  // namespace
