// kavrocfg's command line: the number of joysticks, hands-free learning, help and
// version, and what is refused.

#include "kavrocfg/options.h"

#include <gtest/gtest.h>

namespace kavrocfg {

namespace {

// Runs ParseConfigOptions over two tables, one of accepted command lines and one of refused ones,
// with a fresh ConfigOptions and message for each row. Accepted rows compare the verdict and both
// option fields, also where help or version cut the scan short. Refused rows check the verdict and
// a piece of the message, which tells which rule did the refusing.
TEST(ParseConfigOptions, JoysticksHandsFreeHelpAndVersion) {
  struct Case {
    std::vector<std::string_view> args;
    OptionsResult result;
    int joysticks;
    bool handsFree;
  } cases[] = {
      {{}, OptionsResult::kRun, 6, false},
      {{"--joysticks", "2"}, OptionsResult::kRun, 2, false},
      {{"--joysticks=1"}, OptionsResult::kRun, 1, false},
      {{"--joysticks", "6"}, OptionsResult::kRun, 6, false},
      {{"--joysticks", "3", "--joysticks", "4"}, OptionsResult::kRun, 4, false},  // the last counts
      {{"--hands-free"}, OptionsResult::kRun, 6, true},
      {{"--hands-free", "--joysticks", "3"}, OptionsResult::kRun, 3, true},
      {{"--joysticks=2", "--hands-free", "--hands-free"}, OptionsResult::kRun, 2, true},
      {{"--help"}, OptionsResult::kHelp, 6, false},
      {{"-h"}, OptionsResult::kHelp, 6, false},
      {{"--version"}, OptionsResult::kVersion, 6, false},
      {{"--joysticks", "2", "--version"}, OptionsResult::kVersion, 2, false},
      // "--" ends the options; a count may begin with a dash and is then refused.
      {{"--hands-free", "--"}, OptionsResult::kRun, 6, true},
      {{"-h", "--joysticks", "9"}, OptionsResult::kHelp, 6, false},
  };
  for (const Case& c : cases) {
    ConfigOptions options;
    std::string error;
    // The row without arguments has no args[0] to name it by.
    std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]);
    EXPECT_EQ(ParseConfigOptions(c.args, &options, &error), c.result) << what << ": " << error;
    // Options read before the scan stopped are kept: "--joysticks 2 --version" answers kVersion
    // with 2, while "-h --joysticks 9" still has the default 6.
    EXPECT_EQ(options.joysticks, c.joysticks) << what;
    EXPECT_EQ(options.handsFree, c.handsFree) << what;
  }
}

// How the words are split decides which message appears. The word after --joysticks is its value
// even when it is --help, so it is refused as a count; "--joysticks=" carries an empty value,
// refused before the 2 behind it is looked at.
TEST(ParseConfigOptions, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string_view> args;
    const char* says;  // in the message
  } cases[] = {
      {{"--joysticks"}, "needs the number"},
      {{"--joysticks", "0"}, "1 to 6, not '0'"},
      {{"--joysticks", "7"}, "1 to 6, not '7'"},
      {{"--joysticks", "12"}, "not '12'"},
      {{"--joysticks", ""}, "not ''"},
      {{"--joysticks=", "2"}, "not ''"},
      {{"--joysticks", "+2"}, "not '+2'"},
      {{"joy1"}, "unknown argument 'joy1'"},
      {{"-j", "2"}, "unknown argument '-j'"},
      {{"--hands-free=yes"}, "unknown argument '--hands-free=yes'"},
      {{"--hands-free", "2"}, "unknown argument '2'"},
      {{"--", "--help"}, "unknown argument '--help'"},
      {{"--hands"}, "unknown argument '--hands'"},  // the whole name only
      {{"--joysticks", "--help"}, "not '--help'"},
      {{"-x"}, "unknown argument '-x'"},
      {{"--joysticks=\x1b[2J"}, "not '\\e[2J'"},
  };
  for (const Case& c : cases) {
    ConfigOptions options;
    std::string error;
    EXPECT_EQ(ParseConfigOptions(c.args, &options, &error), OptionsResult::kUsageError)
        << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
  }
}

}  // namespace

}  // namespace kavrocfg
