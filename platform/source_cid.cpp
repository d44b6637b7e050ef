// SPDX-License-Identifier: MIT
// The E1.31 source identifier from the machine's unique id.
#include "platform/source_cid.h"

#include <QSysInfo>
#include <QUuid>
#include <algorithm>

namespace {

// Kelvane's namespace for its name-based identifiers. Never change it: every source id that
// receivers have seen follows from it.
const QUuid KelvaneNamespace(QStringLiteral("{8ed58a4d-93e1-44c7-a03a-1b9680b55725}"));

}  // namespace

TCIDBytes SourceCID(const QByteArray& machineId, std::optional<TInstance> instance) {
  QUuid uuid;
  if (machineId.isEmpty() || !instance) {
    uuid = QUuid::createUuid();
  } else if (instance->User) {
    // Never the name of a number in the shared place, nor of another user's.
    uuid = QUuid::createUuidV5(KelvaneNamespace, machineId + "#user" +
                                                     QByteArray::number(*instance->User) + '#' +
                                                     QByteArray::number(instance->Number));
  } else if (instance->Number == 0) {
    uuid = QUuid::createUuidV5(KelvaneNamespace, machineId);
  } else {
    uuid = QUuid::createUuidV5(KelvaneNamespace,
                               machineId + '#' + QByteArray::number(instance->Number));
  }
  const QByteArray bytes = uuid.toRfc4122();
  TCIDBytes cid{};
  std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), cid.size()), cid.begin());
  return cid;
}

TCIDBytes MachineSourceCID(std::optional<TInstance> instance) {
  return SourceCID(QSysInfo::machineUniqueId(), instance);
}
