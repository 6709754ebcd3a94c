// A switch that bounces as real contacts do: on every press and release, a burst of
// changes a fraction of a millisecond apart before the contact settles. kavrobounce
// plays it on the simulated interface, for tests and for trying a debounce.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kavrosim {

// The bounce of one press or release: the contact changes every kMinGapNs to kMaxGapNs
// for a time drawn from 1 ms to |longestNs|; 0 makes clean edges.
constexpr int64_t kMinGapNs = 300'000;
constexpr int64_t kMaxGapNs = 1'000'000;
constexpr int64_t kShortestBounceNs = 1'000'000;

// One change of the switch: when, from the start of its edge, and what it becomes.
struct BounceChange {
  int64_t atNs = 0;
  bool closed = false;
};

// The changes of one edge to |closed|: the first at 0 and the last, like the first,
// to |closed|; between them the contact goes back and forth, each change within
// kMinGapNs to kMaxGapNs of the one before, all before the bounce's drawn length
// (at most |longestNs|, at least kShortestBounceNs when |longestNs| is longer). A
// |longestNs| of 0 gives the one change. Drawn from |random|.
std::vector<BounceChange> BounceEdge(bool closed, int64_t longestNs, std::mt19937* random);

}  // namespace kavrosim
