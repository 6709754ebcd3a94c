// The harness itself, on the shell: what a program writes reaches the grid, keys
// reach the program, and its end, status and terminal modes are seen as they were.

#include "tests/harness/terminal.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Runs |script| under sh on a fresh terminal and waits for its end.
void RunShell(TermSession* session, const std::string& script, TermOptions options = {}) {
  // Replaces any argv the caller put in |options|; the other options pass through.
  options.argv = {"sh", "-c", script};
  std::string error;
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its own checks
  // and clean-up.
  ASSERT_TRUE(StartTerm(session, options, &error)) << error;
  ASSERT_TRUE(WaitExit(session)) << ScreenText(session);
}

struct Session : testing::Test {
  TermSession session;
  // Runs after a failed assertion too, so no program outlives its test. Tests that start several
  // programs on the one session also call CloseTerm between them.
  void TearDown() override { CloseTerm(&session); }
};

TEST_F(Session, GridCursorAndSizeFollowTheOutput) {
  // The doubled backslashes leave the escapes to the shell's printf: \303\251 are the two UTF-8
  // bytes of one é, which must take a single cell.
  RunShell(&session, "stty size; printf 'caf\\303\\251\\r\\nab\\tc'");
  EXPECT_EQ(RowText(&session, 1), "25 80");
  EXPECT_EQ(RowText(&session, 2), "café");
  EXPECT_EQ(RowText(&session, 3), "ab      c");
  EXPECT_EQ(RowText(&session, 4), "");
  int col, row;
  CursorPosition(&session, &col, &row);
  // Columns count from 1: the tab after "ab" goes to the stop at column 9, "c" lands there and the
  // cursor rests on 10.
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 3);
  EXPECT_TRUE(ScreenText(&session).starts_with("25 80\ncafé\nab      c\n\n"));
}

TEST_F(Session, WrappedTextKeepsTheBlankAtTheEdge) {
  // 79 letters and the blank fill the 80 columns exactly, so "bc" starts row 2. RowText drops the
  // blank at the edge, and WrappedText has to give it back or the words would run together.
  std::string text = std::string(79, 'a') + " bc";
  RunShell(&session, "printf '" + text + "'");
  EXPECT_EQ(RowText(&session, 1), std::string(79, 'a'));
  EXPECT_EQ(RowText(&session, 2), "bc");
  EXPECT_EQ(WrappedText(&session, 1, 25), text);
}

TEST_F(Session, WrappedTextReadsTheBlanksEndingAShortRowAsOne) {
  // As a message wrapped at a blank shows: the word that did not fit on the next row.
  RunShell(&session, "printf 'does not   \\r\\nexist'");
  EXPECT_EQ(RowText(&session, 1), "does not");
  EXPECT_EQ(WrappedText(&session, 1, 25), "does not exist");
}

TEST_F(Session, OutputWrittenJustBeforeTheEndIsNotLost) {
  RunShell(&session, "i=0; while [ $i -lt 300 ]; do echo line$i; i=$((i+1)); done");
  // The newline after line299 leaves the cursor on an empty row 25, so the 24 rows above it hold
  // line276 to line299.
  EXPECT_EQ(RowText(&session, 1), "line276");
  EXPECT_EQ(RowText(&session, 24), "line299");
  // The whole output is counted, not just what is still on the grid: 70 + 720 + 1800 = 2590 bytes,
  // with each newline sent as CR LF by the terminal.
  EXPECT_EQ(session.output.size(), 10u * 7 + 90 * 8 + 200 * 9);  // "lineN\r\n"
}

TEST_F(Session, EnvironmentIsCleanWithAdditionsAndRemovals) {
  // Set in the test's own environment, to show that the program does not inherit it.
  setenv("KAVROSIM", "/leaked", 1);
  TermOptions options;
  // In order, the later entry of a name winning: FOO replaced, HOME removed and set
  // again, LANG removed.
  options.env = {"FOO=old", "HOME", "FOO=bar", "TERM=vt100", "LANG", "HOME=/home"};
  // ${HOME:+home} prints "home" for any value that is not empty, so the row shows that HOME came
  // back after its removal.
  RunShell(&session, "echo \"[$TERM|$LANG|$KAVROSIM|$FOO|${HOME:+home}]\"", options);
  unsetenv("KAVROSIM");
  EXPECT_EQ(RowText(&session, 1), "[vt100|||bar|home]");
  // The opposite order: the removal comes last and wins. ${HOME-unset} prints "unset" only for a
  // variable that is not there at all, not for an empty one.
  options.env = {"HOME=/home", "HOME"};
  CloseTerm(&session);
  RunShell(&session, "echo \"[${HOME-unset}]\"", options);
  EXPECT_EQ(RowText(&session, 1), "[unset]");
}

TEST_F(Session, AlternateScreenIsReadWhileOnAndTheMainOneAfter) {
  TermOptions options;
  // The read holds the program on the alternate screen until a key comes, so that screen can be
  // examined before the program switches back.
  options.argv = {"sh", "-c",
                  "printf main; printf '\\033[?1049h\\033[H\\033[2Jalt'; read x; "
                  "printf '\\033[?1049l'"};
  std::string error;
  ASSERT_TRUE(StartTerm(&session, options, &error)) << error;
  ASSERT_TRUE(WaitForRow(&session, 1, "alt"));
  EXPECT_EQ(ScreenText(&session).find("main"), std::string::npos);
  SendKeys(&session, "\r");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(RowText(&session, 1), "main");
  EXPECT_EQ(ScreenText(&session).find("alt"), std::string::npos);
}

TEST_F(Session, KeysReachTheProgram) {
  TermOptions options;
  options.argv = {"sh", "-c", "read line; echo \"got:$line\""};
  std::string error;
  ASSERT_TRUE(StartTerm(&session, options, &error)) << error;
  SendKeys(&session, "abc\r");
  // The terminal echoes the typed "abc" as well, so only the "got:" in front proves that the
  // program read the line.
  EXPECT_TRUE(WaitForText(&session, "got:abc"));
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
}

TEST_F(Session, ExitStatusIsTheCodeOr128PlusTheSignal) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {{"exit 3", 3}, {"true", 0}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 137}};
  for (const Case& c : cases) {
    RunShell(&session, c.script);
    EXPECT_EQ(session.status, c.status) << c.script;
    CloseTerm(&session);
  }
}

TEST_F(Session, ModesAreThoseTheProgramLeft) {
  RunShell(&session, "true");
  EXPECT_TRUE(session.startModes.c_lflag & ECHO);
  EXPECT_TRUE(session.startModes.c_lflag & ICANON);
  EXPECT_TRUE(CurrentModes(&session).c_lflag & ECHO);
  CloseTerm(&session);

  // stty changes the terminal, not the shell, so the modes are still changed once the program has
  // ended, and CurrentModes must show them so.
  RunShell(&session, "stty -echo -icanon");
  EXPECT_FALSE(CurrentModes(&session).c_lflag & ECHO);
  EXPECT_FALSE(CurrentModes(&session).c_lflag & ICANON);
}

TEST_F(Session, TerminalLeftChangedIsNamedFaultByFault) {
  struct Case {
    const char* script;
    const char* faults;
  } cases[] = {
      {"true", ""},
      {"printf '\\033[?1049h\\033[?25l\\033[?1h\\033=x\\033[?1l\\033>\\033[?25h\\033[?1049l'", ""},
      {"stty -icanon -echo", "ICANON off; ECHO off"},
      {"stty -isig -opost", "ISIG off; OPOST off"},
      {"stty min 0", "control characters changed"},
      {"printf '\\033[?25l'", "cursor hidden"},
      {"printf '\\033[?1h\\033='", "cursor keys in application mode; keypad in application mode"},
      {"printf '\\033[?1049h'", "alternate screen showing"},
  };
  // The second script switches everything on and off again and must give no fault: what counts is
  // the state at the end, not what happened on the way. Each script gets a fresh terminal, so no
  // fault carries over to the next.
  for (const Case& c : cases) {
    RunShell(&session, c.script);
    EXPECT_EQ(TerminalNotRestored(&session), c.faults) << c.script;
    CloseTerm(&session);
  }
}

TEST_F(Session, FilePermissionsHoldForTheProgramWhenTheTestIsRoot) {
  char path[] = "/tmp/kavro-harness-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Mode 0 refuses everyone but root, who could read the file all the same; asNobody makes the
  // refusal hold when the tests run as root.
  chmod(path, 0);
  TermOptions options;
  options.asNobody = true;
  RunShell(&session, std::string("cat ") + path + " && echo readable", options);
  unlink(path);
  // A refused cat fails, && skips the echo, and the shell ends with cat's status.
  EXPECT_NE(session.status, 0);
  EXPECT_EQ(ScreenText(&session).find("readable"), std::string::npos);
}

// A reader of its own pace answers the status query however its reads split it.
TEST(StatusAnswerer, AnswersEachQueryOnceWhereverTheReadsSplitIt) {
  struct Case {
    std::vector<std::string> reads;
    int answers;
  } cases[] = {
      {{"\x1b[5n"}, 1},           {{"ab\x1b[5ncd\x1b[5n"}, 2},
      {{"ab\x1b", "[5", "n"}, 1}, {{"\x1b[5\x1b[5n"}, 1},  // a query begun again inside one
      {{"\x1b[6n\x1b[?5n5n"}, 0},  // other reports, and a tail that is no query
      {{"\x1b[5", "x", "n"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // One answerer serves all reads of a case, since it has to remember a query begun in an
    // earlier read: "ab\x1b", "[5", "n" earn one answer, while the "x" in "\x1b[5", "x", "n"
    // breaks the query off.
    StatusAnswerer answerer;
    for (const std::string& read : c.reads) {
      EXPECT_TRUE(AnswerStatusQueries(&answerer, pipeFds[1], read.data(), read.size()));
    }
    // Without this close the loop below would never see the end of the pipe and would block once
    // the answers were read.
    close(pipeFds[1]);
    std::string answered;
    char bytes[64];
    for (ssize_t n; (n = ::read(pipeFds[0], bytes, sizeof bytes)) > 0;) answered.append(bytes, n);
    close(pipeFds[0]);
    std::string expected;
    for (int i = 0; i < c.answers; ++i) expected += kStatusReady;
    EXPECT_EQ(answered, expected);
  }
}

TEST_F(Session, StillRunningIsNoExitAndAMissingProgramNoStart) {
  TermOptions options;
  options.argv = {"sleep", "30"};
  std::string error;
  ASSERT_TRUE(StartTerm(&session, options, &error)) << error;
  // The program sleeps far longer than the 200 ms allowed, so false here means the time ran out,
  // and |exited| must stay false.
  EXPECT_FALSE(WaitExit(&session, 200));
  EXPECT_FALSE(session.exited);
  CloseTerm(&session);

  options.argv = {"/nonexistent/program"};
  // A program that cannot be run fails the start itself, with its path and the system's reason in
  // the message, instead of showing up later as an exit status.
  EXPECT_FALSE(StartTerm(&session, options, &error));
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
