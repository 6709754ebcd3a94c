// End-to-end tests of the console's pace on a terminal, porttest driving it: a
// frame waits for the terminal's answer to the last, a slow terminal gets large
// frames in pieces and the last screen whole, also where a key changed the screen
// while a frame went out, a terminal that falls silent, answers late or answers
// something else is no longer asked (and what it answers is never a key), and no
// answer is left behind for the shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

#include "console/keys.h"
#include "tests/harness/rig_test.h"
#include "tests/harness/screen_expect.h"
#include "tests/harness/slow_reader.h"
#include "tests/harness/status_answer.h"

namespace {

constexpr char kEscape[] = "\x1b";
// C's view on an idle port (status 223), and once the status reads 222.
constexpr char kContinuous223[] = "     223     223     223";
constexpr char kContinuous222[] = "     222     222     222";

// The frames the program drew, each ending with its query to the terminal.
int AskingFrames(const TermSession& session) { return CountFrames(session.output); }

// The most the program wrote between two queries from |from| on: a frame, or a
// piece of one.
size_t LargestPiece(const std::string& output, size_t from) {
  const std::string_view query = console::kStatusQuery;
  size_t largest = 0;
  for (size_t at = from, next; at < output.size(); at = next + query.size()) {
    next = output.find(query, at);
    if (next == std::string::npos) break;
    largest = std::max(largest, next - at);
  }
  return largest;
}

// Whether |output| sets a scroll region or scrolls back: ESC [ top ; bottom r,
// ESC [ n T or ESC M.
bool ScrollsOfItsOwn(std::string_view output) {
  for (size_t at = output.find('\x1b'); at != std::string_view::npos;
       at = output.find('\x1b', at + 1)) {
    std::string_view rest = output.substr(at + 1);
    if (rest.starts_with('M')) return true;
    if (!rest.starts_with('[')) continue;
    size_t end = rest.find_first_not_of("0123456789;", 1);
    if (end == std::string_view::npos) break;
    std::string_view parameters = rest.substr(1, end - 1);
    if (rest[end] == 'T' || (rest[end] == 'r' && parameters.find(';') != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// Whether |row| is C's fields of status 222 from its start, |fields| of them or
// any number when 0.
bool Fields222(const std::string& row, size_t fields) {
  constexpr std::string_view kField = "     222";
  if (row.empty() || row.size() % kField.size() != 0) return false;
  if (fields != 0 && row.size() != fields * kField.size()) return false;
  for (size_t at = 0; at < row.size(); at += kField.size()) {
    if (row.compare(at, kField.size(), kField) != 0) return false;
  }
  return true;
}

struct ConsoleOnTerminal : RigTest {
  // Starts porttest; when |answering| is false the terminal holds back its answers
  // from the first, and otherwise answers as SetAnswerForm's |oddAnswer| and
  // |delayMs| say.
  void Start(bool answering = true, std::string oddAnswer = "", int delayMs = 0) {
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, {.argv = {BuiltBinary("porttest/porttest")}}, &error))
        << error;
    SetAnswering(&session, answering);
    SetAnswerForm(&session, oddAnswer, delayMs);
    ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER")) << ScreenText(&session);
  }

  // Flips the port's status between 222 and 223 |flips| times, waiting each time
  // until C's view shows it and then |pauseMs| more.
  void FlipStatusInC(int flips, int pauseMs) {
    for (int flip = 0; flip < flips; ++flip) {
      SetStatus(flip % 2 == 0 ? 0xDE : 0xDF);
      ASSERT_TRUE(WaitForText(&session, flip % 2 == 0 ? kContinuous222 : kContinuous223))
          << ScreenText(&session);
      Pump(&session, pauseMs);
    }
  }

  void SetStatus(uint8_t status) { portio::SimStore(SimPort(&sim, 1)->idleStatus, status); }

  // Pumps until the program has drawn more than |frames| frames (or 10 s pass).
  bool WaitForFrames(int frames) {
    for (int waited = 0; AskingFrames(session) <= frames && waited < 10000 && !session.exited;
         waited += 10) {
      Pump(&session, 10);
    }
    return AskingFrames(session) > frames;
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
  int frames = AskingFrames(session);
  ASSERT_TRUE(WaitForFrames(frames));
  size_t sent = session.output.size();
  SetStatus(0xDE);
  // Well inside the time after which an answer is taken as lost.
  Pump(&session, 150);
  EXPECT_EQ(session.output.size(), sent) << "drawn before the terminal answered";
  SetAnswering(&session, true);
  EXPECT_TRUE(WaitForText(&session, kContinuous222)) << ScreenText(&session);
}

TEST_F(ConsoleOnTerminal, SlowTerminalGetsFramesInPiecesAndTheLastScreenWhole) {
  // 16 KiB a second: a slow serial line or link.
  constexpr int kPace = 16 * 1024;
  auto readAWhile = [&](int milliseconds) {
    ReadAtPace(&session, kPace, milliseconds, [] { return false; });
  };
  Start();
  // Bit 0 of the status flipping: each of C's frames changes the whole screen,
  // about a kilobyte, more than the terminal takes in in a frame's time.
  std::atomic<bool> flipping{true};
  std::thread flipper([&] {
    for (uint8_t flip = 0; flipping; flip ^= 1) {
      SetStatus(static_cast<uint8_t>(0xDE ^ flip));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    SetStatus(0xDE);
  });
  SendKeys(&session, "C");
  readAWhile(1000);  // the console learns the terminal's pace
  size_t from = session.output.size();
  readAWhile(1000);
  size_t largest = LargestPiece(session.output, from);
  flipping = false;
  flipper.join();
  // C's screen fills with 222 at once, while the terminal, behind it, still shows
  // rows of both: the key's screen changes nearly every row.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SendKeys(&session, " ");
  ASSERT_TRUE(ReadAtPace(&session, kPace, 5000, [&] {
    return RowText(&session, 23) == " ESC - GAME OVER";
  })) << ScreenText(&session);
  readAWhile(1000);
  // Every row of the last screen reached the terminal: C's rows show the status
  // as it stood (the last one cut short by the key, or empty where the key came
  // as a row began), then the menu.
  for (int row = 1; row <= 15; ++row) {
    EXPECT_TRUE(Fields222(RowText(&session, row), 10)) << "row " << row << "\n"
                                                       << ScreenText(&session);
  }
  std::string lastOfC = RowText(&session, 16);
  EXPECT_TRUE(lastOfC.empty() || Fields222(lastOfC, 0)) << ScreenText(&session);
  EXPECT_EQ(RowText(&session, 18), "  A  - read All");
  EXPECT_EQ(RowText(&session, 23), " ESC - GAME OVER");
  // Pieces of about what the terminal takes in in a frame's time, some 300 bytes
  // at this pace, where C's whole frames are a kilobyte or more.
  EXPECT_GT(largest, 0u);
  EXPECT_LT(largest, 700u);
  // Once running, the screen scrolled only as C's rows did, forward and whole: a
  // scroll region or a scroll back is an update that went looking for scrolls of
  // its own, and then wrote far more than a piece.
  EXPECT_FALSE(ScrollsOfItsOwn(std::string_view(session.output).substr(from)));
}

TEST_F(ConsoleOnTerminal, KeyWhileAFrameGoesInPiecesLeavesNoRowOfTheScreenBefore) {
  // Behind a terminal at 4 KiB/s the menu after A goes in pieces, the cursor's row
  // and those above it first; A typed as soon as the menu's last line shows clears
  // rows the first piece drew while the rest of the menu's frame is still to come.
  constexpr int kPace = 4 * 1024;
  Start();
  auto aShownWhole = [&] {
    if (RowText(&session, 17) != "  15 --") return false;
    for (int row = 18; row <= 24; ++row) {
      if (!RowText(&session, row).empty()) return false;
    }
    return true;
  };
  // Whether the key finds a frame unfinished is the terminal's timing: rounds
  // enough that some do.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    SendKeys(&session, "A");
    ASSERT_TRUE(ReadAtPace(&session, kPace, 3000, aShownWhole)) << ScreenText(&session);
    SendKeys(&session, " ");
    ASSERT_TRUE(ReadAtPace(&session, kPace, 3000, [&] {
      return RowText(&session, 23) == " ESC - GAME OVER";
    })) << ScreenText(&session);
  }
}

TEST_F(ConsoleOnTerminal, TerminalThatFallsSilentIsNoLongerAsked) {
  struct Case {
    const char* terminal;
    bool answersAtFirst;
    int framesUnanswered;  // asked after the terminal fell silent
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
    int silentFrom = c.answersAtFirst ? AskingFrames(session) : 0;
    ASSERT_TRUE(WaitForFrames(silentFrom + c.framesUnanswered - 1));
    // The view keeps following the port, and is not asked again, well past the
    // time after which an answer is taken as lost.
    for (int flip = 0; flip < 4; ++flip) {
      SetStatus(flip % 2 == 0 ? 0xDE : 0xDF);
      ASSERT_TRUE(WaitForText(&session, flip % 2 == 0 ? kContinuous222 : kContinuous223))
          << ScreenText(&session);
      Pump(&session, 300);
    }
    EXPECT_EQ(AskingFrames(session) - silentFrom, c.framesUnanswered);
    SendKeys(&session, kEscape);
    ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER"));
    QuitAtMenu(&session);
    CloseTerm(&session);
  }
}

// How often |text| stands on the screen.
int TimesShown(TermSession* session, std::string_view text) {
  std::string screen = ScreenText(session);
  int times = 0;
  for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
    ++times;
  }
  return times;
}

TEST_F(ConsoleOnTerminal, AnOddAnswerIsNoKeyAndEndsTheQueries) {
  // Terminals that answer the status query with something else: porttest's menu
  // reads every key and prints itself again for a key it does not know.
  struct Case {
    const char* answer;
    std::string bytes;
  } cases[] = {
      {"a cursor report", "\x1b[24;80R"},
      {"attributes", "\x1b[?62;1;6c"},
      {"a mode report", "\x1b[?5;2$y"},
      {"an 8-bit report",
       "\x9b"
       "24;80R"},
      {"a string", "\x1bP0$r\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Start(true, c.bytes);
    SendKeys(&session, "R");
    ASSERT_TRUE(WaitForText(&session, "actual value:223")) << ScreenText(&session);
    // Well past the time after which an answer is given up on.
    Pump(&session, 1000);
    EXPECT_EQ(TimesShown(&session, "GAME OVER"), 2) << ScreenText(&session);
    EXPECT_EQ(RowText(&session, 25), "") << ScreenText(&session);
    // Asked no more: the answer that came was no answer to wait for.
    SendKeys(&session, "R");
    ASSERT_TRUE(WaitForText(&session, "actual value:223", 2000));
    ASSERT_TRUE(WaitForRow(&session, 25, "")) << ScreenText(&session);
    Pump(&session, 300);
    EXPECT_EQ(AskingFrames(session), 1);
    QuitAtMenu(&session);
    CloseTerm(&session);
  }
}

TEST_F(ConsoleOnTerminal, ALateAnswerEndsTheWaitingForAnswers) {
  // A terminal whose answers come 2 s after the query: late from the first, or
  // after answering in time at first. Once a late answer has come, no frame asks,
  // so none waits for an answer, and the live view follows the port.
  constexpr int kLateMs = 2000;
  struct Case {
    const char* terminal;
    bool lateFromTheFirst;
  } cases[] = {{"late from the first", true}, {"late after answering in time", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    SetStatus(0xDF);
    Start(true, "", c.lateFromTheFirst ? kLateMs : 0);
    SendKeys(&session, "C");
    ASSERT_TRUE(WaitForText(&session, kContinuous223)) << ScreenText(&session);
    SetAnswerForm(&session, "", kLateMs);
    // Long enough for the answers to the queries asked so far to come.
    FlipStatusInC(4, kLateMs / 4 + 100);
    int asked = AskingFrames(session);
    FlipStatusInC(6, 300);
    EXPECT_EQ(AskingFrames(session), asked);
    SendKeys(&session, kEscape);
    ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER"));
    QuitAtMenu(&session);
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
    int frames = AskingFrames(session);
    SendKeys(&session, "R");
    ASSERT_TRUE(WaitForText(&session, "actual value:223")) << ScreenText(&session);
    ASSERT_TRUE(WaitForFrames(frames));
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
