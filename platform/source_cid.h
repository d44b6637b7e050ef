// SPDX-License-Identifier: MIT
// The E1.31 source identifier (CID) of the program on this machine.
#pragma once

#include <QByteArray>

#include "acn_classes/sacn_sender.h"

// A name-based UUID (version 5) of the machine's unique id in Kelvane's own namespace: the same
// on every run on one machine, with nothing stored, and the id itself never sent. Without a
// machine id (an empty one), a random UUID (version 4), new for each call.
TCIDBytes SourceCID(const QByteArray& machineId);

// SourceCID of the id that the system keeps for this machine.
TCIDBytes MachineSourceCID();
