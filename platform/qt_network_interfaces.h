// SPDX-License-Identifier: MIT
// The system's network interfaces through Qt: the IPv4 ones that are up and can send multicast.
#pragma once

#include "main/seams.h"

class TQtNetworkInterfaces final : public INetworkInterfaces {
 public:
  std::vector<TNetworkInterface> List() const override;
};
