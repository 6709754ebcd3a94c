// The screen model's rules, each case a run of operations on an 80 x 25 screen
// and what the screen and the cursor show afterwards.

#include "console/screen.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace console {

namespace {

// The row without its trailing blanks, so that the cases need not spell out 80 columns. For a
// blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which makes the result empty.
std::string Row(const Screen& screen, int row) {
  std::string text = ScreenRow(screen, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One row of the table below. The test checks the cursor in every case but only the rows listed,
// so a case whose list is empty is about the cursor alone.
struct ScreenCase {
  const char* name;
  std::function<void(Screen*)> run;
  int col, row;                                   // the cursor afterwards, from 1
  std::vector<std::pair<int, std::string>> rows;  // rows to check, blanks trimmed
};

// Exactly one full row. It must stand before the table, which copies it while being initialized:
// objects of one file are initialized in the order they are defined.
const std::string k80(80, 'x');

// A table: one case to a line or two, as written.
// clang-format off
const ScreenCase kScreenCases[] = {
    {"WrapsAtColumn80", [](Screen* s) { PutText(s, k80 + "b"); }, 2, 2, {{1, k80}, {2, "b"}}},
    {"EightyCharactersThenLineEndLeaveAnEmptyRow",
     [](Screen* s) { PutText(s, k80); PutLineEnd(s); PutText(s, "next"); },
     5, 3, {{1, k80}, {2, ""}, {3, "next"}}},
    {"LineEndOnTheBottomRowScrolls",
     [](Screen* s) {
       PutText(s, "top");
       GotoXY(s, 1, 2); PutText(s, "second");
       // The line end on row 25 scrolls once: "top" is lost, "second" goes from row 2 to row 1 and
       // "bottom" from 25 to 24, while the cursor stays on the emptied row 25.
       GotoXY(s, 1, 25); PutText(s, "bottom"); PutLineEnd(s);
     },
     1, 25, {{1, "second"}, {24, "bottom"}, {25, ""}}},
    {"WritingPastTheBottomRightCornerScrolls",
     [](Screen* s) { GotoXY(s, 80, 25); PutText(s, "ab"); },
     2, 25, {{24, std::string(79, ' ') + "a"}, {25, "b"}}},
    {"LineEndMidScreenMovesDownWithoutScrolling",
     [](Screen* s) { PutText(s, "one"); PutLineEnd(s); PutText(s, "two"); },
     4, 2, {{1, "one"}, {2, "two"}}},
    {"ClearBlanksAndHomes",
     [](Screen* s) { GotoXY(s, 10, 10); PutText(s, "text"); ClearScreen(s); },
     1, 1, {{10, ""}}},
    {"GotoBelowOneClampsToOne", [](Screen* s) { GotoXY(s, 0, -3); PutText(s, "a"); }, 2, 1, {{1, "a"}}},
    {"GotoBeyondTheEdgeClampsToTheEdge",
     [](Screen* s) { GotoXY(s, 200, 30); }, 80, 25, {}},
    {"GotoMixedClamps", [](Screen* s) { GotoXY(s, -5, 12); }, 1, 12, {}},
    {"NumberRightAligned", [](Screen* s) { PutNumber(s, 5, 4); }, 5, 1, {{1, "   5"}}},
    {"NegativeNumberRightAligned", [](Screen* s) { PutNumber(s, -12, 4); }, 5, 1, {{1, " -12"}}},
    {"NumberWiderThanItsFieldIsNotCut", [](Screen* s) { PutNumber(s, 123456, 3); }, 7, 1,
     {{1, "123456"}}},
    {"NumberWidthZeroHasNoPadding", [](Screen* s) { PutNumber(s, 7, 0); }, 2, 1, {{1, "7"}}},
    {"NumberFieldsWrapTenToARow",
     [](Screen* s) { for (int i = 0; i < 11; ++i) PutNumber(s, 255, 8); },
     9, 2, {{2, "     255"}}},
    {"ControlBytesAreCharacters",
     [](Screen* s) { PutText(s, std::string("a\rb\nc", 5)); },
     6, 1, {{1, std::string("a\rb\nc", 5)}}},
    {"WrappedTextMovesAWordThatWouldCrossTheEdge",
     [](Screen* s) { GotoXY(s, 70, 1); PutWrappedText(s, "file does not exist"); },
     10, 2, {{1, std::string(69, ' ') + "file does"}, {2, "not exist"}}},
    {"WrappedTextLeavesTheLastColumnToTheCursor",
     [](Screen* s) { PutWrappedText(s, std::string(76, 'x') + " abc def"); },
     8, 2, {{1, std::string(76, 'x')}, {2, "abc def"}}},
    {"WrappedTextCutsAWordLongerThanARow",
     [](Screen* s) { PutWrappedText(s, "a " + k80 + "bc"); },
     5, 2, {{1, "a " + std::string(78, 'x')}, {2, "xxbc"}}},
    {"CellsPutInTheBottomRowStopAtTheEdgeAndNeitherScrollNorMoveTheCursor",
     [](Screen* s) { GotoXY(s, 3, 4); PutCells(s, 78, 25, "abcdef"); PutCells(s, 1, 26, "x"); },
     3, 4, {{24, ""}, {25, std::string(77, ' ') + "abc"}}},
    {"ScrollUpTakesTheCursorAlong",
     [](Screen* s) { GotoXY(s, 1, 3); PutText(s, "third"); ScrollScreenUp(s, 2); },
     6, 1, {{1, "third"}, {3, ""}}},
};
// clang-format on

class ScreenRules : public testing::TestWithParam<ScreenCase> {};

// Each case starts from a fresh blank screen with the cursor in the corner, so the order of the
// cases does not matter. The model counts the cursor from 0 and the table from 1, hence the + 1.
TEST_P(ScreenRules, ShowsWhatTheRulesSay) {
  const ScreenCase& c = GetParam();
  Screen screen;
  ResetScreen(&screen, 80, 25);
  c.run(&screen);
  EXPECT_EQ(screen.col + 1, c.col);
  EXPECT_EQ(screen.row + 1, c.row);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(screen, row), text) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenRules, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           // The case's name becomes part of the test's name, so it has to be
                           // unique in the table and made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

TEST(ScreenChanges, EveryChangeBumpsTheCounter) {
  Screen screen;
  ResetScreen(&screen, 80, 25);
  // Taken after ResetScreen, which counts a change of its own.
  uint64_t before = screen.changes;
  PutChar(&screen, 'a');
  EXPECT_GT(screen.changes, before);
  before = screen.changes;
  GotoXY(&screen, 5, 5);
  EXPECT_GT(screen.changes, before);
}

TEST(ScreenChanges, CellsPutAsTheyStandAreNoChange) {
  Screen screen;
  ResetScreen(&screen, 80, 25);
  PutCells(&screen, 5, 2, "abc");
  uint64_t before = screen.changes;
  PutCells(&screen, 5, 2, "abc");
  // Blanks put over cells that are already blank are no change either.
  PutCells(&screen, 1, 3, "   ");
  EXPECT_EQ(screen.changes, before);
  // Columns 5 to 7 hold "abc". "bd" from column 6 finds the b in place and turns the c into d; one
  // differing cell is enough for the change to count.
  PutCells(&screen, 6, 2, "bd");
  EXPECT_GT(screen.changes, before);
  EXPECT_EQ(ScreenRow(screen, 2).substr(0, 8), "    abd ");
}

TEST(ScreenResize, KeepsTheTopLeftAndTheCursorInside) {
  Screen screen;
  ResetScreen(&screen, 80, 25);
  PutText(&screen, "hello world");
  GotoXY(&screen, 70, 20);
  // The cursor, at column 69 and row 19 from 0, is outside the new 5 x 10 size and is pulled back
  // to its last column and row, 4 and 9. Of "hello world" the first 5 bytes fit.
  ResizeScreen(&screen, 5, 10);
  EXPECT_EQ(ScreenRow(screen, 1), "hello");
  EXPECT_EQ(screen.col, 4);
  EXPECT_EQ(screen.row, 9);
  // A size of 0 x 0 is taken as 1 x 1, so one cell is left, and it still holds the "h" that the
  // earlier resize kept.
  ResizeScreen(&screen, 0, 0);
  EXPECT_EQ(screen.cols, 1);
  EXPECT_EQ(screen.rows, 1);
  EXPECT_EQ(ScreenRow(screen, 1), "h");
}

}  // namespace

}  // namespace console
