// Typed text as wide as the terminal shows it: characters of two columns and of
// none at porttest's prompt and kavrocfg's name prompt, shown and edited in place,
// on libvterm and on tmux (a terminal of its own between the program and
// libvterm, which then shows tmux's screen), and the names that cannot be placed.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/harness/system.h"
#include "tests/kavrocfg_run.h"

namespace {

// Two characters of two columns each, and e with a combining acute accent (the
// accent takes no column of its own).
const std::string kKan = "\xe6\xbc\xa2";
const std::string kJi = "\xe5\xad\x97";
const std::string kAcute = "\xcc\x81";

constexpr const char* kTmux = "/usr/bin/tmux";

// A tmux server of the test's own, without the user's configuration: no status
// line, so that its window is the program's whole 80 x 25.
struct Tmux {
  std::string socket;

  // The words that start a program inside tmux, attached to the test's terminal.
  std::vector<std::string> Wrapper(const std::string& dir) {
    socket = dir + "/tmux.socket";
    std::string conf = dir + "/tmux.conf";
    std::ofstream(conf) << "set -g status off\nset -g default-terminal screen\n";
    return {kTmux, "-u", "-S", socket, "-f", conf, "new-session"};
  }

  // What tmux itself holds of row |row| (from 1), trailing blanks removed.
  std::string Row(int row) const {
    std::string out;
    std::string command = std::string(kTmux) + " -S " + socket + " capture-pane -p";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, count);
    pclose(pipe);
    size_t at = 0;
    for (int skipped = 1; skipped < row && at != std::string::npos; ++skipped) {
      at = out.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return std::string();
    std::string line = out.substr(at, out.find('\n', at) - at);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

  void Stop() {
    if (socket.empty()) return;
    std::string command = std::string(kTmux) + " -S " + socket + " kill-server 2>/dev/null";
    // Not zero where the server had ended with its last program already.
    [[maybe_unused]] int status = std::system(command.c_str());
    socket.clear();
  }
};

// The terminals each test runs on: libvterm itself, and tmux inside it.
const bool kInTmux[] = {false, true};

std::string TerminalName(bool inTmux) { return inTmux ? "tmux" : "libvterm"; }

// Waits until row |row| reads |text| and the cursor stands at |col| of it (both
// from 1), on the emulator and, in tmux, in tmux's own screen.
void ExpectRowAndCursor(TermSession* session, const Tmux* tmux, int row, const std::string& text,
                        int col) {
  int cursorCol = 0, cursorRow = 0;
  for (int waited = 0; waited < 5000; waited += 20) {
    CursorPosition(session, &cursorCol, &cursorRow);
    if (RowText(session, row) == text && cursorCol == col && cursorRow == row &&
        (tmux == nullptr || tmux->Row(row) == text)) {
      break;
    }
    Pump(session, 20);
  }
  EXPECT_EQ(RowText(session, row), text) << ScreenText(session);
  if (tmux != nullptr) {
    EXPECT_EQ(tmux->Row(row), text);
  }
  EXPECT_EQ(cursorRow, row);
  EXPECT_EQ(cursorCol, col) << ScreenText(session);
}

// Waits until the cursor stands after W's prompt on a row below |*row|, and
// returns that row in |row|.
bool WaitForPrompt(TermSession* session, int* row) {
  int above = *row;
  for (int waited = 0; waited < 5000; waited += 20) {
    int col = 0;
    CursorPosition(session, &col, row);
    if (*row > above && col == 18 && RowText(session, *row) == "value to write :") return true;
    Pump(session, 20);
  }
  return false;
}

// Every test may run its program inside tmux: kavrocfg's rig serves porttest too.
struct WideText : KavrocfgRun {
  Tmux tmux;
  void TearDown() override {
    tmux.Stop();
    KavrocfgRun::TearDown();
  }
};

TEST_F(WideText, TheWritePromptOnTheBottomRowTakesAndErasesWideCharactersInPlace) {
  ASSERT_EQ(access(kTmux, X_OK), 0) << kTmux << " is missing: run scripts/setup";
  for (bool inTmux : kInTmux) {
    SCOPED_TRACE(TerminalName(inTmux));
    TermOptions options{.argv = {BuiltBinary("porttest/porttest")}};
    if (inTmux) {
      std::vector<std::string> words = tmux.Wrapper(dir);
      options.argv.insert(options.argv.begin(), words.begin(), words.end());
    }
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, options, &error)) << error;
    ASSERT_TRUE(WaitForText(&session, "GAME OVER")) << ScreenText(&session);
    // Writes until the prompt stands on the bottom row, where a row that overruns
    // the window scrolls the screen.
    int row = 0;
    for (int writes = 0; writes < 10 && row < 25; ++writes) {
      SendKeys(&session, "w");
      ASSERT_TRUE(WaitForPrompt(&session, &row)) << ScreenText(&session);
      if (row < 25) SendKeys(&session, "1\r");
    }
    ASSERT_EQ(row, 25) << ScreenText(&session);
    ExpectRowAndCursor(&session, inTmux ? &tmux : nullptr, 25, "value to write :", 18);
    std::string before = ScreenText(&session);
    SendKeys(&session, kKan + kJi + kKan + kJi);
    ExpectRowAndCursor(&session, inTmux ? &tmux : nullptr, 25,
                       "value to write : " + kKan + kJi + kKan + kJi, 26);
    for (int erased = 1; erased <= 4; ++erased) {
      SendKeys(&session, "\b");
      std::string left;
      for (int kept = 0; kept < 4 - erased; ++kept) left += kept % 2 == 0 ? kKan : kJi;
      std::string prompt = left.empty() ? "value to write :" : "value to write : " + left;
      ExpectRowAndCursor(&session, inTmux ? &tmux : nullptr, 25, prompt, 26 - 2 * erased);
    }
    // Nothing scrolled: every row reads as before the typing.
    EXPECT_EQ(ScreenText(&session), before);
    CloseTerm(&session);
    tmux.Stop();
  }
}

TEST_F(WideText, TheNamePromptPlacesTheCursorAfterWideAndCombiningCharacters) {
  ASSERT_EQ(access(kTmux, X_OK), 0) << kTmux << " is missing: run scripts/setup";
  for (bool inTmux : kInTmux) {
    SCOPED_TRACE(TerminalName(inTmux));
    Start({}, inTmux ? tmux.Wrapper(dir) : std::vector<std::string>{});
    RunDialogue(configformat::ExampleControlMap());
    const Tmux* shown = inTmux ? &tmux : nullptr;
    ExpectRowAndCursor(&session, shown, 2, "", 1);
    SendKeys(&session, kKan + kJi);
    ExpectRowAndCursor(&session, shown, 2, kKan + kJi, 5);
    SendKeys(&session, "\b");
    ExpectRowAndCursor(&session, shown, 2, kKan, 3);
    SendKeys(&session, "\b");
    ExpectRowAndCursor(&session, shown, 2, "", 1);
    std::string accented = "e" + kAcute;
    SendKeys(&session, accented + accented);
    ExpectRowAndCursor(&session, shown, 2, accented + accented, 3);
    // Backspace takes the accent off the last e, in place.
    SendKeys(&session, "\b");
    ExpectRowAndCursor(&session, shown, 2, accented + "e", 3);
    SendKeys(&session, kAcute + "\r");
    ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
    EXPECT_EQ(session.status, 0);
    if (!inTmux) {
      // tmux's window closes with the program; libvterm keeps the last screen.
      EXPECT_EQ(RowText(&session, 3), "E" + kAcute + "E" + kAcute + ".CFG written successfully");
    }
    EXPECT_EQ(DirectoryNames(configDir),
              std::vector<std::string>{"E" + kAcute + "E" + kAcute + ".cfg"});
    for (const std::string& name : DirectoryNames(configDir)) {
      std::remove((configDir + "/" + name).c_str());
    }
    CloseTerm(&session);
    tmux.Stop();
  }
}

TEST_F(WideText, ANameTakesNoCharacterTheConsoleCannotPlace) {
  // U+0378 is no character in the locale, and an accent first in the row has no
  // character to stand on: the console shows the bytes of each as their glyphs
  // (CD B8 as ═╕, CC 81 as ╠ü), and the name is read again. The cut after the
  // eighth byte keeps a character with its accent: the e goes too.
  Start();
  RunDialogue(configformat::ExampleControlMap());
  SendKeys(&session, "a\xcd\xb8\r");
  ASSERT_TRUE(WaitForRow(&session, 2, "a\xe2\x95\x90\xe2\x95\x95")) << ScreenText(&session);
  SendKeys(&session, kAcute + "ab\r");
  ASSERT_TRUE(WaitForRow(&session, 3,
                         "\xe2\x95\xa0\xc3\xbc"
                         "ab"))
      << ScreenText(&session);
  SendKeys(&session, "abcdefge" + kAcute + "\r");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(RowText(&session, 5), "ABCDEFG.CFG written successfully") << ScreenText(&session);
  EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{"ABCDEFG.cfg"});
}

}  // namespace
