// The joysticks' place in udev's list: input numbers as the kernel gives them,
// across powers of ten, at a start and at a reload that adds joysticks beside
// devices that stay.

#include "kavrojoy/numbering.h"

#include <gtest/gtest.h>

namespace kavrojoy {

namespace {

struct Numbering {
  const char* what;
  long numbers[configformat::kJoysticks];  // the devices there, -1 where none
  uint8_t batch;                           // the joysticks to be numbered
  long from;                               // the kernel's next number
  long first;                              // where the batch is to begin; -1 nowhere
};

TEST(Numbering, TheBatchBeginsWhereEveryJoystickIsListedInItsPlace) {
  const Numbering cases[] = {
      {"six at a start, no power of ten near", {-1, -1, -1, -1, -1, -1}, 0x3f, 20, 20},
      {"six at a start across 100", {-1, -1, -1, -1, -1, -1}, 0x3f, 97, 100},
      {"six at a start across 10", {-1, -1, -1, -1, -1, -1}, 0x3f, 7, 10},
      {"2 to 6 after joystick 1 at input9", {9, -1, -1, -1, -1, -1}, 0x3e, 10, 90},
      {"4 to 6 after 1 to 3 at input97 to 99", {97, 98, 99, -1, -1, -1}, 0x38, 100, 990},
      {"1 to 3 before 4 to 6 at input7 to 9", {-1, -1, -1, 7, 8, 9}, 0x07, 10, 10},
      {"2 between 1 at input10 and 3 at input11", {10, -1, 11, -1, -1, -1}, 0x02, 12, 100},
      {"2 added after 1 and 3 of one width", {20, -1, 21, -1, -1, -1}, 0x02, 22, 200},
      {"nothing fits between input9 and input90", {9, -1, 90, -1, -1, -1}, 0x02, 91, -1},
      {"those there out of order already", {9, 10, -1, -1, -1, -1}, 0x04, 11, -1},
  };
  for (const Numbering& c : cases) {
    SCOPED_TRACE(c.what);
    long first = OrderedNumbering(c.numbers, c.batch, c.from);
    EXPECT_EQ(first, c.first);
    if (first < 0) continue;
    long numbers[configformat::kJoysticks];
    long next = first;
    for (int j = 0; j < configformat::kJoysticks; ++j) {
      numbers[j] = (c.batch & (1u << j)) != 0 ? next++ : c.numbers[j];
    }
    EXPECT_TRUE(ListedInOrder(numbers));
    // Any earlier beginning would list some joystick out of its place.
    if (first > c.from) {
      next = first - 1;
      for (int j = 0; j < configformat::kJoysticks; ++j) {
        numbers[j] = (c.batch & (1u << j)) != 0 ? next++ : c.numbers[j];
      }
      EXPECT_FALSE(ListedInOrder(numbers));
    }
  }
}

TEST(Numbering, OnlyAPathThatEndsInAnInputNumberHasOne) {
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input12"), 12);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input0"), 0);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input"), -1);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input12/event3"), -1);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input-3"), -1);
  EXPECT_EQ(InputNumber("input12"), -1);
  EXPECT_EQ(InputNumber(nullptr), -1);
}

}  // namespace

}  // namespace kavrojoy
