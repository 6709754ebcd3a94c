// kavrocfg's learning dialogue end to end: switches held on the simulated interface,
// keys struck on the terminal, tones read back from the log.

#include <gtest/gtest.h>

#include <cerrno>

#include "configformat/configformat.h"
#include "kavrocfg/learning.h"
#include "tests/kavrocfg_run.h"

namespace {

using Learning = KavrocfgRun;

// Answers the name prompt with |name|; the program must then end with status 0.
void SaveAs(KavrocfgRun* run, const std::string& name) {
  SendKeys(&run->session, name + "\r");
  ASSERT_TRUE(WaitExit(&run->session)) << ScreenText(&run->session);
  EXPECT_EQ(run->session.status, 0);
}

TEST_F(Learning, WholeDialogueForSixJoysticksWritesTheDocumentedExample) {
  Start();
  RunDialogue(configformat::ExampleControlMap());
  SaveAs(this, "joy1");
  EXPECT_TRUE(ScreenText(&session).find("JOY1.CFG written successfully") != std::string::npos)
      << ScreenText(&session);
  EXPECT_EQ(FileBytes(configDir + "/JOY1.cfg"), std::string(kWorkedExampleFile));
  // The last scan found nothing, so it ran through address 15.
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->data), 0x1F);
}

// Extras learned on two joysticks use up the counter for the rest of the dialogue,
// wherever they are: no later screen shows the extra row.
class ExtrasOn : public KavrocfgRun, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ExtrasOn, LaterScreensHaveNoExtraRow) {
  configformat::ControlMap wiring = configformat::ExampleControlMap();
  configformat::MapCell(&wiring, 3, configformat::ControlKind::kExtra) = portio::SwitchId{};
  auto [first, second] = GetParam();
  configformat::MapCell(&wiring, first, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kPaperEndLine};
  configformat::MapCell(&wiring, second, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kBusyLine};
  Start();
  RunDialogue(wiring);
  SaveAs(this, "extras");
  EXPECT_EQ(FileBytes(configDir + "/EXTRAS.cfg"), configformat::FormatConfiguration(expected));
}

INSTANTIATE_TEST_SUITE_P(Joysticks, ExtrasOn, testing::Values(std::pair{1, 2}, std::pair{4, 6}));

TEST_F(Learning, RefusedAttemptsAskTheSameControlAgain) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  // Nothing pressed on a direction: asked again, nothing written.
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  Learn(1, configformat::ControlKind::kLeft, portio::SwitchId{3, portio::kPaperEndLine});

  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  EXPECT_EQ(Attempt({{3, portio::kPaperEndLine}}, 1), kTakenTones);  // an earlier control's
  // Both lines closed at one address: the busy line is the one found.
  EXPECT_EQ(Attempt({{5, portio::kPaperEndLine}, {5, portio::kBusyLine}}, 1), kLearnedTones);
  configformat::MapCell(&expected, 1, configformat::ControlKind::kRight) =
      portio::SwitchId{5, portio::kBusyLine};
  Learn(1, configformat::ControlKind::kUp,
        portio::SwitchId{5, portio::kPaperEndLine});  // the same address, the other line

  // Switches at two addresses: the lower is found, and refused when taken even
  // though the higher one is free.
  EXPECT_EQ(Attempt({{2, portio::kBusyLine}, {9, portio::kPaperEndLine}}, 1), kLearnedTones);
  configformat::MapCell(&expected, 1, configformat::ControlKind::kDown) =
      portio::SwitchId{2, portio::kBusyLine};
  EXPECT_EQ(Attempt({{2, portio::kBusyLine}, {10, portio::kPaperEndLine}}, 1), kTakenTones);
  Learn(1, configformat::ControlKind::kFire, portio::SwitchId{10, portio::kPaperEndLine});
  Learn(1, configformat::ControlKind::kExtra, portio::SwitchId{11, portio::kBusyLine});

  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #2"));
  EXPECT_EQ(Attempt({{11, portio::kBusyLine}}, 1), kTakenTones);     // an extra's
  EXPECT_EQ(Attempt({{3, portio::kPaperEndLine}}, 1), kTakenTones);  // another joystick's
  EXPECT_EQ(RowText(&session, 4), "     left");
  EXPECT_EQ(RowText(&session, 5), "");
  // Unassigned cells are (0, 0) but hold no position.
  Learn(2, configformat::ControlKind::kLeft, portio::SwitchId{0, portio::kPaperEndLine});
  Learn(2, configformat::ControlKind::kRight, portio::SwitchId{0, portio::kBusyLine});
  Learn(2, configformat::ControlKind::kUp, portio::SwitchId{1, portio::kPaperEndLine});
  Learn(2, configformat::ControlKind::kDown, portio::SwitchId{1, portio::kBusyLine});
  Learn(2, configformat::ControlKind::kFire, portio::SwitchId{4, portio::kPaperEndLine});
  // Nothing pressed on an extra: given up, and offered again on the next screen.
  ASSERT_TRUE(WaitForRow(&session, 9, "     extra"));
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #3"));

  // The rest on free positions, to see the whole map in the file.
  std::vector<portio::SwitchId> free;
  for (uint8_t address = 0; address < portio::kSwitchAddresses; ++address) {
    for (portio::SenseLine line : {portio::kPaperEndLine, portio::kBusyLine}) {
      if (kavrocfg::IsPositionFree(expected, address, line))
        free.push_back(portio::SwitchId{address, line});
    }
  }
  size_t next = 0;
  for (int joystick = 3; joystick <= configformat::kJoysticks; ++joystick) {
    ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #" + std::to_string(joystick)));
    for (configformat::ControlKind kind : configformat::kAllControls) {
      if (kind != configformat::ControlKind::kExtra) Learn(joystick, kind, free[next++]);
    }
    ASSERT_TRUE(WaitForRow(&session, 9, "     extra"));
    EXPECT_EQ(Attempt({}, 3), kNothingTones);
  }
  ASSERT_TRUE(WaitForRow(&session, 1, "Name of config file:"));
  SaveAs(this, "refused");
  EXPECT_EQ(FileBytes(configDir + "/REFUSED.cfg"), configformat::FormatConfiguration(expected));
}

TEST_F(Learning, KeysTypedAheadAreEachAnAttempt) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  // A cursor key is two key bytes: the first attempt learns left, the second finds
  // the same switch, now taken, for right.
  EXPECT_EQ(Attempt({{7, portio::kPaperEndLine}}, 2, "\x1b[A"), "440 880");
  configformat::MapCell(&expected, 1, configformat::ControlKind::kLeft) =
      portio::SwitchId{7, portio::kPaperEndLine};
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  int col, row;
  CursorPosition(&session, &col, &row);
  EXPECT_EQ(row, 6);
  // Two keys at once: the second, struck during the first one's tones, is kept.
  EXPECT_EQ(Attempt({}, 6, "ab"), "880 440 880 880 440 880");
  Learn(1, configformat::ControlKind::kRight, portio::SwitchId{7, portio::kBusyLine});
  ASSERT_TRUE(WaitForRow(&session, 6, "     up"));
}

TEST_F(Learning, PortThatGoesAwayEndsTheProgramWithItsMessage) {
  std::string error;
  ASSERT_TRUE(UseRigShim(&rig, &error)) << error;
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  FailPortSoon(ENODEV);
  SendKeys(&session, "k");
  ExpectEndedByPortFault(ENODEV);
}

TEST_F(Learning, UnknownSpeakerIsSaidAndEnds) {
  Start({"KAVROTONE=trumpet"});
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_NE(session.status, 0);
  EXPECT_NE(ScreenText(&session).find("KAVROTONE"), std::string::npos) << ScreenText(&session);
  EXPECT_EQ(ScreenText(&session).find("Joystick"), std::string::npos);
}

}  // namespace
