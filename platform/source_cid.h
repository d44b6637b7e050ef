// SPDX-License-Identifier: MIT
// The E1.31 source identifier (CID) of the program on this machine.
#pragma once

#include <QByteArray>
#include <optional>

#include "acn_classes/sacn_sender.h"
#include "platform/instance_lock.h"

// A name-based UUID (version 5) of the machine's unique id in Kelvane's own namespace: the same
// on every run on one machine, with nothing stored, and the id itself never sent. Each Kelvane
// running at once on the machine has its own: the first (instance 0) the machine's, the others
// one of the machine's id and their instance number, and one numbered in a user's own place one
// of the machine's id, the user and the number. Without a machine id (an empty one), or without
// an instance number, a random UUID (version 4), new for each call.
TCIDBytes SourceCID(const QByteArray& machineId, std::optional<TInstance> instance = TInstance{});

// SourceCID of the id that the system keeps for this machine.
TCIDBytes MachineSourceCID(std::optional<TInstance> instance = TInstance{});
