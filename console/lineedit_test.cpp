// The line editor: what each key does to the line and what the screen must show.

#include "console/lineedit.h"

#include <string>

#include <gtest/gtest.h>

namespace console {

namespace {

constexpr int kMax = 126;

// Feeds |keys| and returns the editor; the echo of each step is appended to
// |echo| as a letter (c char, e erase, n end, - nothing) with erase counts.
LineEditor Type(const std::string& keys, std::string* echo = nullptr) {
  LineEditor editor;
  for (char key : keys) {
    LineStep step = EditLine(&editor, static_cast<uint8_t>(key), kMax);
    if (echo == nullptr) continue;
    switch (step.echo) {
      case LineEcho::kNothing: *echo += '-'; break;
      case LineEcho::kChar: *echo += 'c'; break;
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
    {"ControlCharactersAreIgnored", "a\t\x01\nb", "ab", false, "c---c"},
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
