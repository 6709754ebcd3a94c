// End-to-end tests of the console's pace on a terminal, porttest driving it: a
// frame waits for the terminal's answer to the last, a terminal that falls silent
// is no longer asked, and no answer is left behind for the shell.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>

#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace {

constexpr char kStatusQuery[] = "\x1b[5n";
constexpr char kEscape[] = "\x1b";
// C's view on an idle port (status 223), and once the status reads 222.
constexpr char kContinuous223[] = "     223     223     223";
constexpr char kContinuous222[] = "     222     222     222";

int Queries(const TermSession& term) {
  int count = 0;
  for (size_t at = term.output.find(kStatusQuery); at != std::string::npos;
       at = term.output.find(kStatusQuery, at + 1)) {
    ++count;
  }
  return count;
}

struct ConsoleOnTerminal : testing::Test {
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(CreateTestSim(dir, &sim, &error)) << error;
  }

  void TearDown() override {
    CloseTerm(&term);
    CloseTestSim(&sim);
    RemoveTempDir(dir);
  }

  // Starts porttest; when |answering| is false the terminal holds back its answers
  // from the first.
  void Start(bool answering = true) {
    TermOptions options;
    options.argv = {BuiltBinary("porttest/porttest")};
    options.env = {SimSetting(sim)};
    ASSERT_TRUE(StartTerm(&term, options, &error)) << error;
    SetAnswering(&term, answering);
    ASSERT_TRUE(WaitForText(&term, " ESC - GAME OVER")) << ScreenText(&term);
  }

  void SetStatus(uint8_t status) { SimStore(SimPort(&sim, 1)->idleStatus, status); }

  // Pumps until the program has asked more than |queries| times (or 10 s pass).
  bool WaitForQueries(int queries) {
    for (int waited = 0; Queries(term) <= queries && waited < 10000 && !term.exited; waited += 10) {
      Pump(&term, 10);
    }
    return Queries(term) > queries;
  }

  // After the program: bytes it left unread for whoever reads the terminal next.
  // Counted with line editing off, which counts only whole lines.
  int UnreadInput() {
    termios modes = CurrentModes(&term);
    modes.c_lflag &= ~ICANON;
    tcsetattr(term.slave, TCSANOW, &modes);
    int count = -1;
    ioctl(term.slave, FIONREAD, &count);
    return count;
  }

  std::string dir;
  std::string error;
  TestSim sim;
  TermSession term;
};

TEST_F(ConsoleOnTerminal, FrameWaitsForTheAnswerToTheLast) {
  Start();
  SendKeys(&term, "C");
  ASSERT_TRUE(WaitForText(&term, kContinuous223)) << ScreenText(&term);
  // From here the frame that asks goes unanswered; C moves the cursor every
  // frame, so one comes at once.
  SetAnswering(&term, false);
  int queries = Queries(term);
  ASSERT_TRUE(WaitForQueries(queries));
  size_t sent = term.output.size();
  SetStatus(0xDE);
  // Well inside the time after which an answer is taken as lost.
  Pump(&term, 150);
  EXPECT_EQ(term.output.size(), sent) << "drawn before the terminal answered";
  SetAnswering(&term, true);
  EXPECT_TRUE(WaitForText(&term, kContinuous222)) << ScreenText(&term);
}

TEST_F(ConsoleOnTerminal, TerminalThatFallsSilentIsNoLongerAsked) {
  struct Case {
    const char* terminal;
    bool answersAtFirst;
    int queriesUnanswered;  // asked after the terminal fell silent
  } cases[] = {
      // The first query unanswered: the terminal is taken as one that never answers.
      {"never answers", false, 1},
      // Once it has answered, three unanswered in a row.
      {"stops answering", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    SetStatus(0xDF);
    Start(c.answersAtFirst);
    SendKeys(&term, "C");
    ASSERT_TRUE(WaitForText(&term, kContinuous223)) << ScreenText(&term);
    SetAnswering(&term, false);
    int silentFrom = c.answersAtFirst ? Queries(term) : 0;
    ASSERT_TRUE(WaitForQueries(silentFrom + c.queriesUnanswered - 1));
    // The view keeps following the port, and is not asked again, well past the
    // time after which an answer is taken as lost.
    for (int flip = 0; flip < 4; ++flip) {
      SetStatus(flip % 2 == 0 ? 0xDE : 0xDF);
      ASSERT_TRUE(WaitForText(&term, flip % 2 == 0 ? kContinuous222 : kContinuous223))
          << ScreenText(&term);
      Pump(&term, 300);
    }
    EXPECT_EQ(Queries(term) - silentFrom, c.queriesUnanswered);
    SendKeys(&term, kEscape);
    ASSERT_TRUE(WaitForText(&term, " ESC - GAME OVER"));
    SendKeys(&term, kEscape);
    ASSERT_TRUE(WaitExit(&term));
    EXPECT_EQ(term.status, 0);
    CloseTerm(&term);
  }
}

TEST_F(ConsoleOnTerminal, NoAnswerIsLeftForTheShell) {
  // Each way out right after a frame whose answer is still on its way.
  struct Case {
    const char* end;
    const char* keys;
    int signal;
    int status;
  } cases[] = {
      {"Escape", kEscape, 0, 0},
      {"the break key", "\x03", 0, 255},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    Start();
    SetAnswering(&term, false);
    int queries = Queries(term);
    SendKeys(&term, "R");
    ASSERT_TRUE(WaitForText(&term, "actual value:223")) << ScreenText(&term);
    ASSERT_TRUE(WaitForQueries(queries));
    SendKeys(&term, c.keys);
    if (c.signal != 0) kill(term.pid, c.signal);
    // The answer comes only once the program has had time to leave.
    Pump(&term, 100);
    SetAnswering(&term, true);
    ASSERT_TRUE(WaitExit(&term));
    EXPECT_EQ(term.status, c.status);
    // Had it come after the program, the terminal would have echoed it.
    EXPECT_EQ(term.output.find("^[[0n"), std::string::npos);
    EXPECT_EQ(UnreadInput(), 0);
    CloseTerm(&term);
  }
}

}  // namespace
