// The bouncing switch: every edge settles where it goes, its changes as far apart
// and as long as real contacts bounce, and clean when asked.

#include "kavrosim/bounce.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavrosim {

namespace {

TEST(BounceEdge, BurstsOfChangesThatSettleWhereTheEdgeGoes) {
  std::mt19937 random(7);
  int bounced = 0;
  int64_t longestSeen = 0;
  for (int edge = 0; edge < 2000; ++edge) {
    bool closed = edge % 2 == 0;
    std::vector<BounceChange> changes = BounceEdge(closed, 5'000'000, &random);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().atNs, 0);
    EXPECT_EQ(changes.front().closed, closed);
    EXPECT_EQ(changes.back().closed, closed) << "edge " << edge;
    for (size_t i = 1; i < changes.size(); ++i) {
      EXPECT_NE(changes[i].closed, changes[i - 1].closed) << "edge " << edge;
      int64_t gap = changes[i].atNs - changes[i - 1].atNs;
      EXPECT_GE(gap, kMinGapNs) << "edge " << edge;
      EXPECT_LE(gap, kMaxGapNs) << "edge " << edge;
    }
    EXPECT_LT(changes.back().atNs, 5'000'000) << "edge " << edge;
    bounced += changes.size() > 1;
    longestSeen = std::max(longestSeen, changes.back().atNs);
  }
  // Nearly every edge bounces, some for most of the 5 ms.
  EXPECT_GT(bounced, 1800);
  EXPECT_GT(longestSeen, 4'000'000);
}

TEST(BounceEdge, ShortBouncesAndCleanEdges) {
  std::mt19937 random(1);
  for (int edge = 0; edge < 200; ++edge) {
    std::vector<BounceChange> changes = BounceEdge(true, 1'000'000, &random);
    EXPECT_LT(changes.back().atNs, 1'000'000);
    EXPECT_LE(changes.size(), 3u);  // one pair at most fits in a millisecond
    EXPECT_EQ(BounceEdge(false, 0, &random).size(), 1u);
  }
}

}  // namespace

}  // namespace kavrosim
