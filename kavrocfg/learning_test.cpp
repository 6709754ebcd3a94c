// Which positions the control map holds.

#include "kavrocfg/learning.h"

#include <gtest/gtest.h>

namespace {

TEST(IsPositionFree, AddressAndLineTogetherNameAPosition) {
  ControlMap map;
  // Every unassigned cell is (0, 0), yet address 0 is free on both lines.
  EXPECT_TRUE(IsPositionFree(map, 0, kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 0, kBusyLine));

  MapCell(&map, 2, ControlKind::kUp) = SwitchId{5, kPaperEndLine};
  MapCell(&map, 6, ControlKind::kExtra) = SwitchId{15, kBusyLine};
  EXPECT_FALSE(IsPositionFree(map, 5, kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 5, kBusyLine));
  EXPECT_TRUE(IsPositionFree(map, 4, kPaperEndLine));
  EXPECT_FALSE(IsPositionFree(map, 15, kBusyLine));  // the last cell of the map counts
  EXPECT_TRUE(IsPositionFree(map, 15, kPaperEndLine));
}

}  // namespace
