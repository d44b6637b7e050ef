// SPDX-License-Identifier: MIT
// The RDM port of the running Art-Net output: asks the nodes of the Port-Address for their
// tables of devices, carries one request at a time to the node that listed its device, and
// collects the tables and the answer as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "artnet/artnet_packets.h"
#include "main/seams.h"
#include "rdm/rdm_port.h"

// Where the running output finds the nodes of its Port-Address, as the main window knows it at
// the moment it is asked.
struct TArtNetRdmRoute {
  TPortAddress PortAddress = 0;
  // The address typed for the output: the one node asked, by unicast.
  std::optional<TIPv4Address> Destination;
  // The nodes whose replies to the polls list the Port-Address.
  std::vector<TIPv4Address> Takers;
  // The directed broadcast address of each network polled.
  std::vector<TIPv4Address> Broadcasts;
};

class TArtNetRdmPort final : public IRdmPort {
 public:
  // Tables are untrusted and may come in floods: the UIDs kept from them, of every node in all.
  static constexpr std::size_t UidLimit = 1024;
  // What is heard and not yet collected: this many things at most, the oldest dropped first.
  static constexpr std::size_t HeardLimit = 64;

  TArtNetRdmPort(IArtNetSocket& socket, std::function<TArtNetRdmRoute()> route)
      : fSocket(socket), fRoute(std::move(route)) {}

  // The output runs: the port takes requests. Stop forgets every table and all that was heard.
  void Start();
  void Stop();
  bool Running() const { return fRunning; }
  // A datagram of the Art-Net port from a host of a polled network; only ArtTodData and ArtRdm
  // are read.
  void Receive(TIPv4Address source, std::span<const std::uint8_t> datagram);
  // Forgets the tables of the nodes for which the test holds (their network is no longer
  // polled).
  void Forget(const std::function<bool(TIPv4Address)>& test);
  // The UIDs kept from the tables heard, of every node.
  std::size_t UidCount() const;

  // IRdmPort
  bool ListsDevices() const override { return true; }
  bool Send(std::span<const std::uint8_t> request, bool branch, std::uint32_t node) override;
  void AskForTables(bool discoverAgain) override;
  std::vector<TRdmHeard> Collect() override;

 private:
  // A node's table is per port: its address, bind index and port number.
  using TTableKey = std::tuple<TIPv4Address, std::uint8_t, std::uint8_t>;

  void ReceiveTable(TIPv4Address source, std::span<const std::uint8_t> datagram,
                    const TArtNetRdmRoute& route);
  void ReceiveAnswer(TIPv4Address source, std::span<const std::uint8_t> datagram,
                     const TArtNetRdmRoute& route);
  bool Listed(TIPv4Address node, TRdmUid uid) const;
  void Hear(TRdmHeard heard);
  void SendOrLetGo(TIPv4Address address, std::span<const std::uint8_t> datagram, bool broadcast);

  IArtNetSocket& fSocket;
  std::function<TArtNetRdmRoute()> fRoute;
  bool fRunning = false;
  std::map<TTableKey, std::vector<TRdmUid>> fTables;
  std::size_t fUids = 0;
  std::vector<TRdmHeard> fHeard;
  // Where the last request went: only that node's ArtRdm is an answer.
  std::optional<TIPv4Address> fAsked;
};
