// The command-line words and the typed number, as tables of what the user types.

#include "porttest/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace porttest {

namespace {

TestSettings Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ParseCommandLine, Words) {
  struct Case {
    std::vector<std::string_view> args;
    int port;
    bool inverted;
  } cases[] = {
      {{}, 1, false},
      {{"2"}, 2, false},
      {{"3"}, 3, false},
      {{"3", "1"}, 1, false},
      {{"i"}, 1, true},
      {{"2", "i", "1"}, 1, true},
      {{"i", "i"}, 1, true},
      // Ignored: other case, extra characters, dashes and slashes, out of range.
      {{"I"}, 1, false},
      {{"12"}, 1, false},
      {{"-i"}, 1, false},
      {{"/2"}, 1, false},
      {{"2x"}, 1, false},
      {{"4"}, 1, false},
      {{"0"}, 1, false},
      {{"in"}, 1, false},
      {{""}, 1, false},
      // Blanks and control characters inside one argument separate words.
      {{"3 i"}, 3, true},
      {{"\t2\x01i\x1f"}, 2, true},
      {{" 3\n"}, 3, false},
      {{"2\x7fi"}, 1, false},  // DEL is no separator: one word "2<DEL>i"
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view arg : c.args) shown += "[" + std::string(arg) + "]";
    TestSettings settings = Parse(c.args);
    EXPECT_EQ(settings.portNumber, c.port) << shown;
    EXPECT_EQ(settings.inverted, c.inverted) << shown;
  }
}

TEST(ParseTypedNumber, AcceptedValues) {
  struct Case {
    std::string_view line;
    int value;
  } cases[] = {
      {"0", 0},          {"255", 255},
      {"+7", 7},         {"-0", 0},
      {"$1F", 31},       {"$1f", 31},
      {"$FF", 255},      {"+$10", 16},
      {"-$FFFFFFFF", 1},  // $FFFFFFFF is -1; negated, 1
      {"$00000013", 19}, {"000000000000000000019", 19},
      {"  \t 12", 12},   {"12 34", 12},     // the rest of the line is discarded
      {"12\tabc", 12},   {"3\x01junk", 3},  // a control character ends the word
      {"200 $zz!", 200},
  };
  for (const Case& c : cases) {
    TypedNumber number = ParseTypedNumber(c.line);
    EXPECT_FALSE(number.blank) << c.line;
    EXPECT_EQ(number.error, 0) << c.line;
    EXPECT_EQ(number.value, c.value) << c.line;
  }
}

TEST(ParseTypedNumber, BlankLinesKeepWaiting) {
  for (std::string_view line : {"", " ", "\t", "  \t  "}) {
    TypedNumber number = ParseTypedNumber(line);
    EXPECT_TRUE(number.blank) << "[" << line << "]";
    EXPECT_EQ(number.error, 0);
  }
}

TEST(ParseTypedNumber, FatalInputs) {
  struct Case {
    std::string_view line;
    int error;
  } cases[] = {
      {"256", kOutOfRange},
      {"-1", kOutOfRange},
      {"$100", kOutOfRange},
      {"$FFFFFFFF", kOutOfRange},  // -1
      {"$80000000", kOutOfRange},  // the lowest 32-bit value
      {"-$80000000", kOutOfRange},
      {"2147483647", kOutOfRange},
      {"-2147483648", kOutOfRange},
      {"abc", kNotANumber},
      {"12x", kNotANumber},
      {"x12", kNotANumber},
      {"+", kNotANumber},
      {"-", kNotANumber},
      {"$", kNotANumber},
      {"+-1", kNotANumber},
      {"$-1", kNotANumber},
      {"$1G", kNotANumber},
      {"$+1", kNotANumber},
      {"1$", kNotANumber},
      {"0x1F", kNotANumber},
      {"1.0", kNotANumber},
      {"1,5", kNotANumber},
      {"2147483648", kNotANumber},  // too long for 32 bits
      {"-2147483649", kNotANumber},
      {"99999999999999999999999", kNotANumber},
      {"$123456789", kNotANumber},  // nine hex digits
      {"$000000001", kNotANumber},
      {"\x01", kNotANumber},  // a control character where the number should be
      {" \x1b 5", kNotANumber},
      {"\xff", kNotANumber},
  };
  for (const Case& c : cases) {
    TypedNumber number = ParseTypedNumber(c.line);
    EXPECT_FALSE(number.blank) << c.line;
    EXPECT_EQ(number.error, c.error) << c.line;
  }
}

}  // namespace

}  // namespace porttest
