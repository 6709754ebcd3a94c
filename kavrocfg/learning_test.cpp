// Which positions the control map holds.

#include "kavrocfg/learning.h"

#include <gtest/gtest.h>

namespace kavrocfg {

namespace {

TEST(IsPositionFree, AddressAndLineTogetherNameAPosition) {
  configformat::ControlMap map;
  // Every unassigned cell is (0, 0), yet address 0 is free on both lines.
  EXPECT_TRUE(IsPositionFree(map, 0, portio::kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 0, portio::kBusyLine));

  configformat::MapCell(&map, 2, configformat::ControlKind::kUp) =
      portio::SwitchId{5, portio::kPaperEndLine};
  configformat::MapCell(&map, 6, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kBusyLine};
  EXPECT_FALSE(IsPositionFree(map, 5, portio::kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 5, portio::kBusyLine));
  EXPECT_TRUE(IsPositionFree(map, 4, portio::kPaperEndLine));
  EXPECT_FALSE(IsPositionFree(map, 15, portio::kBusyLine));  // the last cell of the map counts
  EXPECT_TRUE(IsPositionFree(map, 15, portio::kPaperEndLine));
}

}  // namespace

}  // namespace kavrocfg
