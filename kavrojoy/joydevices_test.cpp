// The joysticks' identities: every joystick of every printer port a name and a
// product of its own, and port 1's as they have always been.

#include "kavrojoy/joydevices.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kavrojoy {

namespace {

TEST(JoyIdentity, EveryJoystickOfEveryPortIsItsOwnAndPortOneIsUnchanged) {
  std::set<std::string> names;
  std::set<uint16_t> products;
  for (uint8_t port = 1; port <= 3; ++port) {
    for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
      SCOPED_TRACE(testing::Message() << "port " << int{port} << ", joystick " << joystick);
      names.insert(JoyName(port, joystick));
      products.insert(JoyProduct(port, joystick));
      EXPECT_NE(JoyProduct(port, joystick), 0);
    }
  }
  EXPECT_EQ(names.size(), 18u);
  EXPECT_EQ(products.size(), 18u);
  // What games, profiles and users already know port 1's joysticks by.
  EXPECT_EQ(JoyName(1, 1), "kavro joystick 1");
  EXPECT_EQ(JoyName(1, 6), "kavro joystick 6");
  EXPECT_EQ(JoyProduct(1, 1), 0x0001);
  EXPECT_EQ(JoyProduct(1, 6), 0x0006);
  EXPECT_EQ(JoyName(2, 1), "kavro port 2 joystick 1");
  EXPECT_EQ(JoyProduct(2, 1), 0x0007);
  EXPECT_EQ(JoyName(3, 6), "kavro port 3 joystick 6");
  EXPECT_EQ(JoyProduct(3, 6), 0x0012);
}

}  // namespace

}  // namespace kavrojoy
