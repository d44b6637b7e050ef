// SPDX-License-Identifier: MIT
// The message form of a framed ("pro") DMX widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint8_t ProStartOfMessage = 0x7E;
inline constexpr std::uint8_t ProEndOfMessage = 0xE7;
inline constexpr std::uint8_t ProLabelSendDMX = 6;      // the frame as the payload
inline constexpr std::uint8_t ProLabelEndOfStream = 5;  // no payload
// Both ways: the host asks for the widget's parameters (two bytes, 0 0), the widget answers with
// its firmware version (low byte first), break, mark after break and frame rate.
inline constexpr std::uint8_t ProLabelParameters = 3;
// The widget's RDM firmware: the host sends an RDM request (label 7) or a DISC_UNIQUE_BRANCH
// (label 11), from the 0xCC start code; the widget sends what it heard (label 5: a status byte,
// then the bytes), or that nothing answered (label 12, no payload).
inline constexpr std::uint8_t ProLabelRdmRequest = 7;
inline constexpr std::uint8_t ProLabelRdmBranch = 11;
inline constexpr std::uint8_t ProLabelReceived = 5;
inline constexpr std::uint8_t ProLabelRdmNoAnswer = 12;
// The bytes before the payload: the start byte, the label, the length low and high.
inline constexpr std::size_t ProHeaderSize = 4;
inline constexpr std::size_t ProMaxPayload = 600;

// One message: the start byte, the label, the payload's length low byte first, the payload and
// the end byte. A payload is at most 600 bytes long in this form; a frame is 513.
inline std::vector<std::uint8_t> ProMessage(std::uint8_t label,
                                            std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message{ProStartOfMessage, label,
                                    static_cast<std::uint8_t>(payload.size() & 0xFF),
                                    static_cast<std::uint8_t>(payload.size() >> 8)};
  message.insert(message.end(), payload.begin(), payload.end());
  message.push_back(ProEndOfMessage);
  return message;
}
