// SPDX-License-Identifier: MIT
// Fuzz target: whatever a DMX Pro widget sends, through the reader of its messages and the
// widget's RDM port, over a driver of the target's own that gives the port what the input says.
// Input: steps, each an op byte (its low two bits):
//   0 the logic sends a request: bits 2-3 pick a GET, a branch or the broadcast un-mute;
//   1 the widget sends [length][bytes], readable from then on;
//   2 the logic collects; with bit 7 set, the driver refuses the read (the widget unplugged);
//   3 [milliseconds] pass.
// Checked: the reader finds the same messages however the stream is cut, none over 600 bytes of
// data; the port writes whole messages only, of label 3 (asking the parameters), 7 or 11 (with
// the request sent); it gives at most one word for each request it took, never reads more than
// it may at once, and an answer's bytes are what one message can carry.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "usb/d2xx_access.h"
#include "usb/pro_widget_rdm.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// GET DMX_START_ADDRESS, DISC_UNIQUE_BRANCH of the whole range, DISC_UN_MUTE to all.
const TBytes Requests[] = {
    {0xCC, 0x01, 0x18, 0x4A, 0x41, 0x00, 0x00, 0x01, 0x02, 0x7F, 0xF0, 0x12, 0x34,
     0x56, 0x78, 0x41, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0xF0, 0x00, 0x05, 0x48},
    {0xCC, 0x01, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xF0, 0x12, 0x34,
     0x56, 0x78, 0x42, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x0C, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xC8},
    {0xCC, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xF0, 0x12, 0x34,
     0x56, 0x78, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x00, 0x09, 0x76},
};

// What the widget has sent and the port not read, and what the port wrote.
struct TWidgetSide {
  TBytes Queued;
  TBytes Written;
  bool Refuse = false;
};
TWidgetSide gSide;
int gHandle = 0;

FT_STATUS FT_API ListDevices(void*, void*, FT_DWORD) {
  return FT_OK;
}
FT_STATUS FT_API OpenEx(void*, FT_DWORD, FT_HANDLE* handle) {
  *handle = &gHandle;
  return FT_OK;
}
FT_STATUS FT_API BaudRate(FT_HANDLE, FT_ULONG) {
  return FT_OK;
}
FT_STATUS FT_API Line(FT_HANDLE, FT_UCHAR, FT_UCHAR, FT_UCHAR) {
  return FT_OK;
}
FT_STATUS FT_API Break(FT_HANDLE) {
  return FT_OK;
}
FT_STATUS FT_API Write(FT_HANDLE, void* buffer, FT_DWORD count, FT_DWORD* written) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  gSide.Written.insert(gSide.Written.end(), bytes, bytes + count);
  *written = count;
  return FT_OK;
}
FT_STATUS FT_API Close(FT_HANDLE) {
  return FT_OK;
}
FT_STATUS FT_API GetQueueStatus(FT_HANDLE, FT_DWORD* queued) {
  *queued = static_cast<FT_DWORD>(gSide.Queued.size());
  return gSide.Refuse ? FT_IO_ERROR : FT_OK;
}
FT_STATUS FT_API Read(FT_HANDLE, void* buffer, FT_DWORD count, FT_DWORD* returned) {
  Require(count <= gSide.Queued.size(), "a read asks no more than is queued, so never waits");
  Require(count <= TProWidgetRdmPort::MostRead, "a collect reads a bounded amount");
  std::copy_n(gSide.Queued.begin(), count, static_cast<std::uint8_t*>(buffer));
  gSide.Queued.erase(gSide.Queued.begin(), gSide.Queued.begin() + count);
  *returned = count;
  return FT_OK;
}

constexpr TD2XXDriver Driver{ListDevices, OpenEx, BaudRate, Line,           Break,
                             Break,       Write,  Close,    GetQueueStatus, Read};

// The messages the port wrote, read strictly: each whole, one after another.
void CheckWritten(const std::vector<TBytes>& sent) {
  const TBytes& written = gSide.Written;
  std::size_t at = 0;
  std::size_t requests = 0;
  while (at < written.size()) {
    Require(written.size() - at >= 5 && written[at] == 0x7E, "the port writes whole messages");
    const std::uint8_t label = written[at + 1];
    const std::size_t length = written[at + 2] | written[at + 3] << 8;
    Require(written.size() - at >= length + 5 && written[at + 4 + length] == 0xE7,
            "the port writes whole messages");
    const std::span<const std::uint8_t> data(written.data() + at + 4, length);
    if (label == 3) {
      Require(length == 2 && data[0] == 0 && data[1] == 0, "label 3 asks the parameters");
    } else {
      Require(label == 7 || label == 11, "the port writes labels 3, 7 and 11 only");
      Require(requests < sent.size(), "each request written was sent");
      // A request replaced while it waited is never written: later ones may follow it.
      while (requests < sent.size() &&
             !std::equal(data.begin(), data.end(), sent[requests].begin(), sent[requests].end())) {
        ++requests;
      }
      Require(requests < sent.size(), "the port writes the requests it took, in order");
      ++requests;
    }
    at += length + 5;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  using TClock = std::chrono::steady_clock;

  // The reader alone: the whole input at once, and cut after each of its first bytes.
  TProMessageReader whole;
  const std::vector<TProWidgetMessage> messages = whole.Take(input, TClock::time_point{});
  for (const TProWidgetMessage& message : messages) {
    Require(message.Data.size() <= 600, "a message carries at most 600 bytes");
  }
  Require(whole.Kept() <= 605, "the reader keeps at most one message");
  for (std::size_t cut = 1; cut < std::min<std::size_t>(size, 16); ++cut) {
    TProMessageReader reader;
    std::vector<TProWidgetMessage> found = reader.Take(input.first(cut), TClock::time_point{});
    for (auto& message : reader.Take(input.subspan(cut), TClock::time_point{})) {
      found.push_back(std::move(message));
    }
    Require(found == messages, "the same messages however the stream is cut");
  }

  // The port, played step by step.
  gSide = {};
  TClock::time_point now{};
  TD2XXAccess access;
  access.SetDriver(&Driver);
  access.Open("EN055555", FT_OPEN_BY_SERIAL_NUMBER, TD2XXAccess::TWireForm::Pro);
  TProWidgetRdmPort port(access, [&now] { return now; });
  std::vector<TBytes> sent;
  std::size_t taken = 0;
  std::size_t words = 0;
  const auto collect = [&] {
    for (const TRdmHeard& heard : port.Collect()) {
      ++words;
      Require(heard.Bytes.size() < 600, "an answer is what one message carries");
    }
    Require(words <= taken, "at most one word for each request taken");
  };
  for (std::size_t at = 0; at < size;) {
    const std::uint8_t op = data[at++];
    switch (op & 3) {
      case 0: {
        const TBytes& request = Requests[(op >> 2) % 3];
        sent.push_back(request);
        if (port.Send(request, (op >> 2) % 3 == 1, 0)) ++taken;
        break;
      }
      case 1: {
        if (at >= size) break;
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        ++at;
        gSide.Queued.insert(gSide.Queued.end(), data + at, data + at + length);
        at += length;
        break;
      }
      case 2:
        gSide.Refuse = (op & 0x80) != 0;
        collect();
        gSide.Refuse = false;
        break;
      case 3:
        if (at < size) now += std::chrono::milliseconds(data[at++]);
        break;
    }
  }
  now += std::chrono::seconds(1);
  collect();
  collect();
  CheckWritten(sent);
  return 0;
}
