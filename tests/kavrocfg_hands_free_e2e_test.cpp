// kavrocfg --hands-free end to end: controls learned by closing and opening
// switches on the simulated interface alone, a key struck only where the usual
// attempt is wanted, tones read back from the log.

#include <gtest/gtest.h>

#include <cerrno>

#include "configformat/configformat.h"
#include "tests/harness/screen_expect.h"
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

  // The words say to let go first, naming the switch at |closed|, and |kind| stays
  // asked while the switch is held on; then every switch is let go.
  void ToldToLetGoFirst(configformat::ControlKind kind, const std::string& closed) {
    EXPECT_TRUE(WaitForRow(&session, 2, "Let go first: " + closed + " is closed."))
        << ScreenText(&session);
    Pump(&session, 300);
    StillAsks(kind);
    Hold({});
    AwaitSweep();
  }

  // Waits until row |row| reads exactly |text|; false after |ms|.
  bool WaitForRowExactly(int row, const std::string& text, int ms = 3000) {
    for (int waited = 0; waited < ms && RowText(&session, row) != text; waited += 10) {
      Pump(&session, 10);
    }
    return RowText(&session, row) == text;
  }

  // The port's idle status set to |idle| while left is asked: see the tests below.
  void NoInterfaceIsTold(uint8_t idle, const std::string& lines) {
    Start();
    ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
    uint8_t answering = portio::SimLoad(SimPort(&sim, 1)->idleStatus);
    portio::SimStore(SimPort(&sim, 1)->idleStatus, idle);
    EXPECT_TRUE(WaitForRowExactly(
        2, "No interface answers (" + lines + " everywhere): plugged in? powered? this port?"))
        << ScreenText(&session);
    EXPECT_EQ(Attempt({}, 0, "k", 300), "");
    EXPECT_EQ(RowText(&session, 2),
              "No interface answers (" + lines + " everywhere): nothing tried.");
    StillAsks(configformat::ControlKind::kLeft);
    portio::SimStore(SimPort(&sim, 1)->idleStatus, answering);
    EXPECT_TRUE(WaitForRowExactly(2, "The interface answers again.")) << ScreenText(&session);
    Learn(1, configformat::ControlKind::kLeft, portio::SwitchId{0, portio::kPaperEndLine});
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
  // closed again; the words name the control that holds it.
  EXPECT_EQ(Attempt({kLeftOne}, 1, "", 600), kTakenTones);
  // Let go, the words no longer say to.
  EXPECT_TRUE(WaitForRowExactly(
      2, "Address 0, paper-end is held by joystick 1's left: Backspace learns it again."))
      << ScreenText(&session);
  EXPECT_EQ(Attempt({kLeftOne}, 1, "", 300), kTakenTones);
  StillAsks(configformat::ControlKind::kRight);

  // Two closed, a diagonal or a stick pushed with fire held: nothing learned,
  // nothing sounded, and the words say why.
  const std::string twoClosed = "Two switches are closed at once: let go of all but one.";
  EXPECT_EQ(Attempt({kRightOne, kUpOne}, 0, "", 600), "");
  EXPECT_EQ(RowText(&session, 2), twoClosed);
  EXPECT_EQ(Attempt({kLeftOne, kRightOne}, 0, "", 600), "");
  EXPECT_EQ(RowText(&session, 2), twoClosed);
  StillAsks(configformat::ControlKind::kRight);

  Learn(1, configformat::ControlKind::kRight, kRightOne);
  ASSERT_TRUE(WaitForRow(&session, 6, "     up"));
  StillAsks(configformat::ControlKind::kUp);
}

// A switch learned and held on while the next one closes, as a stick moved
// straight from one way to the next: nothing counts until every switch has opened,
// and the words say so; then the next one is learned as usual.
TEST_F(HandsFree, MovingStraightOnIsToldToLetGoFirst) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  AwaitSweep();
  Hold({kLeftOne});
  ASSERT_TRUE(WaitForRow(&session, 5, "     right")) << ScreenText(&session);
  Hold({kRightOne});
  ToldToLetGoFirst(configformat::ControlKind::kRight, "address 1, paper-end");
  tonesSeen = 1;
  configformat::MapCell(&expected, 1, configformat::ControlKind::kLeft) = kLeftOne;
  Learn(1, configformat::ControlKind::kRight, kRightOne);
}

// A key struck with nothing closed, the switch closed while the three tones still
// sound: counted for the same control once it settles. For an extra, whose one
// attempt that was, the next joystick's screen says to let go instead of taking it
// for that joystick's left.
TEST_F(HandsFree, ASwitchClosedDuringTheNothingTonesIsNeverLostSilently) {
  Start({}, {}, {"--joysticks", "2"});
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  AwaitSweep();
  auto closeDuringTones = [this](portio::SwitchId position) {
    SendKeys(&session, "k");
    std::vector<LoggedTone> tones;
    std::string error;
    for (int i = 0; i < 500 && tones.size() <= tonesSeen; ++i) {
      Pump(&session, 2);
      ASSERT_TRUE(ReadToneLog(toneLog, &tones, &error)) << error;
    }
    ASSERT_EQ(tones.size(), tonesSeen + 1) << "the first of the three tones";
    Hold({position});
    for (int i = 0; i < 500 && tones.size() < tonesSeen + 3; ++i) {
      Pump(&session, 2);
      ASSERT_TRUE(ReadToneLog(toneLog, &tones, &error)) << error;
    }
    tonesSeen += 3;
  };
  closeDuringTones(kLeftOne);
  EXPECT_TRUE(WaitForRow(&session, 5, "     right")) << ScreenText(&session);
  EXPECT_EQ(RowText(&session, 2), "Learned: joystick 1's left is address 0, paper-end. Let go.");
  tonesSeen += 1;
  configformat::MapCell(&expected, 1, configformat::ControlKind::kLeft) = kLeftOne;
  Hold({});
  AwaitSweep();
  for (auto [kind, position] : {std::pair{configformat::ControlKind::kRight, kRightOne},
                                {configformat::ControlKind::kUp, kUpOne},
                                {configformat::ControlKind::kDown, portio::SwitchId{3, 1}},
                                {configformat::ControlKind::kFire, portio::SwitchId{4, 1}}}) {
    Learn(1, kind, position);
  }
  ASSERT_TRUE(WaitForRow(&session, 9, "     extra  (none? strike a key in kavrocfg to pass it)"));
  AwaitSweep();
  closeDuringTones(portio::SwitchId{5, 1});
  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #2")) << ScreenText(&session);
  ToldToLetGoFirst(configformat::ControlKind::kLeft, "address 5, paper-end");
  Learn(2, configformat::ControlKind::kLeft, portio::SwitchId{5, 1});
}

// kavrocfg announces the control it asks for in the simulated interface file, for
// the panel to follow, and that nothing is asked once learning is over.
TEST_F(HandsFree, TheControlAskedForIsAnnouncedInTheFile) {
  Start({}, {}, {"--joysticks", "1"});
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  EXPECT_EQ(portio::SimLoad(sim.file.layout->asked), portio::SimAskedWord({1, 1, 1}));
  Learn(1, configformat::ControlKind::kLeft, kLeftOne);
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  EXPECT_EQ(portio::SimLoad(sim.file.layout->asked), portio::SimAskedWord({1, 1, 2}));
  configformat::ControlMap wiring = configformat::ExampleControlMap();
  configformat::MapCell(&wiring, 1, configformat::ControlKind::kLeft) = kLeftOne;
  for (configformat::ControlKind kind :
       {configformat::ControlKind::kRight, configformat::ControlKind::kUp,
        configformat::ControlKind::kDown, configformat::ControlKind::kFire}) {
    Learn(1, kind, configformat::MapCell(wiring, 1, kind));
  }
  ASSERT_TRUE(WaitForRow(&session, 9, "     extra  (none? strike a key in kavrocfg to pass it)"));
  EXPECT_EQ(portio::SimLoad(sim.file.layout->asked), portio::SimAskedWord({1, 1, 6}));
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  ASSERT_TRUE(WaitForRow(&session, 1, "Name of config file:")) << ScreenText(&session);
  EXPECT_EQ(portio::SimLoad(sim.file.layout->asked), 0u);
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

// A control learned on another joystick's switch, found when that joystick's
// control is refused: one Backspace learns the holder again and then goes on with
// the control asked, and the file is byte for byte what a clean run writes. Alone,
// Backspace goes back one control and asks it from nothing, its switch free again.
TEST_F(HandsFree, BackspaceMendsAMislearnedControl) {
  Start({}, {}, {"--joysticks", "2"});
  const configformat::ControlMap wiring = configformat::ExampleControlMap();
  auto cell = [&wiring](int joystick, configformat::ControlKind kind) {
    return configformat::MapCell(wiring, joystick, kind);
  };
  using configformat::ControlKind;
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  Learn(1, ControlKind::kLeft, cell(1, ControlKind::kLeft));
  ASSERT_TRUE(WaitForRow(&session, 5, "     right"));
  SendKeys(&session, "\x7f");
  ASSERT_TRUE(WaitForRowExactly(5, "")) << ScreenText(&session);
  StillAsks(ControlKind::kLeft);
  EXPECT_EQ(RowText(&session, 2), "Back: joystick 1's left is asked again.");
  Learn(1, ControlKind::kLeft, cell(1, ControlKind::kLeft));
  Learn(1, ControlKind::kRight, cell(1, ControlKind::kRight));

  // Joystick 2's left moved where joystick 1's up is asked.
  const portio::SwitchId wrong = cell(2, ControlKind::kLeft);
  ASSERT_TRUE(WaitForRow(&session, 6, "     up"));
  EXPECT_EQ(Attempt({wrong}, 1, ""), kLearnedTones);
  for (ControlKind kind : {ControlKind::kDown, ControlKind::kFire}) Learn(1, kind, cell(1, kind));
  ASSERT_TRUE(WaitForRow(&session, 9, "     extra  (none? strike a key in kavrocfg to pass it)"));
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #2")) << ScreenText(&session);
  EXPECT_EQ(Attempt({wrong}, 1, ""), kTakenTones);
  EXPECT_TRUE(WaitForRowExactly(
      2, "Address 5, paper-end is held by joystick 1's up: Backspace learns it again."))
      << ScreenText(&session);

  SendKeys(&session, "\b");
  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #1")) << ScreenText(&session);
  ExpectRows(&session, 4, {"     left", "     right", "     up", ""});
  EXPECT_EQ(RowText(&session, 2), "Back: joystick 1's up is asked again, then joystick 2's left.");
  Learn(1, ControlKind::kUp, cell(1, ControlKind::kUp));
  ASSERT_TRUE(WaitForRow(&session, 3, "Joystick #2")) << ScreenText(&session);
  ExpectRows(&session, 4, {"     left", ""});
  for (ControlKind kind : {ControlKind::kLeft, ControlKind::kRight, ControlKind::kUp,
                           ControlKind::kDown, ControlKind::kFire}) {
    Learn(2, kind, cell(2, kind));
  }
  ASSERT_TRUE(WaitForRow(&session, 9, "     extra  (none? strike a key in kavrocfg to pass it)"));
  EXPECT_EQ(Attempt({}, 3), kNothingTones);
  ASSERT_TRUE(WaitForRow(&session, 1, "Name of config file:")) << ScreenText(&session);
  configformat::ControlMap clean;
  for (int joystick = 1; joystick <= 2; ++joystick) {
    for (ControlKind kind : configformat::kAllControls) {
      configformat::MapCell(&clean, joystick, kind) = cell(joystick, kind);
    }
  }
  SaveAs("MENDED", configformat::FormatConfiguration(clean));
}

// Backspace at the first control has nowhere to go: it says so and tries nothing.
TEST_F(HandsFree, BackspaceAtTheFirstControlSaysSo) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  SendKeys(&session, "\x7f");
  ASSERT_TRUE(WaitForRow(&session, 2, "Nothing was asked before this: nothing to go back to."));
  StillAsks(configformat::ControlKind::kLeft);
  Learn(1, configformat::ControlKind::kLeft, kLeftOne);
}

// A port whose lines read active at every address is no interface: nothing counts
// as closed, the port note says what it reads and what to check, a key tries
// nothing and says why; once the interface answers, the note says so and switches
// count again.
TEST_F(HandsFree, APortReadingBothLinesEverywhereIsNoInterface) {
  NoInterfaceIsTold(0x7F, "both lines");
}
TEST_F(HandsFree, APortReadingBusyEverywhereIsNoInterface) { NoInterfaceIsTold(0x00, "busy"); }

// A switch closed from the start and never opened is named, with the control that
// holds it, instead of a silent wait for every switch to open.
TEST_F(HandsFree, ASwitchClosedSinceTheStartIsNamed) {
  Hold({kUpOne});
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  EXPECT_TRUE(WaitForRowExactly(2, "Let go first: address 2, paper-end is closed."))
      << ScreenText(&session);
  EXPECT_TRUE(WaitForRowExactly(2, "Closed since the start: address 2, paper-end. Stuck?", 8000))
      << ScreenText(&session);
  Hold({});
  AwaitSweep();
  Learn(1, configformat::ControlKind::kLeft, kLeftOne);
}

// Nothing closed for ten seconds: a printer at rest, or the interface on another
// port; the words name the ports there are, and a switch closed then is learned.
TEST_F(HandsFree, NothingClosedForTenSecondsNamesThePortsThereAre) {
  Start();
  ASSERT_TRUE(WaitForRow(&session, 4, "     left"));
  EXPECT_TRUE(WaitForRowExactly(
      2, "No switch has closed for 10 s: is the interface on port 1? Ports here: 1, 2, 3.", 15000))
      << ScreenText(&session);
  Learn(1, configformat::ControlKind::kLeft, kLeftOne);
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
