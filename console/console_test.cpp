// The console's key and line reading on the screen model, with the keys placed
// ahead as if typed, and the exit statuses of the ways a program ends.

#include "console/console.h"
#include "console/model.h"

#include <string>

#include <gtest/gtest.h>

namespace console {

namespace {

// Takes |row| counted from 1, whereas screen().row counts from 0. An all-blank row gives "":
// find_last_not_of returns npos, and npos + 1 wraps to 0.
std::string Row(const Screen& screen, int row) {
  std::string text = ScreenRow(screen, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct ModelConsole : testing::Test {
  // Each test gets a fresh console; the wrap positions expected below depend on its 80 columns.
  void SetUp() override { OpenModelConsole(&console, 80, 25); }
  const Screen& screen() const { return ModelScreen(console); }
  Console console;
};

TEST_F(ModelConsole, TypedAheadKeysComeFirstAndInOrder) {
  // The explicit length keeps the NUL, which would otherwise end the literal after 'a'.
  PlaceKeys(&console, std::string("a\0H", 3));
  EXPECT_TRUE(PresentAndLookForKey(&console));
  EXPECT_TRUE(PresentAndLookForKey(&console));  // looking consumes nothing
  EXPECT_EQ(ReadKey(&console), 'a');
  EXPECT_EQ(ReadKey(&console), kKeyExtended);
  EXPECT_TRUE(PresentAndLookForKey(&console));  // the scan code waits, no second key needed
  EXPECT_EQ(ReadKey(&console), kScanUp);
  EXPECT_FALSE(PresentAndLookForKey(&console));
}

TEST_F(ModelConsole, ReadLineEchoesAndEndsOnTheNextRow) {
  ConsoleWrite(&console, "value to write : ");
  PlaceKeys(&console, "12\b3\r");
  EXPECT_EQ(ReadLine(&console), "13");
  EXPECT_EQ(Row(screen(), 1), "value to write : 13");
  EXPECT_EQ(screen().col, 0);
  EXPECT_EQ(screen().row, 1);
}

TEST_F(ModelConsole, ReadLineEscapeErasesAWrappedLineFromTheScreen) {
  ConsoleWrite(&console, "value to write : ");
  // The prompt takes 17 columns, so 63 sevens fill the first row and 37 wrap onto the second;
  // Escape must blank both and bring the cursor back up behind the prompt.
  PlaceKeys(&console, std::string(100, '7') + "\x1b" + "5\r");
  EXPECT_EQ(ReadLine(&console), "5");
  EXPECT_EQ(Row(screen(), 1), "value to write : 5");
  EXPECT_EQ(Row(screen(), 2), "");
  EXPECT_EQ(screen().row, 1);
}

TEST_F(ModelConsole, ReadLineTakes126CharactersAndLeavesTheRestUnshown) {
  PlaceKeys(&console, std::string(130, 'x') + "\r");
  EXPECT_EQ(ReadLine(&console), std::string(126, 'x'));
  // The 126 characters kept fill 80 columns and 46 of the next row; the last four typed are
  // dropped, yet Enter still ends the line.
  EXPECT_EQ(Row(screen(), 1), std::string(80, 'x'));
  EXPECT_EQ(Row(screen(), 2), std::string(46, 'x'));
  EXPECT_EQ(screen().row, 2);
}

TEST_F(ModelConsole, ReadLineIgnoresTwoByteKeys) {
  // Were only the NUL skipped, the scan codes would be typed as K and M.
  PlaceKeys(&console, std::string("a\0K\0Mb\r", 7));
  EXPECT_EQ(ReadLine(&console), "ab");
  EXPECT_EQ(Row(screen(), 1), "ab");
}

using ModelConsoleDeathTest = ModelConsole;

TEST_F(ModelConsoleDeathTest, RuntimeErrorEndsWithItsCode) {
  // EXPECT_EXIT runs the call in a child process, so this console is still usable for the second
  // code.
  EXPECT_EXIT(RuntimeError(&console, 106, "WritePort"), testing::ExitedWithCode(106), "");
  EXPECT_EXIT(RuntimeError(&console, 201, "WritePort"), testing::ExitedWithCode(201), "");
}

TEST_F(ModelConsoleDeathTest, EndWithMessageEndsWithItsStatus) {
  EXPECT_EXIT(EndWithMessage(&console, "done", 3), testing::ExitedWithCode(3), "");
}

}  // namespace

}  // namespace console
