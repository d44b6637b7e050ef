// SPDX-License-Identifier: MIT
// The tests' RDM devices: what a responder does with each request, after ANSI E1.20.
#include "tests/support/rdm_responder.h"

#include <algorithm>

namespace {

// Command classes, response types, PIDs and NACK reasons as E1.20 numbers them.
constexpr std::uint8_t DiscoveryCommand = 0x10;
constexpr std::uint8_t GetCommand = 0x20;
constexpr std::uint8_t SetCommand = 0x30;
constexpr std::uint8_t Ack = 0x00;
constexpr std::uint8_t AckTimer = 0x01;
constexpr std::uint8_t NackReason = 0x02;
constexpr std::uint8_t AckOverflow = 0x03;
constexpr std::uint16_t PidDiscUniqueBranch = 0x0001;
constexpr std::uint16_t PidDiscMute = 0x0002;
constexpr std::uint16_t PidDiscUnMute = 0x0003;
constexpr std::uint16_t PidQueuedMessage = 0x0020;
constexpr std::uint16_t PidStatusMessages = 0x0030;
constexpr std::uint16_t PidDeviceInfo = 0x0060;
constexpr std::uint16_t PidDeviceModelDescription = 0x0080;
constexpr std::uint16_t PidManufacturerLabel = 0x0081;
constexpr std::uint16_t PidDeviceLabel = 0x0082;
constexpr std::uint16_t PidDmxStartAddress = 0x00F0;
constexpr std::uint16_t PidIdentifyDevice = 0x1000;
constexpr std::uint16_t UnknownPid = 0x0000;
constexpr std::uint16_t FormatError = 0x0001;
constexpr std::uint16_t UnsupportedCommandClass = 0x0005;
constexpr std::uint16_t DataOutOfRange = 0x0006;
constexpr std::uint16_t SubDeviceOutOfRange = 0x0009;
constexpr std::uint8_t StatusGetLastMessage = 0x01;

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint64_t Uid48(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t uid = 0;
  for (std::size_t i = 0; i < 6; ++i) uid = uid << 8 | bytes[at + i];
  return uid;
}

void Put16(std::vector<std::uint8_t>& bytes, unsigned value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

unsigned Sum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  return sum & 0xFFFF;
}

std::vector<std::uint8_t> Text(const std::string& text) {
  return {text.begin(),
          text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 32))};
}

}  // namespace

std::vector<std::uint8_t> TRdmResponder::Answer(std::span<const std::uint8_t> request) {
  // A message that is not well formed is not answered: E1.20 has devices drop it.
  if (request.size() < 26 || request[0] != 0xCC || request[1] != 0x01) return {};
  const std::size_t length = request[2];
  if (length < 24 || request.size() != length + 2 || request[23] != length - 24) return {};
  if (Sum(request.first(length)) != Word(request, length)) return {};

  const std::uint64_t mine = static_cast<std::uint64_t>(Manufacturer) << 32 | Device;
  const std::uint64_t destination = Uid48(request, 3);
  const bool toMe = destination == mine;
  const bool toAll = (destination & 0xFFFFFFFF) == 0xFFFFFFFF &&
                     (destination >> 32 == 0xFFFF || destination >> 32 == Manufacturer);
  if (!toMe && !toAll) return {};
  ++Heard;

  const std::uint8_t commandClass = request[20];
  const std::uint16_t pid = Word(request, 21);
  const auto data = request.subspan(24, length - 24);
  if (commandClass == DiscoveryCommand) {
    if (pid == PidDiscUniqueBranch) return Deliver(BranchAnswer(data));
    if (pid != PidDiscMute && pid != PidDiscUnMute) return {};
    Muted = pid == PidDiscMute && !Faults.NeverMutes;
    if (!toMe) return {};
    // The control field: no managed proxy, no sub-devices, no boot loader, no binding UID.
    return Deliver(Pack({Ack, DiscoveryCommand + 1, pid, {0x00, 0x00}}, request));
  }
  if (commandClass != GetCommand && commandClass != SetCommand) return {};
  const auto responseClass = static_cast<std::uint8_t>(commandClass + 1);
  const TMessage message =
      Word(request, 18) != 0 ? TMessage{NackReason, responseClass, pid, {0x00, SubDeviceOutOfRange}}
                             : Command(commandClass, pid, data);
  // A broadcast is carried out but never answered.
  if (!toMe) return {};
  return Deliver(Pack(message, request));
}

std::vector<std::uint8_t> TRdmResponder::BranchAnswer(std::span<const std::uint8_t> data) const {
  if (data.size() != 12) return {};
  const std::uint64_t mine = static_cast<std::uint64_t>(Manufacturer) << 32 | Device;
  const bool inRange = Uid48(data, 0) <= mine && mine <= Uid48(data, 6);
  if (!Faults.AnswersEveryBranch && (Muted || !inRange)) return {};
  // The preamble, the separator, each UID byte twice with half its bits forced to 1, then the
  // sum of those twelve bytes the same way.
  std::vector<std::uint8_t> answer(std::min(Preamble, 7u), 0xFE);
  answer.push_back(0xAA);
  std::vector<std::uint8_t> encoded;
  for (int shift = 40; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(mine >> shift);
    encoded.push_back(byte | 0xAA);
    encoded.push_back(byte | 0x55);
  }
  const unsigned checksum = (Sum(encoded) + (Faults.BadChecksum ? 1 : 0)) & 0xFFFF;
  for (const unsigned half : {checksum >> 8, checksum & 0xFF}) {
    encoded.push_back(static_cast<std::uint8_t>(half | 0xAA));
    encoded.push_back(static_cast<std::uint8_t>(half | 0x55));
  }
  answer.insert(answer.end(), encoded.begin(), encoded.end());
  return answer;
}

TRdmResponder::TMessage TRdmResponder::Command(std::uint8_t commandClass, std::uint16_t pid,
                                               std::span<const std::uint8_t> data) {
  const auto responseClass = static_cast<std::uint8_t>(commandClass + 1);
  if (Faults.NackPid == pid) {
    return {NackReason,
            responseClass,
            pid,
            {static_cast<std::uint8_t>(Faults.NackReason >> 8),
             static_cast<std::uint8_t>(Faults.NackReason)}};
  }
  if (pid == PidQueuedMessage && commandClass == GetCommand) return FromQueue(data);
  TMessage message = Respond(commandClass, pid, data);
  if (Faults.AckTimerTenths && message.ResponseType == Ack) {
    // Carried out now, answered later: the answer waits in the queue.
    fQueue.push_back(message);
    fNotReady = Faults.NotReadyRounds;
    return {AckTimer,
            responseClass,
            pid,
            {static_cast<std::uint8_t>(*Faults.AckTimerTenths >> 8),
             static_cast<std::uint8_t>(*Faults.AckTimerTenths)}};
  }
  if (Faults.OverflowRounds > 1 && commandClass == GetCommand && message.ResponseType == Ack) {
    // The same GET again fetches the next part; the last part is an ACK.
    if (fOverflowPid != pid) fOverflowRound = 0;
    fOverflowPid = pid;
    const std::size_t rounds = Faults.OverflowRounds;
    const std::size_t part = (message.Data.size() + rounds - 1) / rounds;
    const std::size_t from = std::min(message.Data.size(), fOverflowRound * part);
    const std::size_t to = std::min(message.Data.size(), from + part);
    message.Data =
        std::vector<std::uint8_t>(message.Data.begin() + static_cast<std::ptrdiff_t>(from),
                                  message.Data.begin() + static_cast<std::ptrdiff_t>(to));
    if (++fOverflowRound < rounds) {
      message.ResponseType = AckOverflow;
    } else {
      fOverflowPid.reset();
    }
  }
  return message;
}

TRdmResponder::TMessage TRdmResponder::Respond(std::uint8_t commandClass, std::uint16_t pid,
                                               std::span<const std::uint8_t> data) {
  const auto responseClass = static_cast<std::uint8_t>(commandClass + 1);
  const auto nack = [&](std::uint16_t reason) {
    return TMessage{NackReason,
                    responseClass,
                    pid,
                    {static_cast<std::uint8_t>(reason >> 8), static_cast<std::uint8_t>(reason)}};
  };
  const auto ack = [&](std::vector<std::uint8_t> answer) {
    return TMessage{Ack, responseClass, pid, std::move(answer)};
  };
  const bool get = commandClass == GetCommand;
  const unsigned start = Footprint == 0 ? 0xFFFF : StartAddress;

  switch (pid) {
    case PidDeviceInfo: {
      if (!get) return nack(UnsupportedCommandClass);
      if (!data.empty()) return nack(FormatError);
      std::vector<std::uint8_t> info;
      Put16(info, 0x0100);  // protocol version 1.0
      Put16(info, ModelId);
      Put16(info, 0x0101);  // product category: a fixture
      Put16(info, 0x0000);  // software version
      Put16(info, 0x0001);
      Put16(info, Footprint);
      info.push_back(Personality);
      info.push_back(PersonalityCount);
      Put16(info, start);
      Put16(info, 0);     // sub-devices
      info.push_back(0);  // sensors
      return ack(info);
    }
    case PidDeviceModelDescription:
    case PidManufacturerLabel:
      if (!get) return nack(UnsupportedCommandClass);
      if (!data.empty()) return nack(FormatError);
      return ack(Text(pid == PidManufacturerLabel ? ManufacturerLabel : ModelDescription));
    case PidDeviceLabel:
      if (get) return data.empty() ? ack(Text(DeviceLabel)) : nack(FormatError);
      if (data.size() > 32) return nack(FormatError);
      DeviceLabel.assign(data.begin(), data.end());
      return ack({});
    case PidDmxStartAddress: {
      if (get) {
        if (!data.empty()) return nack(FormatError);
        std::vector<std::uint8_t> answer;
        Put16(answer, start);
        return ack(answer);
      }
      if (data.size() != 2) return nack(FormatError);
      const unsigned wanted = Word(data, 0);
      // The footprint must fit below slot 512 from the new start.
      if (Footprint == 0 || wanted < 1 || wanted + Footprint - 1 > 512) return nack(DataOutOfRange);
      StartAddress = static_cast<std::uint16_t>(wanted);
      return ack({});
    }
    case PidIdentifyDevice:
      if (get) return data.empty() ? ack({static_cast<std::uint8_t>(Identify)}) : nack(FormatError);
      if (data.size() != 1) return nack(FormatError);
      if (data[0] > 1) return nack(DataOutOfRange);
      Identify = data[0] == 1;
      return ack({});
  }
  return nack(UnknownPid);
}

// GET QUEUED_MESSAGE: the oldest queued answer, or the last one again when asked for it; status
// messages (none) when there is none or it is not ready yet.
TRdmResponder::TMessage TRdmResponder::FromQueue(std::span<const std::uint8_t> data) {
  if (data.size() != 1) return {NackReason, GetCommand + 1, PidQueuedMessage, {0x00, FormatError}};
  const TMessage none{Ack, GetCommand + 1, PidStatusMessages, {}};
  if (data[0] == StatusGetLastMessage) return fLastQueued.value_or(none);
  if (fQueue.empty()) return none;
  if (fNotReady > 0) {
    --fNotReady;
    return none;
  }
  fLastQueued = fQueue.front();
  fQueue.pop_front();
  return *fLastQueued;
}

std::vector<std::uint8_t> TRdmResponder::Pack(const TMessage& message,
                                              std::span<const std::uint8_t> request) {
  std::vector<std::uint8_t> answer;
  // Room for all of it at once (GCC 12's optimiser otherwise warns of the insert below growing
  // the three bytes).
  answer.reserve(26 + message.Data.size());
  answer = {0xCC, 0x01, static_cast<std::uint8_t>(24 + message.Data.size())};
  // To the controller that asked, from this device.
  answer.insert(answer.end(), request.begin() + 9, request.begin() + 15);
  Put16(answer, Manufacturer);
  const std::uint32_t device = Device + (Faults.OtherUid ? 1 : 0);
  Put16(answer, device >> 16);
  Put16(answer, device & 0xFFFF);
  answer.push_back(static_cast<std::uint8_t>(request[15] + (Faults.WrongTransaction ? 1 : 0)));
  answer.push_back(message.ResponseType);
  // The message count: how many answers wait in the queue (while not ready, none shows).
  answer.push_back(fNotReady > 0 ? 0 : static_cast<std::uint8_t>(fQueue.size()));
  answer.push_back(request[18]);
  answer.push_back(request[19]);
  answer.push_back(message.CommandClass);
  Put16(answer, message.Pid);
  answer.push_back(static_cast<std::uint8_t>(message.Data.size()));
  answer.insert(answer.end(), message.Data.begin(), message.Data.end());
  Put16(answer, Sum(answer) + (Faults.BadChecksum ? 1 : 0));
  return answer;
}

std::vector<std::uint8_t> TRdmResponder::Deliver(std::vector<std::uint8_t> answer) {
  if (answer.empty()) return answer;
  ++fAnswers;
  if (Faults.LoseEveryNth != 0 && fAnswers % Faults.LoseEveryNth == 0) return {};
  return answer;
}

std::vector<std::uint8_t> TRdmLine::Send(std::span<const std::uint8_t> request) {
  std::vector<std::uint8_t> line;
  int answers = 0;
  for (TRdmResponder& device : Devices) {
    const std::vector<std::uint8_t> answer = device.Answer(request);
    if (answer.empty()) continue;
    ++answers;
    if (answer.size() > line.size()) line.resize(answer.size(), 0);
    for (std::size_t i = 0; i < answer.size(); ++i) line[i] |= answer[i];
  }
  // ORed answers can read as a valid answer of a UID that the OR made up: without their last
  // byte they never do.
  if (answers > 1) line.pop_back();
  return line;
}
