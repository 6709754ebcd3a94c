// The bouncing switch.

#include "kavrosim/bounce.h"

#include <algorithm>

namespace kavrosim {

std::vector<BounceChange> BounceEdge(bool closed, int64_t longestNs, std::mt19937* random) {
  std::vector<BounceChange> changes = {{0, closed}};
  if (longestNs <= 0) return changes;
  int64_t shortest = std::min(kShortestBounceNs, longestNs);
  int64_t length = std::uniform_int_distribution<int64_t>(shortest, longestNs)(*random);
  std::uniform_int_distribution<int64_t> gap(kMinGapNs, kMaxGapNs);
  // Back and forth in pairs, so that the contact settles where the edge goes.
  for (int64_t at = 0;;) {
    int64_t away = at + gap(*random);
    int64_t back = away + gap(*random);
    if (back >= length) break;
    changes.push_back({away, !closed});
    changes.push_back({back, closed});
    at = back;
  }
  return changes;
}

}  // namespace kavrosim
