// SPDX-License-Identifier: MIT
// The E1.31 source identifier: a UUID of the machine's id and the running program's instance
// number, or a random one without them; and the instance numbers themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/instance_lock.h"
#include "platform/source_cid.h"

// Test output: "3", or "3 of user 1000".
void PrintTo(const TInstance& instance, std::ostream* out) {
  *out << instance.Number;
  if (instance.User) *out << " of user " << *instance.User;
}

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
  EXPECT_EQ(SourceCID(machine, TInstance{1}), second);
  EXPECT_EQ(SourceCID(machine, TInstance{0}), SourceCID(machine));
  EXPECT_NE(SourceCID(machine, TInstance{2}), second);
  EXPECT_NE(SourceCID(machine, TInstance{2}), SourceCID(machine, TInstance{0}));
}

// A number in a user's own place: stable too (uuid.uuid5 of "<machine id>#user1000#0"), and
// never the id of a number in the shared place or of another user's own.
TEST(SourceCIDTest, ANumberInAUsersOwnPlaceHasAnIdOfItsOwn) {
  const QByteArray machine = "0123456789abcdef0123456789abcdef";
  const TCIDBytes expected = {0x8F, 0x99, 0x12, 0xA3, 0x38, 0x82, 0x52, 0xC1,
                              0x83, 0xAE, 0x54, 0x4A, 0x8F, 0xDA, 0x89, 0xA2};
  const TCIDBytes own = SourceCID(machine, TInstance{0, 1000});
  EXPECT_EQ(own, expected);
  EXPECT_EQ(SourceCID(machine, TInstance{0, 1000}), own);
  EXPECT_NE(SourceCID(machine, TInstance{0, 1001}), own);
  EXPECT_NE(SourceCID(machine, TInstance{1, 1000}), own);
  for (int number = 0; number < TInstanceLock::Limit; ++number) {
    EXPECT_NE(SourceCID(machine, TInstance{number}), own) << number;
  }
}

TEST(SourceCIDTest, WithoutAMachineIdOrAnInstanceNumberEachRunGetsARandomId) {
  for (const auto& [machine, instance] :
       {std::pair<QByteArray, std::optional<TInstance>>{QByteArray(), TInstance{}},
        std::pair<QByteArray, std::optional<TInstance>>{"0123456789abcdef0123456789abcdef",
                                                        std::nullopt}}) {
    const TCIDBytes first = SourceCID(machine, instance);
    const TCIDBytes second = SourceCID(machine, instance);
    EXPECT_NE(first, TCIDBytes{});
    EXPECT_EQ(Version(first), 4);
    EXPECT_TRUE(RFC4122Variant(first));
    EXPECT_NE(first, second);
  }
}

// Where the tests' instance numbers live: folders of their own (the shared one open to every
// user, as /tmp is; the own one the user's alone), or mutex names of their own.
class InstanceLockTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  std::string Place() const {
    return "Local\\Kelvane.Test." + std::to_string(QCoreApplication::applicationPid()) + ".";
  }
  std::string UnusablePlace() const {
    return "NoSuchNamespace\\Kelvane.";
  }
  std::string Own() const {
    return "";
  }
#else
  InstanceLockTest() {
    ::chmod(QFile::encodeName(fFolder.path()).constData(), 01777);
    ::chmod(QFile::encodeName(fOwnFolder.path()).constData(), 0700);
  }
  std::string Place() const {
    return fFolder.path().toStdString();
  }
  std::string UnusablePlace() const {
    return fFolder.path().toStdString() + "/no such folder";
  }
  std::string Own() const {
    return fOwnFolder.path().toStdString();
  }
  QTemporaryDir fFolder;
  QTemporaryDir fOwnFolder;
#endif
};

// The first running program takes 0, the next 1; a number that is let go is taken again by the
// next program to start, and the others keep theirs.
TEST_F(InstanceLockTest, EachRunningProgramHoldsTheLowestFreeNumber) {
  auto first = std::make_unique<TInstanceLock>(Place(), Own());
  auto second = std::make_unique<TInstanceLock>(Place(), Own());
  const TInstanceLock third(Place(), Own());
  EXPECT_EQ(first->Instance(), TInstance{0});
  EXPECT_EQ(second->Instance(), TInstance{1});
  EXPECT_EQ(third.Instance(), TInstance{2});
  first.reset();
  const TInstanceLock fourth(Place(), Own());
  EXPECT_EQ(fourth.Instance(), TInstance{0});
  second.reset();
  const TInstanceLock fifth(Place(), Own());
  EXPECT_EQ(fifth.Instance(), TInstance{1});
}

// The program's own place is one the system lets it use: on Windows mutexes in the namespace of
// every session, on Linux /tmp.
TEST_F(InstanceLockTest, TheProgramsOwnPlaceGivesANumber) {
  const TInstanceLock instance(TInstanceLock::SharedPlace(), "");
  ASSERT_TRUE(instance.Instance().has_value());
  EXPECT_LT(instance.Instance()->Number, TInstanceLock::Limit);
  EXPECT_EQ(instance.Instance()->User, std::nullopt);
}

TEST_F(InstanceLockTest, NoNumberWhenAllAreTakenOrThePlaceCannotBeUsed) {
  std::vector<std::unique_ptr<TInstanceLock>> running;
  for (int i = 0; i < TInstanceLock::Limit; ++i) {
    running.push_back(std::make_unique<TInstanceLock>(Place(), ""));
    ASSERT_EQ(running.back()->Instance(), TInstance{i});
  }
  EXPECT_EQ(TInstanceLock(Place(), "").Instance(), std::nullopt);
  EXPECT_EQ(TInstanceLock(UnusablePlace(), "").Instance(), std::nullopt);
}

#ifndef _WIN32
// What another user may leave in the shared folder under a number's name. Make returns false
// where this user cannot make it (another user's file needs root).
struct THostileEntry {
  const char* Name;
  bool (*Make)(const std::string& path, const std::string& folder);
};

// A plain file of another user's: nobody's, as root makes it; or, for Unreadable, one that
// cannot be read either.
bool OtherUsersFile(const std::string& path, mode_t mode) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (file < 0) return false;
  ::close(file);
  ::chmod(path.c_str(), mode);
  return ::chown(path.c_str(), 65534, 65534) == 0;
}

// A file of this user's elsewhere in the folder, which a link may point at.
std::string ThisUsersFile(const std::string& folder) {
  const std::string path = folder + "/bait";
  ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
  return path;
}

const THostileEntry HostileEntries[] = {
    {"AFifo",
     [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0666) == 0; }},
    {"ASymbolicLinkToThisUsersFile",
     [](const std::string& path, const std::string& folder) {
       return ::symlink(ThisUsersFile(folder).c_str(), path.c_str()) == 0;
     }},
    {"ADanglingSymbolicLink",
     [](const std::string& path, const std::string& folder) {
       return ::symlink((folder + "/nowhere").c_str(), path.c_str()) == 0;
     }},
    {"AHardLinkOfThisUsersFile",
     [](const std::string& path, const std::string& folder) {
       return ::link(ThisUsersFile(folder).c_str(), path.c_str()) == 0;
     }},
    {"AFolder",
     [](const std::string& path, const std::string&) { return ::mkdir(path.c_str(), 0755) == 0; }},
    {"AnotherUsersFile",
     [](const std::string& path, const std::string&) { return OtherUsersFile(path, 0644); }},
    {"AnotherUsersFileWithoutReadRights",
     [](const std::string& path, const std::string&) { return OtherUsersFile(path, 0); }},
};

// What stands under a name, without following it: its kind, owner and inode.
std::string Described(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "nothing";
  return std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + " " +
         std::to_string(status.st_ino);
}

std::string EntryIn(const std::string& folder, int number) {
  return folder + "/kelvane-instance-" + std::to_string(number) + ".lock";
}

// Takes a number within a generous bound. A start that hangs (on a FIFO that waits for a writer)
// fails the test and is let go: each FIFO that a reader waits on gets a writer.
std::optional<TInstance> TakeWithin(const std::string& shared, const std::string& own,
                                    std::unique_ptr<TInstanceLock>& held) {
  auto taking =
      std::async(std::launch::async, [&] { return std::make_unique<TInstanceLock>(shared, own); });
  if (taking.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the start waits on an entry of " << shared;
    while (taking.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      for (int number = 0; number < TInstanceLock::Limit; ++number) {
        const int writer =
            ::open(EntryIn(shared, number).c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
        if (writer >= 0) ::close(writer);
      }
    }
  }
  held = taking.get();
  return held->Instance();
}

// Whatever stands under number 0's name, the start neither waits nor follows nor changes it: the
// number counts as taken and the program takes the next.
TEST_F(InstanceLockTest, AnEntryThatIsNotThisUsersOwnPlainFileCountsAsTaken) {
  for (const THostileEntry& entry : HostileEntries) {
    SCOPED_TRACE(entry.Name);
    const QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 01777);
    const std::string place = folder.path().toStdString();
    const std::string path = EntryIn(place, 0);
    if (!entry.Make(path, place)) {
      std::printf("SKIPPED: %s: cannot be made by this user\n", entry.Name);
      continue;
    }
    const std::string before = Described(path);
    std::unique_ptr<TInstanceLock> lock;
    EXPECT_EQ(TakeWithin(place, "", lock), TInstance{1});
    EXPECT_EQ(Described(path), before);
    EXPECT_EQ(Described(place + "/nowhere"), "nothing");
    // A file that a link names is not held.
    const int bait = ::open((place + "/bait").c_str(), O_RDONLY);
    if (bait >= 0) {
      EXPECT_EQ(::flock(bait, LOCK_EX | LOCK_NB), 0);
      ::close(bait);
    }
  }
}

// Entries under every number of the shared folder: the program takes a number in the user's own
// place, which gives it a stable id of its own, or none where there is no such place.
TEST_F(InstanceLockTest, WhenEntriesFillTheSharedPlaceTheUsersOwnPlaceGivesTheNumber) {
  constexpr std::size_t AnyUserMakes = 5;  // the first kinds of entries need no root
  for (int number = 0; number < TInstanceLock::Limit; ++number) {
    const THostileEntry& entry = HostileEntries[static_cast<std::size_t>(number) % AnyUserMakes];
    ASSERT_TRUE(entry.Make(EntryIn(Place(), number), Place())) << entry.Name;
  }
  const auto user = static_cast<std::uint32_t>(::geteuid());
  std::unique_ptr<TInstanceLock> first;
  EXPECT_EQ(TakeWithin(Place(), Own(), first), (TInstance{0, user}));
  std::unique_ptr<TInstanceLock> second;
  EXPECT_EQ(TakeWithin(Place(), Own(), second), (TInstance{1, user}));
  std::unique_ptr<TInstanceLock> third;
  EXPECT_EQ(TakeWithin(Place(), "", third), std::nullopt);
  // A place that others may write is no place of the user's own.
  ::chmod(Own().c_str(), 0770);
  EXPECT_EQ(TakeWithin(Place(), Own(), third), std::nullopt);
}

// Kelvanes of two users running at once never share a number, though each takes only files of
// its own; a file that the other user's Kelvane left is passed by.
TEST_F(InstanceLockTest, AnotherUsersKelvaneTakesAnotherNumber) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs a Kelvane as another user: needs root";
  int taken[2];
  int stop[2];
  ASSERT_EQ(::pipe(taken), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(stop[1]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const TInstanceLock lock(Place(), "");
    const int number = lock.Instance() ? lock.Instance()->Number : -1;
    if (::write(taken[1], &number, sizeof number) != sizeof number) ::_exit(1);
    char byte = 0;
    while (::read(stop[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(stop[0]);
  int number = -2;
  EXPECT_EQ(::read(taken[0], &number, sizeof number), static_cast<ssize_t>(sizeof number));
  EXPECT_EQ(number, 0);
  {
    const TInstanceLock mine(Place(), "");
    EXPECT_EQ(mine.Instance(), TInstance{1});
  }
  ::close(stop[1]);
  int status = 0;
  ::waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(taken[0]);
  ::close(taken[1]);
  const TInstanceLock next(Place(), "");
  EXPECT_EQ(next.Instance(), TInstance{1});
}
#endif

// The system's own id of this machine is found (Linux's machine id, Windows' machine GUID), where
// it has one: the program's id is then the name-based one.
TEST(SourceCIDTest, ThisMachinesIdGivesTheNameBasedId) {
  if (QSysInfo::machineUniqueId().isEmpty()) GTEST_SKIP() << "this machine has no unique id";
  EXPECT_EQ(Version(MachineSourceCID()), 5);
}

}  // namespace
