// Where the tests that send multicast may run.
#include "tests/support/multicast_receiver.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

bool InsidePrivateNetworkNamespace() {
  const char* inside = std::getenv("KELVANE_NETNS_INSIDE");
  // Only the exact value "1" counts. A set but different value reads as outside.
  if (inside == nullptr || std::strcmp(inside, "1") != 0) return false;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    fields >> interface >> destination;
    // The second column is the destination in hex. All zeros marks a default route, which makes
    // the namespace unfit.
    if (destination == "00000000") return false;
  }
  return true;
}
