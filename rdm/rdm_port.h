// SPDX-License-Identifier: MIT
// Where the RDM logic's requests go and what it hears back: the open DMX Pro widget, or the
// Art-Net nodes of the chosen Port-Address. One request is out at a time; what the port hears is
// collected on the window's thread, never waited for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rdm/rdm_packets.h"

// One thing the port heard.
struct TRdmHeard {
  enum class TKind {
    // Bytes that came back after the last request: an answer from its 0xCC start code, or after
    // a DISC_UNIQUE_BRANCH the raw bytes of the discovery answer (or of a collision).
    Answer,
    // The port's own word that nothing answered the last request (the widget's label 12).
    NoAnswer,
    // A node's table of the devices behind it (Art-Net's ArtTodData), or a part of it.
    Table,
  };
  TKind Kind = TKind::Answer;
  std::vector<std::uint8_t> Bytes;
  // Over Art-Net: the node it came from (IPv4, host order); 0 for the widget.
  std::uint32_t Node = 0;
  // Table: the UIDs it lists.
  std::vector<TRdmUid> Uids;
};

class IRdmPort {
 public:
  virtual ~IRdmPort() = default;
  // True for a port whose nodes find their devices themselves and list them (Art-Net); false
  // for one that the logic discovers through, with DISC_UNIQUE_BRANCH (the widget).
  virtual bool ListsDevices() const = 0;
  // Sends one request, its bytes from the 0xCC start code through the checksum: a branch as the
  // widget's discovery request, anything else as an RDM request; over Art-Net to the node (an
  // address that one of the node's tables came from). False when it could not go out.
  virtual bool Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t node) = 0;
  // Over Art-Net: asks each node of the Port-Address for its table, after a discovery of its own
  // when `discoverAgain`. The widget: nothing.
  virtual void AskForTables(bool discoverAgain) = 0;
  // What the port has heard since the last call, in order; never waits.
  virtual std::vector<TRdmHeard> Collect() = 0;
};
