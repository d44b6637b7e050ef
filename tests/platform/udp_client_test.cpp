// SPDX-License-Identifier: MIT
// The UDP client's send on real descriptors: a full send queue is waited out as a blocking send
// would, for a bounded time, and every refusal carries the system's message. Nothing here sends
// on the network.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <QString>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/send_datagram.h"

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32

// The system's messages in the user's language, as UTF-8 for the window: under a Japanese
// locale the ANSI text would be Shift-JIS, garbled when read as UTF-8.
TEST(SystemMessage, IsTheSystemsOwnTextAsUtf8) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  ASSERT_GT(length, 0u);
  const QString expected = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
  LocalFree(text);
  EXPECT_EQ(SocketErrorMessage(ERROR_FILE_NOT_FOUND), expected.toStdString());
  if (GetACP() == 932) {
    EXPECT_FALSE(expected.contains(QStringLiteral("file"), Qt::CaseInsensitive))
        << "the premise: the system speaks Japanese here";
  }
}

// An error the system has no text for still says which it was.
TEST(SystemMessage, WithoutTheSystemsTextNamesTheNumber) {
  const std::string message = SocketErrorMessage(0x2FFFFFFF);
  EXPECT_NE(message.find(std::to_string(0x2FFFFFFF)), std::string::npos) << message;
}

#else

// A connected pair of local datagram sockets whose sending end is non-blocking and full.
class FullQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fPair.data()), 0);
    ASSERT_EQ(fcntl(fPair[0], F_SETFL, O_NONBLOCK), 0);
    const std::array<std::uint8_t, 638> filler{};
    while (send(fPair[0], filler.data(), filler.size(), 0) >= 0) ++fQueued;
    ASSERT_EQ(errno, EAGAIN);
  }
  void TearDown() override {
    for (int descriptor : fPair) {
      if (descriptor >= 0) close(descriptor);
    }
  }
  // Reads everything queued; the last datagram read is kept.
  std::vector<std::uint8_t> Drain() {
    std::vector<std::uint8_t> last;
    std::array<std::uint8_t, 2048> buffer{};
    ssize_t got = 0;
    while ((got = recv(fPair[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0) {
      last.assign(buffer.begin(), buffer.begin() + got);
    }
    return last;
  }

  std::array<int, 2> fPair{-1, -1};
  int fQueued = 0;
  const std::vector<std::uint8_t> fDatagram{0x10, 0x00, 0x00, 0x00, 0x41, 0x53, 0x43};
};

TEST_F(FullQueueTest, ASendWaitsForRoomAndThenGoesOut) {
  std::thread reader([this] {
    std::this_thread::sleep_for(20ms);
    std::array<std::uint8_t, 2048> buffer{};
    for (int i = 0; i < fQueued; ++i) recv(fPair[1], buffer.data(), buffer.size(), 0);
  });
  EXPECT_NO_THROW(SendDatagram(fPair[0], fDatagram, nullptr, 0, 5s));
  reader.join();
  EXPECT_EQ(Drain(), fDatagram);
}

TEST_F(FullQueueTest, AQueueThatStaysFullFailsWithTheSystemsMessage) {
  try {
    SendDatagram(fPair[0], fDatagram, nullptr, 0, 30ms);
    FAIL() << "the send did not fail";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), std::strerror(EAGAIN));
  }
}

TEST_F(FullQueueTest, AnyOtherRefusalFailsAtOnceWithTheSystemsMessage) {
  close(fPair[1]);
  fPair[1] = -1;
  try {
    SendDatagram(fPair[0], fDatagram, nullptr, 0, 5s);
    FAIL() << "the send did not fail";
  } catch (const ESocketError& error) {
    EXPECT_STREQ(error.what(), std::strerror(ECONNREFUSED));
  }
}

#endif

}  // namespace
