// End-to-end tests of the console's pace on a terminal, porttest driving it: a
// frame waits for the terminal's answer to the last, a terminal that falls silent
// is no longer asked, and no answer is left behind for the shell.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>

#include "console/keys.h"
#include "tests/harness/rig_test.h"

namespace {

constexpr char kEscape[] = "\x1b";
// C's view on an idle port (status 223), and once the status reads 222.
constexpr char kContinuous223[] = "     223     223     223";
constexpr char kContinuous222[] = "     222     222     222";

int Queries(const TermSession& session) {
  int count = 0;
  for (size_t at = session.output.find(console::kStatusQuery); at != std::string::npos;
       at = session.output.find(console::kStatusQuery, at + 1)) {
    ++count;
  }
  return count;
}

struct ConsoleOnTerminal : RigTest {
  // Starts porttest; when |answering| is false the terminal holds back its answers
  // from the first.
  void Start(bool answering = true) {
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, {.argv = {BuiltBinary("porttest/porttest")}}, &error))
        << error;
    SetAnswering(&session, answering);
    ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER")) << ScreenText(&session);
  }

  void SetStatus(uint8_t status) { portio::SimStore(SimPort(&sim, 1)->idleStatus, status); }

  // Pumps until the program has asked more than |queries| times (or 10 s pass).
  bool WaitForQueries(int queries) {
    for (int waited = 0; Queries(session) <= queries && waited < 10000 && !session.exited;
         waited += 10) {
      Pump(&session, 10);
    }
    return Queries(session) > queries;
  }

  // After the program: bytes it left unread for whoever reads the terminal next.
  // Counted with line editing off: with it on, only whole lines count.
  int UnreadInput() {
    termios modes = CurrentModes(&session);
    modes.c_lflag &= ~ICANON;
    tcsetattr(session.slave, TCSANOW, &modes);
    int count = -1;
    ioctl(session.slave, FIONREAD, &count);
    return count;
  }
};

TEST_F(ConsoleOnTerminal, FrameWaitsForTheAnswerToTheLast) {
  Start();
  SendKeys(&session, "C");
  ASSERT_TRUE(WaitForText(&session, kContinuous223)) << ScreenText(&session);
  // From here the frame that asks goes unanswered; C moves the cursor every
  // frame, so one comes at once.
  SetAnswering(&session, false);
  int queries = Queries(session);
  ASSERT_TRUE(WaitForQueries(queries));
  size_t sent = session.output.size();
  SetStatus(0xDE);
  // Well inside the time after which an answer is taken as lost.
  Pump(&session, 150);
  EXPECT_EQ(session.output.size(), sent) << "drawn before the terminal answered";
  SetAnswering(&session, true);
  EXPECT_TRUE(WaitForText(&session, kContinuous222)) << ScreenText(&session);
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
    SendKeys(&session, "C");
    ASSERT_TRUE(WaitForText(&session, kContinuous223)) << ScreenText(&session);
    SetAnswering(&session, false);
    int silentFrom = c.answersAtFirst ? Queries(session) : 0;
    ASSERT_TRUE(WaitForQueries(silentFrom + c.queriesUnanswered - 1));
    // The view keeps following the port, and is not asked again, well past the
    // time after which an answer is taken as lost.
    for (int flip = 0; flip < 4; ++flip) {
      SetStatus(flip % 2 == 0 ? 0xDE : 0xDF);
      ASSERT_TRUE(WaitForText(&session, flip % 2 == 0 ? kContinuous222 : kContinuous223))
          << ScreenText(&session);
      Pump(&session, 300);
    }
    EXPECT_EQ(Queries(session) - silentFrom, c.queriesUnanswered);
    SendKeys(&session, kEscape);
    ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER"));
    SendKeys(&session, kEscape);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, 0);
    CloseTerm(&session);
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
    SetAnswering(&session, false);
    int queries = Queries(session);
    SendKeys(&session, "R");
    ASSERT_TRUE(WaitForText(&session, "actual value:223")) << ScreenText(&session);
    ASSERT_TRUE(WaitForQueries(queries));
    SendKeys(&session, c.keys);
    if (c.signal != 0) kill(session.pid, c.signal);
    // The answer comes only once the program has had time to leave.
    Pump(&session, 100);
    SetAnswering(&session, true);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, c.status);
    // Had it come after the program, the terminal would have echoed it.
    EXPECT_EQ(session.output.find("^[[0n"), std::string::npos);
    EXPECT_EQ(UnreadInput(), 0);
    CloseTerm(&session);
  }
}

}  // namespace
