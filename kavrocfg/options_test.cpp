// kavrocfg's command line: the number of joysticks, help and version, and what is
// refused.

#include "kavrocfg/options.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseConfigOptions, JoysticksHelpAndVersion) {
  struct Case {
    std::vector<std::string_view> args;
    OptionsResult result;
    int joysticks;
  } cases[] = {
      {{}, OptionsResult::kRun, 6},
      {{"--joysticks", "2"}, OptionsResult::kRun, 2},
      {{"--joysticks=1"}, OptionsResult::kRun, 1},
      {{"--joysticks", "6"}, OptionsResult::kRun, 6},
      {{"--joysticks", "3", "--joysticks", "4"}, OptionsResult::kRun, 4},  // the last counts
      {{"--help"}, OptionsResult::kHelp, 6},
      {{"-h"}, OptionsResult::kHelp, 6},
      {{"--version"}, OptionsResult::kVersion, 6},
      {{"--joysticks", "2", "--version"}, OptionsResult::kVersion, 2},
  };
  for (const Case& c : cases) {
    ConfigOptions options;
    std::string error;
    EXPECT_EQ(ParseConfigOptions(c.args, &options, &error), c.result)
        << (c.args.empty() ? "(none)" : c.args[0]) << ": " << error;
    EXPECT_EQ(options.joysticks, c.joysticks) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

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
