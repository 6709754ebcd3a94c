// kavrocfg --hands-free end to end: controls learned by closing and opening
// switches on the simulated interface alone, a key struck only where the usual
// attempt is wanted, tones read back from the log.

#include <gtest/gtest.h>

#include <cerrno>

#include "configformat/configformat.h"
#include "tests/kavrocfg_run.h"

namespace {

struct HandsFree : KavrocfgRun {
  void SetUp() override {
    KavrocfgRun::SetUp();
    handsFree = true;
  }

  // Answers the name prompt with |name|, which must end the program with status 0
  // and write |bytes|.
  void SaveAs(const std::string& name, const std::string& bytes) {
    SendKeys(&session, name + "\r");
    ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
    EXPECT_EQ(session.status, 0);
    EXPECT_EQ(FileBytes(configDir + "/" + name + ".cfg"), bytes);
  }

  // The learning screen still asks for |kind| of joystick 1, the row below it empty.
  void StillAsks(configformat::ControlKind kind) {
    int row = 4 + configformat::ControlIndex(kind);
    EXPECT_EQ(RowText(&session, row), std::string("     ") + configformat::ControlWord(kind))
        << ScreenText(&session);
    EXPECT_EQ(RowText(&session, row + 1), "") << ScreenText(&session);
  }
};

constexpr portio::SwitchId kLeftOne{0, portio::kPaperEndLine};
constexpr portio::SwitchId kRightOne{1, portio::kPaperEndLine};
constexpr portio::SwitchId kUpOne{2, portio::kPaperEndLine};

// Every switch closed and opened in turn; a key only for the extra buttons the
// joysticks do not have.
TEST_F(HandsFree, WholeDialogueByClosingSwitchesWritesTheDocumentedExample) {
  Start();
  RunDialogue(configformat::ExampleControlMap());
  SaveAs("JOY1", kWorkedExampleFile);
}

TEST_F(HandsFree, CombinesWithFewerJoysticks) {
  Start({}, {}, {"--joysticks", "1"});
  configformat::ControlMap wiring = configformat::ExampleControlMap();
  configformat::MapCell(&wiring, 1, configformat::ControlKind::kExtra) =
      portio::SwitchId{7, portio::kBusyLine};
  RunDialogue(wiring, 1);
  SaveAs("ONE", configformat::FormatConfiguration(expected));
}

TEST_F(HandsFree, OnePressOneControlAndOneAnswer) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  // Held long after it was learned: not learned again, nor answered as taken.
  EXPECT_EQ(Attempt({kLeftOne}, 1, "", 600), kLearnedTones);
  configformat::MapCell(&expected, 1, configformat::ControlKind::kLeft) = kLeftOne;
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  StillAsks(configformat::ControlKind::kRight);

  // A taken position held: one high tone, and again only once it was let go and
  // closed again.
  EXPECT_EQ(Attempt({kLeftOne}, 1, "", 600), kTakenTones);
  EXPECT_EQ(Attempt({kLeftOne}, 1, "", 300), kTakenTones);
  StillAsks(configformat::ControlKind::kRight);

  // Two closed, a diagonal or a stick pushed with fire held: nothing learned,
  // nothing sounded, nothing new on the screen.
  std::string screen = ScreenText(&session);
  EXPECT_EQ(Attempt({kRightOne, kUpOne}, 0, "", 600), "");
  EXPECT_EQ(Attempt({kLeftOne, kRightOne}, 0, "", 600), "");
  EXPECT_EQ(ScreenText(&session), screen);

  Learn(1, configformat::ControlKind::kRight, kRightOne);
  ASSERT_TRUE(WaitForRow(&session, 6, "     up"));
  StillAsks(configformat::ControlKind::kUp);
}

// A switch that bounces, each state seen by kavrocfg, before it settles: learned
// once; bouncing again as it is let go, now taken, sounds nothing. (The tones are
// counted over the whole, so that a bounce drawn out by a busy machine past the
// settle time, and learned then, still passes.)
TEST_F(HandsFree, BouncingSwitchIsLearnedOnce) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  AwaitSweep();
  auto bounce = [this] {
    for (int i = 0; i < 3; ++i) {
      Hold({kLeftOne});
      AwaitSweep();
      Hold({});
      AwaitSweep();
    }
  };
  bounce();
  Hold({kLeftOne});
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  Pump(&session, 400);
  Hold({});
  AwaitSweep();
  bounce();
  Pump(&session, 400);
  std::vector<LoggedTone> tones;
  std::string error;
  ASSERT_TRUE(ReadToneLog(toneLog, &tones, &error)) << error;
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0], (LoggedTone{440, 50}));
  StillAsks(configformat::ControlKind::kRight);
}

TEST_F(HandsFree, AKeyStillMakesTheUsualAttempt) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  // Two closed, which the watch never takes: the key's scan finds the lower.
  EXPECT_EQ(Attempt({{9, portio::kPaperEndLine}, {2, portio::kBusyLine}}, 1, "k", 400),
            kLearnedTones);
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  // Nothing closed: the three tones, and the same control asked again.
  EXPECT_EQ(Attempt({}, 3, "k"), kNothingTones);
  StillAsks(configformat::ControlKind::kRight);
  // A key struck while the switch has not yet settled: learned at once, and the
  // switch held on makes no attempt of its own.
  EXPECT_EQ(Attempt({kRightOne}, 1, "k", 400), kLearnedTones);
  ASSERT_TRUE(WaitForRow(&session, 6, "     up"));
  StillAsks(configformat::ControlKind::kUp);
  // Ctrl-C while the matrix is watched ends the program as ever.
  SendKeys(&session, "\x03");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 255);
  EXPECT_NE(ScreenText(&session).find("^C"), std::string::npos) << ScreenText(&session);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{});
}

// The port failing while nothing but the watch touches it: the program ends with
// the port's message, and no tone.
TEST_F(HandsFree, PortThatGoesAwayWhileWatchedEndsTheProgram) {
  std::string error;
  ASSERT_TRUE(UseRigShim(&rig, &error)) << error;
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  FailPortSoon(ENODEV);
  ExpectEndedByPortFault(ENODEV);
}

}  // namespace
