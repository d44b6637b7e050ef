// SPDX-License-Identifier: MIT
// What building one E1.31 packet costs, against copying its 638 bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "acn_classes/sacn_sender.h"

namespace {

using TClock = std::chrono::steady_clock;

// Runs the operation in batches and keeps the fastest batch, in nanoseconds per operation.
template <class TOperation>
double BestNsPerOperation(TOperation operation) {
  constexpr int Batches = 30;
  constexpr int PerBatch = 20000;
  double best = 1e300;
  for (int batch = 0; batch < Batches; ++batch) {
    const auto start = TClock::now();
    for (int i = 0; i < PerBatch; ++i) operation();
    const std::chrono::duration<double, std::nano> elapsed = TClock::now() - start;
    best = std::min(best, elapsed.count() / PerBatch);
  }
  return best;
}

}  // namespace

int main() {
  TSACNSender sender;
  sender.SetBlockOfSlots(44, 1, 1);
  sender.SetBlockOfSlots(1, 2, 2);
  unsigned checksum = 0;  // keeps the work observable so the compiler cannot drop it

  const double build = BestNsPerOperation([&] {
    const TSACNBytes bytes = sender.Data();
    checksum += bytes[111] + bytes[126];
  });

  TSACNBytes source = sender.Data();
  TSACNBytes target{};
  const double copy = BestNsPerOperation([&] {
    source[111] = static_cast<std::uint8_t>(source[111] + 1);
    std::memcpy(target.data(), source.data(), target.size());
    asm volatile("" : : "r"(target.data()) : "memory");
    checksum += target[111];
  });

  std::printf("build one packet (Data):   %8.1f ns\n", build);
  std::printf("copy 638 bytes (memcpy):   %8.1f ns\n", copy);
  std::printf("build / copy:              %8.1f x\n", build / copy);
  std::printf("(checksum %u)\n", checksum);
  return 0;
}
