// kavrocfg's start-up, run for real on a terminal: each settings error's report and
// exit status, what the terminal shows and which modes it has after the end, and
// the port KAVROPORT chooses on the simulated interface and on ppdev.

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "advice/advice.h"
#include "tests/harness/rig_test.h"

namespace {

using testing::HasSubstr;

constexpr char kHeader[] = "KAVROCFG error message:";

struct KavrocfgStartUp : RigTest {
  // Runs kavrocfg with |env| and the names |unset| removed on top of a configuration
  // directory, no speaker and the rig's port, after the terminal already shows a
  // line of text, and waits for its end, or for learning's first prompt when
  // start-up succeeds.
  void Run(std::vector<std::string> env, std::vector<std::string> unset = {}) {
    KavrocfgStart start{.configDir = dir,
                        .env = {"KAVROTONE=off"},
                        .wrapper = {"sh", "-c", "echo 'shell line'; exec \"$0\""}};
    start.env.insert(start.env.end(), env.begin(), env.end());
    start.env.insert(start.env.end(), unset.begin(), unset.end());
    std::string error;
    ASSERT_TRUE(StartKavrocfg(rig, &session, start, &error)) << error;
    if (!WaitForRow(&session, 4, "     left", 10000)) {
      ASSERT_TRUE(session.exited) << "neither ended nor asked; the screen:\n"
                                  << ScreenText(&session);
    }
  }

  // Start-up succeeded and wrote nothing: the screen is learning's first one alone,
  // on a cleared screen, and the port is first touched by the scan after a key.
  void ExpectLearningStarted() {
    EXPECT_FALSE(session.exited);
    EXPECT_EQ(ScreenText(&session),
              "Press any key when you have moved the joystick as requested!\n\nJoystick #1\n"
              "     left\n" +
                  std::string(21, '\n'));
  }

  // After the end: the screen as the program left it (cleared, then |rows| rows of
  // text and nothing else), the cursor below them, and every mode as it was found.
  void ExpectLeftBehind(int rows) {
    EXPECT_EQ(ScreenText(&session).find("shell line"), std::string::npos)
        << "start-up did not clear the screen";
    for (int row = rows + 1; row <= 25; ++row) {
      EXPECT_EQ(RowText(&session, row), "") << "row " << row;
    }
    int col, row;
    CursorPosition(&session, &col, &row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, rows + 1);
    termios now = CurrentModes(&session);
    EXPECT_TRUE(now.c_lflag & ECHO);
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_EQ(now.c_lflag, session.startModes.c_lflag);
    EXPECT_EQ(now.c_iflag, session.startModes.c_iflag);
    EXPECT_EQ(now.c_oflag, session.startModes.c_oflag);
  }

  // Nothing reached the port, and nothing but the simulated interface is in the
  // configuration directory.
  void ExpectNothingTouched() {
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(portio::SimLoad(SimPort(&sim, n)->writeCount), 0u) << "port " << n;
      EXPECT_EQ(portio::SimLoad(SimPort(&sim, n)->readCount), 0u) << "port " << n;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().string(), sim.path) << "a file was written";
    }
  }

  // The message of a report: the rows after the header, as wrapped on the screen.
  std::string Message() { return WrappedText(&session, 2, 25); }

  // The rows the message takes, wrapped at blanks: those from row 2 to the first
  // empty one.
  int MessageRows() {
    int rows = 0;
    while (rows < 24 && !RowText(&session, 2 + rows).empty()) ++rows;
    return rows;
  }
};

TEST_F(KavrocfgStartUp, SettingsErrorsReportTwoLinesAndEndWithTheirKind) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> unset;
    const char* message;
    int status;
  } cases[] = {
      {{"KAVROPORT=7"},
       {"KAVROPATH"},
       "DOS environment does not contain KAVROPATH (path of config file)",
       1},
      {{"KAVROPATH="}, {}, "DOS environment does not contain KAVROPATH (path of config file)", 1},
      {{"KAVROPORT=0"}, {}, "Invalid DOS environment variable KAVROPORT ('0')", 2},
      {{"KAVROPORT=4"}, {}, "Invalid DOS environment variable KAVROPORT ('4')", 2},
      {{"KAVROPORT=a"}, {}, "Invalid DOS environment variable KAVROPORT ('a')", 2},
      {{"KAVROPORT= "}, {}, "Invalid DOS environment variable KAVROPORT (' ')", 2},
      {{"KAVROPORT=12"}, {}, "DOS environment variable KAVROPORT must have only one digit!", 3},
      {{"KAVROPORT=1 "}, {}, "DOS environment variable KAVROPORT must have only one digit!", 3},
      {{"KAVROPORT=  "}, {}, "DOS environment variable KAVROPORT must have only one digit!", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Run(c.env, c.unset);
    EXPECT_EQ(session.status, c.status);
    EXPECT_EQ(RowText(&session, 1), kHeader);
    EXPECT_EQ(RowText(&session, 2), c.message);
    ExpectLeftBehind(2);
    ExpectNothingTouched();
    CloseTerm(&session);
  }
}

TEST_F(KavrocfgStartUp, KavroportChoosesTheSimulatedPort) {
  struct Case {
    const char* port;  // null: KAVROPORT unset
    int missingPort;   // this port's base address is 0
    int status;
  } cases[] = {
      {"2", 2, 5}, {"2", 1, 0}, {nullptr, 1, 5}, {"", 1, 5}, {"1", 2, 0}, {"3", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "KAVROPORT " << (c.port ? c.port : "unset") << ", port "
                                    << c.missingPort << " missing");
    for (int n = 1; n <= 3; ++n) {
      portio::SimStore(SimPort(&sim, n)->base,
                       n == c.missingPort ? uint16_t{0} : portio::kSimDefaultBases[n - 1]);
      portio::SimStore(SimPort(&sim, n)->writeCount, 0u);
      portio::SimStore(SimPort(&sim, n)->readCount, 0u);
    }
    if (c.port != nullptr) {
      Run({std::string("KAVROPORT=") + c.port});
    } else {
      Run({}, {"KAVROPORT"});
    }
    if (c.status == 5) {
      EXPECT_EQ(session.status, c.status);
      EXPECT_EQ(RowText(&session, 1), kHeader);
      EXPECT_THAT(Message(), HasSubstr("printer port " + std::to_string(c.missingPort)));
      EXPECT_THAT(Message(), HasSubstr(sim.path));
      ExpectLeftBehind(1 + MessageRows());
      ExpectNothingTouched();
    } else {
      ExpectLearningStarted();
      ExpectNothingTouched();
      // The first key's scan reads the chosen port and no other.
      int chosen = c.port != nullptr && c.port[0] != '\0' ? c.port[0] - '0' : 1;
      SendKeys(&session, "k");
      for (int waited = 0; portio::SimLoad(SimPort(&sim, chosen)->readCount) < 16 && waited < 5000;
           waited += 20) {
        Pump(&session, 20);
      }
      for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(portio::SimLoad(SimPort(&sim, n)->readCount), n == chosen ? 16u : 0u)
            << "port " << n;
      }
    }
    CloseTerm(&session);
  }
}

TEST_F(KavrocfgStartUp, PpdevPortIsBoundOrRefusedWithItsRemedy) {
  struct Case {
    const char* name;
    bool present;
    int openErrno;
    int claimErrno;
    const char* says;  // null: bound
  } cases[] = {
      {"no such port", false, 0, 0, "printer port 1 does not exist"},
      {"permission denied", true, EACCES, 0, "group lp"},
      {"held by another driver", true, 0, ENXIO, "busy"},
      {"free", true, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(UseRigShim(&rig, &error)) << error;
    ShimPortState* played = ShimPort(&rig.shim, 1);
    if (!c.present) portio::SimStore(played->sim.base, uint16_t{0});
    portio::SimStore(played->openErrno, c.openErrno);
    portio::SimStore(played->claimErrno, c.claimErrno);
    Run({"KAVROSIM="});
    if (c.says != nullptr) {
      EXPECT_EQ(session.status, 5);
      EXPECT_EQ(RowText(&session, 1), kHeader);
      EXPECT_THAT(Message(), HasSubstr("/dev/parport0"));
      EXPECT_THAT(Message(), HasSubstr(c.says));
    } else {
      ExpectLearningStarted();
      EXPECT_EQ(played->calls[kShimClaim], 1u);
    }
    EXPECT_EQ(played->calls[kShimWriteData] + played->calls[kShimReadStatus], 0u);
    EXPECT_EQ(played->misuse, 0u);
    CloseTerm(&session);
  }
}

TEST_F(KavrocfgStartUp, NoPrinterPortHereIsRefusedWithoutHanging) {
  if (access("/dev/parport0", F_OK) == 0 ||
      access("/proc/sys/dev/parport/parport0/base-addr", F_OK) == 0) {
    GTEST_SKIP() << "this machine has a printer port";
  }
  Run({}, {"KAVROSIM"});
  EXPECT_EQ(session.status, 5);
  EXPECT_EQ(RowText(&session, 1), kHeader);
  EXPECT_THAT(Message(), HasSubstr("/dev/parport0"));
  // The remedy this machine's kernel calls for: a driver to load, or none to be had.
  EXPECT_THAT(Message(), HasSubstr(advice::MissingPortRemedy(advice::Remedy::kTerminal)));
  ExpectLeftBehind(1 + MessageRows());
}

}  // namespace
