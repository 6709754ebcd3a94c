// The programs on the terminals people have: windows smaller than the screens they
// show, terminals that cannot place the cursor, Tab and control characters in typed
// lines, Alt and broken escape sequences, a terminal answering with a report that
// ends like a key, UTF-8 names, and long messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "portio/portio.h"
#include "tests/harness/devices.h"
#include "tests/harness/rig_test.h"
#include "tests/harness/screen_expect.h"
#include "tests/kavrocfg_run.h"
#include "tests/porttest_menu.h"

namespace {

using testing::HasSubstr;
using testing::Not;

struct Terminals : RigTest {
  // Starts |program| (a built binary's path under the build folder) with |args|
  // on a window of |cols| x |rows|, |env| after the rig's settings.
  void Start(const std::string& program, int cols, int rows, std::vector<std::string> args = {},
             std::vector<std::string> env = {}) {
    TermOptions options{.argv = {BuiltBinary(program)}, .env = env, .cols = cols, .rows = rows};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, options, &error)) << error;
  }

  // Starts porttest on a window of |cols| x 25, then waits for its menu and types
  // |keys|.
  void StartPorttestWith(const std::string& keys, int cols = 80) {
    Start("porttest/porttest", cols, 25);
    ASSERT_TRUE(WaitForText(&session, "ESC -")) << ScreenText(&session);
    SendKeys(&session, keys);
  }
};

// The screen's text with every run of blanks and row ends made one blank: a notice
// as it reads, wherever a narrow window wrapped it.
std::string ShownWords(TermSession* session) {
  std::string words;
  for (char ch : ScreenText(session)) {
    bool blank = ch == ' ' || ch == '\n';
    if (!blank) {
      words += ch;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  return words;
}

// Waits until the screen reads |text| in ShownWords.
bool WaitForWords(TermSession* session, const std::string& text) {
  for (int waited = 0; waited < 5000; waited += 20) {
    if (ShownWords(session).find(text) != std::string::npos) return true;
    Pump(session, 20);
  }
  return false;
}

std::string AddressRow(int address, const std::string& marks) {
  std::string number = std::to_string(address);
  return std::string(4 - number.size(), ' ') + number + " " + marks;
}

TEST_F(Terminals, ReadAllOnASmallWindowAsksForTheSizeThenShowsMarksBesideTheirLabels) {
  struct Case {
    int cols, rows;
    bool notice;
  } cases[] = {{80, 25, false}, {8, 18, false}, {80, 17, true}, {80, 12, true}, {7, 25, true}};
  // A switch at address 3 only: its mark must stand beside the label 3.
  portio::SimStore(SimPort(&sim, 1)->closedSwitches, portio::SwitchBit(3, portio::kPaperEndLine));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    Start("porttest/porttest", c.cols, c.rows);
    // The menu's last line, which narrow windows wrap after "ESC -".
    ASSERT_TRUE(WaitForText(&session, "ESC -")) << ScreenText(&session);
    SendKeys(&session, "a");
    if (c.notice) {
      ASSERT_TRUE(WaitForWords(&session, "at least 8 x 18")) << ScreenText(&session);
      EXPECT_THAT(ScreenText(&session), Not(HasSubstr("P-"))) << ScreenText(&session);
      // The window grows: A shows, every mark beside its label.
      ResizeTerm(&session, 80, 25);
    }
    ExpectRows(&session, 5, {AddressRow(3, "P-")});
    for (int address : {0, 2, 4, 15})
      ExpectRows(&session, address + 2, {AddressRow(address, "--")});
    ExpectRows(&session, 1, {""});
    // A key ends A as ever, and the menu follows.
    SendKeys(&session, "x");
    ASSERT_TRUE(WaitForText(&session, "ESC -")) << ScreenText(&session);
    QuitAtMenu(&session);
    CloseTerm(&session);
  }
}

// Waits until rows 5 to 20 each read |field| ten or twenty times over: the screen's
// 80 columns filled, and nothing beyond them. In a window of fewer |cols|, what it
// shows of those rows: all from the same column, the first or the one that brings
// the rows' end into the window.
bool WaitForFieldRows(TermSession* session, const std::string& field, int cols = 80) {
  std::string full;
  while (full.size() < 80) full += field;
  std::string parts[] = {full.substr(0, cols), full.substr(80 - cols)};
  for (std::string& part : parts) part.erase(part.find_last_not_of(' ') + 1);
  for (int waited = 0; waited < 5000; waited += 20) {
    for (const std::string& part : parts) {
      bool filled = true;
      for (int row = 5; row <= 20 && filled; ++row) filled = RowText(session, row) == part;
      if (filled) return true;
    }
    Pump(session, 20);
  }
  return false;
}

TEST_F(Terminals, AWiderWindowKeepsTheEightyColumnScreen) {
  // C's fields of 8 columns and M's of 4 fill a row ten and twenty at a time in
  // any window at least 80 wide, also one that grows or shrinks while they run.
  struct Case {
    const char* key;
    const char* field;
  } cases[] = {{"C", "     223"}, {"M", "  --"}};
  for (const Case& c : cases) {
    for (int cols : {80, 100, 132}) {
      SCOPED_TRACE(testing::Message() << c.key << " at " << cols << " columns");
      Start("porttest/porttest", cols, 25);
      ASSERT_TRUE(WaitForText(&session, "ESC -")) << ScreenText(&session);
      SendKeys(&session, c.key);
      EXPECT_TRUE(WaitForFieldRows(&session, c.field)) << ScreenText(&session);
      for (int grown : {cols + 20, 80, cols}) {
        ResizeTerm(&session, grown, 25);
        EXPECT_TRUE(WaitForFieldRows(&session, c.field)) << "resized to " << grown << "\n"
                                                         << ScreenText(&session);
      }
      // A key ends the view; Escape, read by the menu, ends porttest.
      SendKeys(&session, "x\x1b");
      ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
      EXPECT_EQ(session.status, 0);
      CloseTerm(&session);
    }
  }
}

// What a window shows, row by row from the top, and where its cursor stands (from 1).
struct Shown {
  std::vector<std::string> rows;
  int col = 0, row = 0;
};

Shown ShownNow(TermSession* session, int rows) {
  Shown shown;
  for (int row = 1; row <= rows; ++row) shown.rows.push_back(RowText(session, row));
  CursorPosition(session, &shown.col, &shown.row);
  return shown;
}

// What a window of |cols| x |rows| shows of |whole|, a screen |wholeCols| wide that
// it showed whole before it shrank: the part that holds the cursor, taken from the
// top-left corner and moved as the cursor needs, the rows one by one and the
// columns by half the window at least.
Shown PartAroundTheCursor(const Shown& whole, int wholeCols, int cols, int rows) {
  int left =
      whole.col <= cols ? 0 : std::clamp(std::max(whole.col - cols, cols / 2), 0, wholeCols - cols);
  int top = std::clamp(whole.row - rows, 0, static_cast<int>(whole.rows.size()) - rows);
  Shown part{.col = whole.col - left, .row = whole.row - top};
  for (int row = top; row < top + rows; ++row) {
    std::string text = whole.rows[row];
    text = text.size() > static_cast<size_t>(left) ? text.substr(left, cols) : "";
    text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 == 0
    part.rows.push_back(text);
  }
  return part;
}

// Gives the terminal a new size and lets the program draw on it: the emulator cuts
// or pads its rows itself, and what it shows at once is not yet the program's.
void ResizeAndSettle(TermSession* session, int cols, int rows) {
  ResizeTerm(session, cols, rows);
  Pump(session, 300);
}

// Pumps until |session| shows |expected| cell for cell, cursor included (or 5 s
// pass), then checks it.
void ExpectShown(TermSession* session, const Shown& expected) {
  int rows = static_cast<int>(expected.rows.size());
  auto same = [&](const Shown& now) {
    return now.rows == expected.rows && now.col == expected.col && now.row == expected.row;
  };
  for (int waited = 0; !same(ShownNow(session, rows)) && waited < 5000; waited += 20) {
    Pump(session, 20);
  }
  Shown now = ShownNow(session, rows);
  for (int row = 0; row < rows; ++row) {
    EXPECT_EQ(now.rows[row], expected.rows[row]) << "row " << row + 1 << "\n"
                                                 << ScreenText(session);
  }
  EXPECT_EQ(now.col, expected.col);
  EXPECT_EQ(now.row, expected.row);
}

TEST_F(Terminals, AWindowMadeSmallerAndBackShowsTheWholeScreenAgain) {
  // A window made smaller, then as large as before (or larger): the smaller one
  // shows the part around the cursor (or the size notice where the view needs
  // more), and then the whole screen is back, cell for cell, and goes on from where
  // it was.
  const std::string prompt = "value to write : ";
  // Z ends the entry: once it shows, the whole entry does.
  const std::string entry = "1234567890123456789012345678901234567890123456789012Z";
  struct Case {
    const char* name;
    int startCols;     // the window's width at the start, and so the screen's
    std::string keys;  // typed at the menu
    int waitRow;       // the row that reads |waitText| once they are taken (0: any)
    std::string waitText;
    int cols, rows;  // the smaller window
    bool notice;
  } cases[] = {
      // The prompt and the entry: a row of 70 columns.
      {"a W entry at 60 columns", 80, "W" + entry, 0, prompt + entry, 60, 25, false},
      {"a W entry at 20 rows", 80, "W" + entry, 0, prompt + entry, 80, 20, false},
      // The entry wraps at 60 columns; at 80 it must be erased from where it is.
      {"a W entry typed at 60 columns, at 40, then at 80", 60, "W" + entry, 0, "Z", 40, 25, false},
      {"A at 20 rows", 80, "A", 17, AddressRow(15, "--"), 80, 20, false},
      {"A at 70 columns", 80, "A", 17, AddressRow(15, "--"), 70, 25, false},
      {"A at 12 rows, too few for it", 80, "A", 17, AddressRow(15, "--"), 80, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPorttestWith(c.keys, c.startCols);
    ASSERT_TRUE(WaitForText(&session, c.waitText)) << ScreenText(&session);
    if (c.waitRow > 0) ExpectRows(&session, c.waitRow, {c.waitText});
    Pump(&session, 100);
    Shown whole = ShownNow(&session, 25);
    ResizeAndSettle(&session, c.cols, c.rows);
    if (c.notice) {
      EXPECT_TRUE(WaitForWords(&session, "at least 8 x 18")) << ScreenText(&session);
    } else {
      ExpectShown(&session, PartAroundTheCursor(whole, c.startCols, c.cols, c.rows));
    }
    ResizeAndSettle(&session, 80, 25);
    ExpectShown(&session, whole);
    if (c.keys[0] == 'W') {
      // The line editor counts what is shown: Backspace blanks the entry's last
      // characters, back over a row end where the entry wrapped, and Escape the
      // whole entry, not a cell more or less.
      int promptRow = 1;
      while (whole.rows[promptRow - 1].rfind(prompt, 0) != 0) ++promptRow;
      SendKeys(&session, std::string(13, '\x7f'));
      Shown erased = whole;
      erased.rows[promptRow - 1] = prompt + entry.substr(0, 40);
      if (promptRow < 25) erased.rows[promptRow] = "";
      erased.col = static_cast<int>(prompt.size()) + 41;
      erased.row = promptRow;
      ExpectShown(&session, erased);
      SendKeys(&session, "\x1b");
      ExpectRows(&session, promptRow, {"value to write :", ""});
      SendKeys(&session, "7\r");
    } else {
      SendKeys(&session, "x");
    }
    ASSERT_TRUE(WaitForText(&session, "ESC -")) << ScreenText(&session);
    QuitAtMenu(&session);
    CloseTerm(&session);
  }
}

TEST_F(Terminals, ContinuousKeepsItsFieldsInAWindowMadeNarrowerAndBack) {
  // C's fields stay ten to a row, each whole in its place: a narrower window shows
  // them from where the cursor is, and at 80 columns again the rows are whole.
  StartPorttestWith("C");
  EXPECT_TRUE(WaitForFieldRows(&session, "     223")) << ScreenText(&session);
  for (int cols : {70, 44}) {
    SCOPED_TRACE(cols);
    ResizeAndSettle(&session, cols, 25);
    EXPECT_TRUE(WaitForFieldRows(&session, "     223", cols)) << ScreenText(&session);
    ResizeAndSettle(&session, 80, 25);
    EXPECT_TRUE(WaitForFieldRows(&session, "     223")) << ScreenText(&session);
  }
  SendKeys(&session, "x\x1b");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
}

TEST_F(Terminals, PanelAndLearningScreensOnASmallWindowAskForTheSize) {
  struct Case {
    const char* program;
    int cols, rows;
    const char* notice;
    int row;  // where the screen's text stands once the window is 80 x 25
    const char* text;
  } cases[] = {
      {"kavrosim/kavrosim", 60, 16, "at least 66 x 11", 11,
       "0 release all  o one at a time: on   p port  b port on/off  q quit"},
      {"kavrosim/kavrosim", 80, 10, "at least 66 x 11", 11,
       "0 release all  o one at a time: on   p port  b port on/off  q quit"},
      {"kavrocfg/kavrocfg", 60, 2, "at least 62 x 10", 1,
       "Press any key when you have moved the joystick as requested!"},
      {"kavrocfg/kavrocfg", 80, 9, "at least 62 x 10", 4, "     left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.cols << " x " << c.rows);
    Start(c.program, c.cols, c.rows, {}, {"KAVROPATH=" + dir, "KAVROPORT"});
    ASSERT_TRUE(WaitForWords(&session, c.notice)) << ScreenText(&session);
    // While the panel is not shown its keys do nothing.
    SendKeys(&session, "\x1b[D");
    Pump(&session, 200);
    EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->closedSwitches), 0u);
    ResizeTerm(&session, 80, 25);
    ExpectRows(&session, c.row, {c.text});
    EXPECT_THAT(ScreenText(&session), Not(HasSubstr("at least")));
    CloseTerm(&session);
  }
}

TEST_F(Terminals, TerminalsThatCannotPlaceTheCursorAreRefused) {
  for (const char* program : {"porttest/porttest", "kavrosim/kavrosim", "kavrocfg/kavrocfg"}) {
    SCOPED_TRACE(program);
    Start(program, 80, 25, {}, {"TERM=dumb", "KAVROPATH=" + dir});
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, 1);
    EXPECT_THAT(RowText(&session, 1), HasSubstr("TERM=dumb cannot place the cursor"))
        << ScreenText(&session);
    EXPECT_EQ(RowText(&session, 2), "");
    EXPECT_THAT(session.output, Not(HasSubstr("GAME OVER")));
    CloseTerm(&session);
  }
}

// A vt100's strings carry delays ("$<5>" in cup, "$<50>" in clear) for curses to
// wait out: what the console writes itself (the scrolls of typed lines, the last
// screen left after the end) must leave them out rather than show them.
TEST_F(Terminals, DelaysInTheTerminalsStringsAreNeverShown) {
  Start("porttest/porttest", 80, 25, {}, {"TERM=vt100"});
  ASSERT_TRUE(WaitForText(&session, " ESC - GAME OVER")) << ScreenText(&session);
  for (int read = 0; read < 4; ++read) SendKeys(&session, "R");
  ASSERT_TRUE(WaitForRow(&session, 16, "actual value:223")) << ScreenText(&session);
  QuitAtMenu(&session);
  EXPECT_THAT(session.output, Not(HasSubstr("$<")));
  EXPECT_EQ(RowText(&session, 16), "actual value:223") << ScreenText(&session);
  EXPECT_EQ(RowText(&session, 23), " ESC - GAME OVER") << ScreenText(&session);
}

TEST_F(Terminals, WriteReadsTheNumberBeforeATabOrControlCharacter) {
  struct Case {
    std::string typed;
    std::string echo;  // the prompt's row as shown
    uint8_t written;
  } cases[] = {
      {"7\tjunk\r", "value to write : 7      junk", 7},
      {"12\x0b"
       "34\r",
       "value to write : 12\xe2\x99\x82"
       "34",
       12},
      {"\t 5\r", "value to write :         5", 5},
      {"9\t\b\b3\r", "value to write : 3", 3},  // Backspace takes the Tab's blanks away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    Start("porttest/porttest", 80, 25);
    ASSERT_TRUE(WaitForText(&session, "GAME OVER")) << ScreenText(&session);
    SendKeys(&session, "w");
    ASSERT_TRUE(WaitForText(&session, "value to write :")) << ScreenText(&session);
    SendKeys(&session, c.typed);
    ASSERT_TRUE(WaitForRow(&session, 11, c.echo)) << ScreenText(&session);
    ASSERT_TRUE(WaitForRow(&session, 18, " ESC - GAME OVER")) << ScreenText(&session);
    EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->data), c.written);
    EXPECT_FALSE(session.exited);
    CloseTerm(&session);
  }
}

TEST_F(Terminals, AC1ControlTypedIsShownAsGlyphsNeverSentBack) {
  // U+009B, the 8-bit CSI, is a control to a UTF-8 terminal: echoed as it was
  // typed it would start an escape sequence of the terminal's own. It shows as the
  // glyphs of its two bytes, at the prompt and in the screen left at the end.
  Start("porttest/porttest", 80, 25);
  ASSERT_TRUE(WaitForText(&session, "GAME OVER")) << ScreenText(&session);
  SendKeys(&session, "w");
  ASSERT_TRUE(WaitForText(&session, "value to write :")) << ScreenText(&session);
  SendKeys(&session, "5\xc2\x9b");
  ASSERT_TRUE(WaitForRow(&session, 11, "value to write : 5\xe2\x94\xac\xc2\xa2"))
      << ScreenText(&session);
  SendKeys(&session, "\r");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 106);
  EXPECT_EQ(RowText(&session, 11), "value to write : 5\xe2\x94\xac\xc2\xa2");
  EXPECT_EQ(session.output.find("\xc2\x9b"), std::string::npos);
}

TEST_F(Terminals, OnlyABareEscapeEndsTheMenu) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Alt+x", "\x1bx"},
      {"Alt+Shift+A",
       "\x1b"
       "A"},
      {"ESC O and a high byte", "\x1bO\xff"},
      {"ESC [ and a UTF-8 letter", "\x1b[\xc3\xa9"},
      {"an OSC string", "\x1b]0;title\x07"},
      {"an unknown sequence", "\x1b[99~"},
  };
  Start("porttest/porttest", 80, 25);
  ASSERT_TRUE(WaitForText(&session, "GAME OVER")) << ScreenText(&session);
  uint8_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A write after each: the register shows that the menu went on reading keys.
    SendKeys(&session, c.bytes);
    Pump(&session, 100);
    ++value;
    SendKeys(&session, "w" + std::to_string(value) + "\r");
    for (int i = 0; i < 250 && portio::SimLoad(SimPort(&sim, 1)->data) != value && !session.exited;
         ++i) {
      Pump(&session, 20);
    }
    ASSERT_FALSE(session.exited) << "ended with " << session.status;
    EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->data), value);
  }
  QuitAtMenu(&session);
}

TEST_F(Terminals, LongMessagesWrapAtBlanks) {
  // An interface file that cannot be made: its message is longer than a row of
  // 40 columns, and every word of it shorter.
  std::string path = dir + "/m/k.sim";
  Start("porttest/porttest", 40, 25, {}, {"KAVROSIM=" + path});
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 1);
  std::string message =
      "simulated interface " + path + ": cannot be created: No such file or directory";
  EXPECT_NE(ShownWords(&session).find(message), std::string::npos) << ScreenText(&session);
  // Each word stands whole on one row.
  std::string screen = ScreenText(&session);
  for (size_t at = 0; at < message.size();) {
    size_t end = std::min(message.find(' ', at), message.size());
    std::string word = message.substr(at, end - at);
    EXPECT_NE(screen.find(word), std::string::npos) << word << " is cut\n" << screen;
    at = end + 1;
  }
}

using TypedNames = KavrocfgRun;

TEST_F(TypedNames, UnsafeNamesAreReadAgainAndUtf8NamesShowAndCutWhole) {
  struct Case {
    std::vector<std::string> rejected;  // read again; shown as typed
    std::vector<std::string> shown;
    std::string typed;
    std::string success;  // the success line
    std::string file;
  } cases[] = {
      {{"a\tb", "ab\x0b"},
       {"a       b", "ab\xe2\x99\x82"},
       "joy\xc3\xa9",
       "JOY\xc3\xa9.CFG written successfully",
       "JOY\xc3\xa9.cfg"},
      {{}, {}, "abcdefg\xc3\xa9xyz", "ABCDEFG.CFG written successfully", "ABCDEFG.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Start();
    RunDialogue(configformat::ExampleControlMap());
    for (const std::string& typed : c.rejected) SendKeys(&session, typed + "\r");
    SendKeys(&session, c.typed + "\r");
    ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
    EXPECT_EQ(session.status, 0);
    int row = 2;
    for (const std::string& shown : c.shown) EXPECT_EQ(RowText(&session, row++), shown);
    EXPECT_EQ(RowText(&session, row++), c.typed);
    EXPECT_EQ(RowText(&session, row), c.success) << ScreenText(&session);
    EXPECT_EQ(DirectoryNames(configDir), std::vector<std::string>{c.file});
    for (const std::string& name : DirectoryNames(configDir)) {
      std::remove((configDir + "/" + name).c_str());
    }
    CloseTerm(&session);
  }
}

using AnsweringTerminal = KavrocfgRun;

TEST_F(AnsweringTerminal, ACursorReportForAnAnswerMakesNoLearningAttempt) {
  // Every key makes an attempt; a terminal answering the status query with a
  // cursor report sends what ends as F3 does.
  Start();
  SetAnswerForm(&session, "\x1b[24;80R", 0);  // before the first frame is read
  ASSERT_TRUE(WaitForRow(&session, 4, "     left")) << ScreenText(&session);
  Pump(&session, 1000);
  std::vector<LoggedTone> tones;
  std::string error;
  ReadToneLog(toneLog, &tones, &error);
  EXPECT_TRUE(tones.empty()) << tones.size() << " tones: attempts no one made";
  EXPECT_EQ(RowText(&session, 4), "     left");
  EXPECT_EQ(RowText(&session, 5), "");
  Learn(1, configformat::ControlKind::kLeft, portio::SwitchId{3, portio::kPaperEndLine});
  EXPECT_TRUE(WaitForRow(&session, 5, "     right")) << ScreenText(&session);
}

}  // namespace
