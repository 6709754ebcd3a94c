// Job control, as a user meets it: stopped with Ctrl-Z, the program gives the
// terminal back; continued, it draws its screen again and goes on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/screen_expect.h"
#include "tests/program_run.h"

namespace {

constexpr char kBreak[] = "\x03";

// Ctrl-Z under a shell with job control, as a user would: the program stops with
// the terminal given back; fg continues it, and it draws its screen again over
// what the shell wrote and takes keys as before.
struct Suspend : testing::Test {
  ProgramRun run;

  // Starts |program| as a job of bash and waits for |ready| on its screen; the
  // job's pid in |pid|.
  void StartJob(Program program, const char* ready, pid_t* pid) {
    ASSERT_FALSE(run.dir.empty()) << run.error;
    ASSERT_TRUE(run.Start(program, {}, false, {"bash", "-c", "set -m; \"$0\"; read -r; fg"}))
        << run.error;
    ASSERT_TRUE(WaitForText(&run.session, ready)) << ScreenText(&run.session);
    *pid = FirstChild(run.session.pid);
    ASSERT_GT(*pid, 0);
  }

  // Ctrl-Z: the job stops and leaves the terminal as it found it.
  void Stop(pid_t pid) {
    SendKeys(&run.session, "\x1a");
    for (int waited = 0; ProcessState(pid) != 'T' && waited < 5000; waited += 10) {
      Pump(&run.session, 10);
    }
    ASSERT_EQ(ProcessState(pid), 'T') << "not stopped\n" << ScreenText(&run.session);
    ASSERT_TRUE(WaitForText(&run.session, "Stopped")) << ScreenText(&run.session);
    EXPECT_EQ(TerminalNotRestored(&run.session), "");
  }

  // Enter for the shell's read, after which it continues the job in the foreground.
  void Continue(pid_t pid) {
    SendKeys(&run.session, "\r");
    for (int waited = 0; ProcessState(pid) == 'T' && waited < 5000; waited += 10) {
      Pump(&run.session, 10);
    }
    ASSERT_NE(ProcessState(pid), 'T');
  }
};

TEST_F(Suspend, KavrocfgAtAPromptRedrawsAndLearnsOn) {
  pid_t pid;
  StartJob(Program::kKavrocfg, "     left", &pid);
  ASSERT_TRUE(run.Attempt(portio::SwitchId{0, portio::kPaperEndLine}, 1));
  ASSERT_TRUE(WaitForRow(&run.session, 5, "     right"));
  Stop(pid);
  Continue(pid);
  // The whole screen is the program's again, the shell's lines gone.
  for (int waited = 0;
       ScreenText(&run.session).find("Stopped") != std::string::npos && waited < 5000;
       waited += 10) {
    Pump(&run.session, 10);
  }
  EXPECT_EQ(ScreenText(&run.session).find("Stopped"), std::string::npos)
      << ScreenText(&run.session);
  EXPECT_EQ(RowText(&run.session, 1),
            "Press any key when you have moved the joystick as requested!");
  EXPECT_EQ(RowText(&run.session, 3), "Joystick #1");
  EXPECT_EQ(RowText(&run.session, 4), "     left");
  EXPECT_EQ(RowText(&run.session, 5), "     right");
  int col, row;
  CursorPosition(&run.session, &col, &row);
  EXPECT_EQ(row, 6);
  // Keys work: right is learned, up is asked for.
  EXPECT_TRUE(run.Attempt(portio::SwitchId{0, portio::kBusyLine}, 1));
  EXPECT_TRUE(WaitForRow(&run.session, 6, "     up")) << ScreenText(&run.session);
  SendKeys(&run.session, kBreak);
  ASSERT_TRUE(WaitExit(&run.session));
  EXPECT_EQ(run.session.status, 255);
  run.ExpectLeftAsFound();
}

TEST_F(Suspend, PorttestInReadAllRedrawsAndSweepsOn) {
  pid_t pid;
  StartJob(Program::kPorttest, " ESC - GAME OVER", &pid);
  SendKeys(&run.session, "A");
  ASSERT_TRUE(WaitForText(&run.session, "  15 --"));
  Stop(pid);
  Continue(pid);
  // The sweep goes on after the redraw: a switch closed now shows.
  portio::SimSetSwitch(run.Port(), 7, portio::kPaperEndLine, true);
  EXPECT_TRUE(WaitForRow(&run.session, 9, "   7 P-")) << ScreenText(&run.session);
  EXPECT_EQ(ScreenText(&run.session).find("Stopped"), std::string::npos)
      << ScreenText(&run.session);
  EXPECT_EQ(RowText(&run.session, 2), "   0 --");
  EXPECT_EQ(RowText(&run.session, 17), "  15 --");
  SendKeys(&run.session, "x");
  ASSERT_TRUE(WaitForText(&run.session, " ESC - GAME OVER"));
  QuitAtMenu(&run.session);
  run.ExpectLeftAsFound();
}

}  // namespace
