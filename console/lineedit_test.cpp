// The line editor: what each key does to the line and what the screen must show.

#include "console/lineedit.h"

#include <string>

#include <gtest/gtest.h>

namespace console {

namespace {

constexpr int kMax = 126;

// Feeds |keys| and returns the editor; the echo of each step is appended to
// |echo| as a letter (c char, e erase, n end, - nothing) with erase counts.
LineEditor Type(const std::string& keys, std::string* echo = nullptr, bool utf8 = false,
                int startCol = 0) {
  LineEditor editor;
  editor.utf8 = utf8;
  editor.startCol = startCol;
  for (char key : keys) {
    LineStep step = EditLine(&editor, static_cast<uint8_t>(key), kMax);
    if (echo == nullptr) continue;
    switch (step.echo) {
      case LineEcho::kNothing: *echo += '-'; break;
      case LineEcho::kChar:
        *echo += step.count == 1 ? "c" : "c" + std::to_string(step.count);
        break;
      case LineEcho::kErase: *echo += 'e' + std::to_string(step.count); break;
      case LineEcho::kEnd: *echo += 'n'; break;
    }
  }
  return editor;
}

struct LineCase {
  const char* name;
  std::string keys;
  std::string text;
  bool done;
  std::string echo;
};

const LineCase kLineCases[] = {
    {"EnterEndsTheLine", "12\r", "12", true, "ccn"},
    {"EmptyLine", "\r", "", true, "n"},
    {"BackspaceRemovesTheLastCharacter", "abc\bd\r", "abd", true, "ccce1cn"},
    {"BackspaceOnEmptyDoesNothing", "\b\bx", "x", false, "--c"},
    {"EscapeRemovesAllAndInputGoesOn",
     "abc\x1b"
     "de\r",
     "de", true, "ccce3ccn"},
    {"EscapeOnEmptyDoesNothing", "\x1b\x1b", "", false, "--"},
    {"TwoByteKeyIsIgnoredWhole",
     std::string("a\0H\0\x4b"
                 "b",
                 6),
     "ab", false, "c----c"},
    {"ControlCharactersAreTaken", "a\x01\nb", "a\x01\nb", false, "cccc"},
    {"TabShowsAsBlanksToTheNextStop", "7\tx\t\b\b\r", "7\t", true, "cc7cc7e7e1n"},
    {"HighBytesAreTaken", "\xe4\xff", "\xe4\xff", false, "cc"},
    {"KeysAfterEnterChangeNothing", "a\rbc\b", "a", true, "cn---"},
};

class LineEditing : public testing::TestWithParam<LineCase> {};

TEST_P(LineEditing, FollowsTheKeys) {
  const LineCase& c = GetParam();
  std::string echo;
  LineEditor editor = Type(c.keys, &echo);
  EXPECT_EQ(editor.text, c.text);
  EXPECT_EQ(editor.done, c.done);
  EXPECT_EQ(echo, c.echo);
}

INSTANTIATE_TEST_SUITE_P(Table, LineEditing, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LineEditorTab, StopsCountFromTheScreenColumnAndEndAtTheRow) {
  struct Case {
    int startCol;
    std::string echo;
  } cases[] = {{0, "c8"}, {17, "c7"}, {23, "c"}, {78, "c2"}};  // 80 columns: 78 ends the row
  for (const Case& c : cases) {
    std::string echo;
    Type("\t", &echo, false, c.startCol);
    EXPECT_EQ(echo, c.echo) << "from column " << c.startCol;
  }
}

TEST(LineEditorUtf8, CharactersAreTakenAndRemovedWhole) {
  struct Case {
    const char* name;
    std::string keys;
    std::string text;
    std::string echo;
  } cases[] = {
      {"two-byte letter, then Backspace", "j\xc3\xa9\b", "j", "ccce2"},
      {"three-byte sign, then Backspace", "\xe2\x82\xac\bx", "x", "ccce3c"},
      {"a stray continuation byte is one character", "\xa9\b", "", "ce1"},
      {"Escape frees every cell", "a\xc3\xa9\x1b", "", "ccce3"},
      // A C1 control (U+009B, the 8-bit CSI) is two bytes shown as two glyphs.
      {"a C1 control is two single bytes", "\xc2\x9b\b", "\xc2", "cce1"},
      {"U+009F is two bytes, U+00A0 one character", "\xc2\x9f\xc2\xa0\b", "\xc2\x9f", "cccce2"},
  };
  for (const Case& c : cases) {
    std::string echo;
    EXPECT_EQ(Type(c.keys, &echo, true).text, c.text) << c.name;
    EXPECT_EQ(echo, c.echo) << c.name;
  }
  // At the limit a character that does not fit whole is refused whole.
  std::string echo;
  LineEditor editor = Type(std::string(125, 'x') + "\xc3\xa9y", &echo, true);
  EXPECT_EQ(editor.text, std::string(125, 'x') + "y");
  EXPECT_EQ(echo, std::string(125, 'c') + "--c");
}

TEST(LineEditorLimit, TakesAtMost126Characters) {
  std::string echo;
  LineEditor editor = Type(std::string(130, 'x') + "\r", &echo);
  EXPECT_EQ(editor.text, std::string(126, 'x'));
  EXPECT_EQ(echo, std::string(126, 'c') + "----n");
  // Room made by Backspace is taken again.
  editor = Type(std::string(126, 'x') + "\byz");
  EXPECT_EQ(editor.text, std::string(125, 'x') + "y");
}

}  // namespace

}  // namespace console
