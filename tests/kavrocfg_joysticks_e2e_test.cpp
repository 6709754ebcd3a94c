// kavrocfg --joysticks N end to end: the dialogue ends after joystick N and the
// file, still 190 bytes, leaves every position of the others unassigned.

#include <gtest/gtest.h>

#include "tests/kavrocfg_run.h"

namespace {

using FewerJoysticks = KavrocfgRun;

TEST_F(FewerJoysticks, TwoJoysticksEndTheDialogueAndLeaveTheRestUnassigned) {
  Start({}, {}, {"--joysticks", "2"});
  // The worked example's first two joysticks: addresses 0 to 9 on the paper-end
  // line, no extra buttons. The name prompt follows joystick 2's extra at once.
  RunDialogue(ExampleControlMap(), 2);
  SendKeys(&session, "two\r");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(RowText(&session, 3), "TWO.CFG written successfully");
  std::string bytes = FileBytes(configDir + "/TWO.cfg");
  EXPECT_EQ(bytes.size(), 190u);
  EXPECT_EQ(bytes,
            "0  1 l 2 *\r\n1  1 r 2 *\r\n2  1 u 2 *\r\n3  1 d 2 *\r\n4  1 f 2 *\r\n"
            "5  2 l 2 *\r\n6  2 r 2 *\r\n7  2 u 2 *\r\n8  2 d 2 *\r\n9  2 f 2 *\r\n"
            "10 1 * 2 *\r\n11 1 * 2 *\r\n12 1 * 2 *\r\n13 1 * 2 *\r\n14 1 * 2 *\r\n"
            "15 1 * 2 *");
}

// One joystick: its five controls and an extra learned on the busy line, where
// nothing else can take its place.
TEST_F(FewerJoysticks, OneJoystickWithItsExtra) {
  Start({}, {}, {"--joysticks=1"});
  ControlMap wiring = ExampleControlMap();
  MapCell(&wiring, 1, ControlKind::kExtra) = SwitchId{7, kBusyLine};
  RunDialogue(wiring, 1);
  SendKeys(&session, "one\r");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(FileBytes(configDir + "/ONE.cfg"),
            "0  1 l 2 *\r\n1  1 r 2 *\r\n2  1 u 2 *\r\n3  1 d 2 *\r\n4  1 f 2 *\r\n"
            "5  1 * 2 *\r\n6  1 * 2 *\r\n7  1 * 1 *\r\n8  1 * 2 *\r\n9  1 * 2 *\r\n"
            "10 1 * 2 *\r\n11 1 * 2 *\r\n12 1 * 2 *\r\n13 1 * 2 *\r\n14 1 * 2 *\r\n"
            "15 1 * 2 *");
}

}  // namespace
