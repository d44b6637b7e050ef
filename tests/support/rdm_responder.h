// SPDX-License-Identifier: MIT
// RDM devices of the tests' own, written from ANSI E1.20 alone (nothing of the program's rdm/),
// and a line of them: a request's bytes in, the answer's bytes out. Faults switch on per device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TRdmResponder {
 public:
  struct TFaults {
    bool NeverMutes = false;          // answers DISC_MUTE but stays un-muted
    bool AnswersEveryBranch = false;  // answers every DISC_UNIQUE_BRANCH, muted or not, any range
    unsigned LoseEveryNth = 0;        // the Nth, 2Nth... answer is never sent (0: none lost)
    // GET and SET are answered ACK_TIMER with this wait (tenths of a second) and their answer
    // queued; QUEUED_MESSAGE finds the queue empty this many times before it is ready.
    std::optional<std::uint16_t> AckTimerTenths;
    unsigned NotReadyRounds = 0;
    unsigned OverflowRounds = 0;  // a GET's data goes out in this many answers, ACK_OVERFLOW first
    std::optional<std::uint16_t> NackPid;  // GET and SET of this PID are refused with NackReason
    std::uint16_t NackReason = 0;
    bool BadChecksum = false;
    bool WrongTransaction = false;  // echoes the transaction number plus one
    bool OtherUid = false;          // answers as the device ID plus one
  };

  TRdmResponder(std::uint16_t manufacturer, std::uint32_t device)
      : Manufacturer(manufacturer), Device(device) {}

  std::uint16_t Manufacturer;
  std::uint32_t Device;
  std::uint16_t ModelId = 0x0102;
  std::uint16_t Footprint = 16;
  std::uint16_t StartAddress = 1;
  std::uint8_t Personality = 1;
  std::uint8_t PersonalityCount = 1;
  std::string ManufacturerLabel = "Tests Ltd";
  std::string ModelDescription = "Test Dimmer 16";
  std::string DeviceLabel;
  bool Identify = false;
  bool Muted = false;
  unsigned Preamble = 7;  // 0xFE bytes before a discovery answer, 0-7
  TFaults Faults;
  // Well-formed requests heard for this device or for all.
  unsigned Heard = 0;

  // The answer to a request (its bytes from 0xCC): an RDM message from 0xCC, a discovery
  // answer from its preamble, or nothing.
  std::vector<std::uint8_t> Answer(std::span<const std::uint8_t> request);

 private:
  struct TMessage {
    std::uint8_t ResponseType = 0;
    std::uint8_t CommandClass = 0;
    std::uint16_t Pid = 0;
    std::vector<std::uint8_t> Data;
  };

  std::vector<std::uint8_t> BranchAnswer(std::span<const std::uint8_t> data) const;
  TMessage Command(std::uint8_t commandClass, std::uint16_t pid,
                   std::span<const std::uint8_t> data);
  TMessage Respond(std::uint8_t commandClass, std::uint16_t pid,
                   std::span<const std::uint8_t> data);
  TMessage FromQueue(std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> Pack(const TMessage& message, std::span<const std::uint8_t> request);
  std::vector<std::uint8_t> Deliver(std::vector<std::uint8_t> answer);

  std::deque<TMessage> fQueue;
  std::optional<TMessage> fLastQueued;
  unsigned fNotReady = 0;
  std::optional<std::uint16_t> fOverflowPid;
  unsigned fOverflowRound = 0;
  unsigned fAnswers = 0;
};

// Devices on one line: each hears every request; when more than one answers, the answers
// collide into garbage: their bytes ORed together, without the last byte.
class TRdmLine {
 public:
  std::vector<TRdmResponder> Devices;

  std::vector<std::uint8_t> Send(std::span<const std::uint8_t> request);
};
