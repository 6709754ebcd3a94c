// kavrojoy's command line and environment: the file's path from a path or a name,
// the rate, the hold time, the port, and the usage errors, outside text in them
// quoted safely.

#include "kavrojoy/settings.h"

#include <gtest/gtest.h>

#include "util/quote.h"

namespace kavrojoy {

namespace {

TEST(ParseJoySettings, PathNameRateHoldAndPort) {
  struct Case {
    std::vector<std::string_view> args;
    const char* port;      // KAVROPORT
    const char* debounce;  // KAVRODEBOUNCE
    const char* config;    // the word the file is looked for by
    unsigned rate;
    unsigned debounceMs;
    int portNumber;
  };
  const Case cases[] = {
      {{"/home/a/kavro/JOY1.cfg"}, "", "", "/home/a/kavro/JOY1.cfg", 100, 5, 1},
      {{"JOY1.cfg"}, "", "", "JOY1.cfg", 100, 5, 1},
      {{"joy1"}, "2", "", "joy1", 100, 5, 2},
      {{"abcdefghij"}, "3", "", "abcdefghij", 100, 5, 3},
      {{"--rate", "1000", "/k/J.cfg"}, "", "", "/k/J.cfg", 1000, 5, 1},
      {{"/k/J.cfg", "-r", "1"}, "", "", "/k/J.cfg", 1, 5, 1},
      {{"--rate=10000", "/k/J.cfg"}, "", "", "/k/J.cfg", 10000, 5, 1},
      {{"--debounce", "0", "/k/J.cfg"}, "", "", "/k/J.cfg", 100, 0, 1},
      {{"--debounce=1000", "/k/J.cfg"}, "", "", "/k/J.cfg", 100, 1000, 1},
      {{"/k/J.cfg"}, "", "12", "/k/J.cfg", 100, 12, 1},                    // the service's
      {{"--debounce", "3", "/k/J.cfg"}, "", "12", "/k/J.cfg", 100, 3, 1},  // the option's
      {{"--debounce", "3", "/k/J.cfg"}, "", "x", "/k/J.cfg", 100, 3, 1},
      // After "--" a file may begin with a dash; options stand before or after the file.
      {{"-r", "7", "--", "-j.cfg"}, "", "", "-j.cfg", 7, 5, 1},
      {{"/k/J.cfg", "--debounce=9", "-r50"}, "", "", "/k/J.cfg", 50, 9, 1},
  };
  for (const Case& c : cases) {
    JoySettings settings;
    std::string error;
    ASSERT_EQ(ParseJoySettings(c.args, c.port, c.debounce, &settings, &error), SettingsResult::kRun)
        << c.args[0] << ": " << error;
    EXPECT_EQ(settings.config, c.config);
    EXPECT_EQ(settings.pollRate, c.rate) << c.args[0];
    EXPECT_EQ(settings.debounceMs, c.debounceMs) << c.args[0];
    EXPECT_EQ(settings.portNumber, c.portNumber) << c.args[0];
  }
}

TEST(ParseJoySettings, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> args;
    const char* port;
    const char* message;
    const char* debounce = "";
  };
  const Case cases[] = {
      {{}, "", "which configuration file?"},
      {{""}, "", "which configuration file?"},
      {{"a.cfg", "b.cfg"}, "", "one configuration file only"},
      {{"--rate"}, "", "--rate needs a rate in hertz"},
      {{"--rate", "0", "a.cfg"}, "", "from 1 to 10000, not '0'"},
      {{"--rate=10001", "a.cfg"}, "", "not '10001'"},
      {{"-r", "100x", "a.cfg"}, "", "not '100x'"},
      {{"--rate=", "a.cfg"}, "", "not ''"},
      {{"-r", "-5", "a.cfg"}, "", "not '-5'"},
      {{"--verbose", "a.cfg"}, "", "unknown option '--verbose'"},
      {{"a.cfg"}, "4", "KAVROPORT must be one digit, 1 to 3, not '4'"},
      {{"a.cfg"}, "12", "not '12'"},
      {{"--debounce"}, "", "--debounce needs a hold time in milliseconds"},
      {{"--debounce", "1001", "a.cfg"}, "", "from 0 to 1000, not '1001'"},
      {{"--debounce=-1", "a.cfg"}, "", "not '-1'"},
      {{"a.cfg"},
       "",
       "KAVRODEBOUNCE: the hold time must be a whole number of "
       "milliseconds from 0 to 1000, not '5ms'",
       "5ms"},
      // What came from outside reaches the terminal as visible characters only.
      {{"a.cfg"}, "1\n\x1b]0;x\x07", "not '1\\n\\e]0;x\\x07'"},
      {{"--rate=\xc2\x9b"
        "2J",
        "a.cfg"},
       "",
       "not '\\xc2\\x9b2J'"},
      {{"-\x9b"
        "2J",
        "a.cfg"},
       "",
       "unknown option '-\\x9b2J'"},
      // Only whole option names, with a value or without one.
      {{"--rat", "5", "a.cfg"}, "", "unknown option '--rat'"},
      {{"--deb"}, "", "unknown option '--deb'"},
      {{"--help=1"}, "", "unknown option '--help=1'"},
      {{"a.cfg", "--", "--rate"}, "", "one configuration file only"},
  };
  for (const Case& c : cases) {
    JoySettings settings;
    std::string error;
    EXPECT_EQ(ParseJoySettings(c.args, c.port, c.debounce, &settings, &error),
              SettingsResult::kUsageError)
        << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  JoySettings settings;
  std::string error;
  EXPECT_EQ(ParseJoySettings({"a.cfg", "--help"}, "9", "", &settings, &error),
            SettingsResult::kHelp);
  EXPECT_EQ(ParseJoySettings({"--version", "--rate", "0"}, "", "", &settings, &error),
            SettingsResult::kVersion);
}

TEST(QuotedText, EveryByteATerminalActsOnIsShownAsAnEscape) {
  struct Case {
    std::string_view text;
    const char* quoted;
    const char* shown;  // in running text
  } cases[] = {
      {"/home/a/kavro/JOY1.cfg", "'/home/a/kavro/JOY1.cfg'", "/home/a/kavro/JOY1.cfg"},
      {"/home/a b/J.cfg", "'/home/a b/J.cfg'", "'/home/a b/J.cfg'"},
      {"", "''", "''"},
      {"/k\n/\r\t", "'/k\\n/\\r\\t'", "'/k\\n/\\r\\t'"},
      {"\x1b[2J\x1b]0;title\x07", "'\\e[2J\\e]0;title\\x07'", nullptr},
      {std::string_view("a\0b\x7f", 4), "'a\\x00b\\x7f'", nullptr},
      // C1 controls: in UTF-8 (CSI, OSC) and as lone bytes, which an 8-bit terminal obeys.
      {"\xc2\x9b"
       "2J\xc2\x9d",
       "'\\xc2\\x9b2J\\xc2\\x9d'", nullptr},
      {"\x9b"
       "2J\xc2",
       "'\\x9b2J\\xc2'", nullptr},
      // Printable UTF-8 stays: a no-break space, an accented letter, a CJK one, an emoji.
      {"\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x95\xb9",
       "'\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x95\xb9'",
       "\xc2\xa0\xc3\xa9\xe6\x97\xa5\xf0\x9f\x95\xb9"},
      {"it's a\\b", "'it\\'s a\\\\b'", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::QuotedText(c.text), c.quoted);
    EXPECT_EQ(util::ShownText(c.text), c.shown != nullptr ? c.shown : c.quoted);
  }
}

}  // namespace

}  // namespace kavrojoy
