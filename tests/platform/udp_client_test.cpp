// The UDP client's send on real descriptors: a full send queue is waited out as a blocking send
// would, for a bounded time, and every refusal carries the system's message. Nothing here sends
// on the network.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/send_datagram.h"

namespace {

using namespace std::chrono_literals;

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

}  // namespace
