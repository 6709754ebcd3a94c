// The configuration file's bytes, the name rules and the path.

#include "configformat/configformat.h"

#include <gtest/gtest.h>

namespace configformat {

namespace {

TEST(ConfigFormat, WorkedExampleByteForByte) {
  std::string expected =
      "0  1 l 4 l\r\n1  1 r 4 r\r\n2  1 u 4 u\r\n3  1 d 4 d\r\n4  1 f 4 f\r\n"
      "5  2 l 5 l\r\n6  2 r 5 r\r\n7  2 u 5 u\r\n8  2 d 5 d\r\n9  2 f 5 f\r\n"
      "10 3 l 6 l\r\n11 3 r 6 r\r\n12 3 u 6 u\r\n13 3 d 6 d\r\n14 3 f 6 f\r\n"
      "15 1 * 3 *";
  std::string file = FormatConfiguration(ExampleControlMap());
  EXPECT_EQ(file, expected);
  ASSERT_EQ(file.size(), kConfigFileBytes);
  EXPECT_EQ(file.substr(0, 12), std::string("\x30\x20\x20\x31\x20\x6C\x20\x34\x20\x6C\x0D\x0A"));
  EXPECT_EQ(file.substr(180), std::string("\x31\x35\x20\x31\x20\x2A\x20\x33\x20\x2A"));
}

TEST(ConfigFormat, EmptyMapAndExtrasThatReadLikeFreePositions) {
  ControlMap map;
  std::string empty = FormatConfiguration(map);
  ASSERT_EQ(empty.size(), kConfigFileBytes);
  EXPECT_EQ(empty.substr(0, 12), "0  1 * 2 *\r\n");
  EXPECT_EQ(empty.substr(180), "15 1 * 2 *");

  // Joystick 1's extra on the paper-end line and joystick 2's on the busy line
  // write the very text of a free position; unassigned (0, 0) cells match nothing.
  MapCell(&map, 1, ControlKind::kExtra) = portio::SwitchId{7, portio::kPaperEndLine};
  MapCell(&map, 2, ControlKind::kExtra) = portio::SwitchId{7, portio::kBusyLine};
  MapCell(&map, 6, ControlKind::kDown) = portio::SwitchId{0, portio::kBusyLine};
  std::string file = FormatConfiguration(map);
  EXPECT_EQ(file.substr(0, 12), "0  1 * 6 d\r\n");
  EXPECT_EQ(file.substr(7 * 12, 12), "7  1 * 2 *\r\n");
}

TEST(ConfigName, TypedLineRules) {
  struct Case {
    std::string_view typed;
    const char* name;  // nullptr: the line is read again
  };
  const Case cases[] = {
      {"joy1", "JOY1"},
      {"abcdefghij", "ABCDEFGH"},
      {"ABCDEFGH.TXT", "ABCDEFGH"},  // the '.' is past the eighth character
      {"   ", "   "},
      {"a-z_0\xc3\xa4", "A-Z_0\xc3\xa4"},  // only a to z change
      {"", nullptr},
      {"ab.c", nullptr},
      {".cfg", nullptr},
      {"../x", nullptr},
      {"a/b", nullptr},
      {"a\tb", nullptr},
      {"ab\x0b", nullptr},
      {"x\x7f", nullptr},
      {"abcdefgh\tz", "ABCDEFGH"},  // the Tab is past the eighth character
      {"joy\xc3\xa9", "JOY\xc3\xa9"},
      {"abcdefg\xc3\xa9", "ABCDEFG"},  // the cut would split the \xc3\xa9
      {"abcdef\xe2\x82\xac", "ABCDEF"},
      // Only what the screen shows as typed: a byte that makes no UTF-8 character
      // (a raw C1 control, Latin-1, an overlong form, a surrogate, a character cut
      // short), a C1 control or an invisible character is read again.
      {"A\x9b"
       "2JCD",
       nullptr},
      {"joy\xe4", nullptr},
      {"a\xc2\x9b", nullptr},
      {"a\xc0\xaf", nullptr},
      {"ab\xed\xa0\x80", nullptr},
      {"abcdefg\xc3", nullptr},
      {"ab\xe2\x80\x8b", nullptr},  // zero-width space
      {"ab\xe2\x80\xae", nullptr},  // right-to-left override
      {"ab\xef\xbb\xbf", nullptr},  // byte-order mark
      {"ab\xef\xbf\xbe", nullptr},  // a noncharacter
      {"\xf0\x9f\x95\xb9joy", "\xf0\x9f\x95\xb9JOY"},
      {"abcdefgh\xff", "ABCDEFGH"},  // past the eighth byte: not in the name
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    bool accepted = ConfigNameFromLine(c.typed, &name);
    EXPECT_EQ(accepted, c.name != nullptr) << "typed: " << c.typed;
    if (c.name != nullptr && accepted) {
      EXPECT_EQ(name, c.name);
    }
  }
}

// The columns a UTF-8 console gives the characters below: an accent none, U+0378
// none it can place, a CJK character two.
int ConsoleColumns(uint32_t code) {
  switch (code) {
    case 0x0301: return 0;
    case 0x0378: return -1;
    case 0x6F22: return 2;
    default: return 1;
  }
}

TEST(ConfigName, TypedOnAConsoleOnlyWhatItPlacesAndAccentsWithTheirCharacter) {
  struct Case {
    std::string_view typed;
    const char* name;  // nullptr: the line is read again
  };
  const Case cases[] = {
      {"\xe6\xbc\xa2"
       "ab",
       "\xe6\xbc\xa2"
       "AB"},
      {"e\xcc\x81"
       "e\xcc\x81",
       "E\xcc\x81"
       "E\xcc\x81"},
      {"a\xcd\xb8", nullptr},  // no character in the locale
      {"\xcc\x81"
       "ab",
       nullptr},  // nothing to stand on
      {"abcdefge\xcc\x81", "ABCDEFG"},
      {"abcdefg\xcc\x81", "ABCDEF"},  // the accent does not fit: g goes with it
      {"abcde\xcc\x81\xcc\x81", "ABCD"},
      {"a\xcc\x81\xcc\x81\xcc\x81\xcc\x81", nullptr},  // nothing is left
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    bool accepted = ConfigNameFromLine(c.typed, &name, ConsoleColumns);
    EXPECT_EQ(accepted, c.name != nullptr) << "typed: " << c.typed;
    if (c.name != nullptr && accepted) {
      EXPECT_EQ(name, c.name) << "typed: " << c.typed;
    }
  }
  // A name given on a command line is read without a console: bytes as ever.
  std::string name;
  ASSERT_TRUE(ConfigNameFromLine("abcdefge\xcc\x81", &name));
  EXPECT_EQ(name, "ABCDEFGE");
}

TEST(ConfigName, PathWithAndWithoutTrailingSlash) {
  EXPECT_EQ(ConfigPathFor("/home/u/joy", "JOY1"), "/home/u/joy/JOY1.cfg");
  EXPECT_EQ(ConfigPathFor("/home/u/joy/", "JOY1"), "/home/u/joy/JOY1.cfg");
  EXPECT_EQ(ConfigPathFor("/", "JOY1"), "/JOY1.cfg");
  EXPECT_EQ(ConfigPathFor(" ", "A"), " /A.cfg");
}

}  // namespace

}  // namespace configformat
