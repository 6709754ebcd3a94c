// kavrojoy's command line and environment: the file's path from a path or a name,
// the rate, the port, and the usage errors.

#include "kavrojoy/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseJoySettings, PathNameRateAndPort) {
  struct Case {
    std::vector<std::string_view> args;
    const char* directory;  // KAVROPATH
    const char* port;       // KAVROPORT
    const char* path;
    unsigned rate;
    int portNumber;
  };
  const Case cases[] = {
      {{"/home/a/kavro/JOY1.cfg"}, "", "", "/home/a/kavro/JOY1.cfg", 100, 1},
      {{"JOY1.cfg"}, "/elsewhere", "", "JOY1.cfg", 100, 1},
      {{"./joy"}, "/elsewhere", "", "./joy", 100, 1},
      {{"joy1"}, "/home/a/kavro", "", "/home/a/kavro/JOY1.cfg", 100, 1},
      {{"joy1"}, "/home/a/kavro/", "2", "/home/a/kavro/JOY1.cfg", 100, 2},
      {{"abcdefghij"}, "/k", "3", "/k/ABCDEFGH.cfg", 100, 3},
      {{"--rate", "1000", "/k/J.cfg"}, "", "", "/k/J.cfg", 1000, 1},
      {{"/k/J.cfg", "-r", "1"}, "", "", "/k/J.cfg", 1, 1},
      {{"--rate=10000", "/k/J.cfg"}, "", "", "/k/J.cfg", 10000, 1},
  };
  for (const Case& c : cases) {
    JoySettings settings;
    std::string error;
    ASSERT_EQ(ParseJoySettings(c.args, c.directory, c.port, &settings, &error),
              SettingsResult::kRun)
        << c.args[0] << ": " << error;
    EXPECT_EQ(settings.configPath, c.path);
    EXPECT_EQ(settings.pollRate, c.rate) << c.args[0];
    EXPECT_EQ(settings.portNumber, c.portNumber) << c.args[0];
  }
}

TEST(ParseJoySettings, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> args;
    const char* directory;
    const char* port;
    const char* message;
  };
  const Case cases[] = {
      {{}, "/k", "", "which configuration file?"},
      {{""}, "/k", "", "which configuration file?"},
      {{"a.cfg", "b.cfg"}, "", "", "one configuration file only"},
      {{"joy1"}, "", "", "'joy1' is a name, and KAVROPATH"},
      {{"--rate"}, "", "", "--rate needs a rate in hertz"},
      {{"--rate", "0", "a.cfg"}, "", "", "from 1 to 10000, not '0'"},
      {{"--rate=10001", "a.cfg"}, "", "", "not '10001'"},
      {{"-r", "100x", "a.cfg"}, "", "", "not '100x'"},
      {{"--rate=", "a.cfg"}, "", "", "not ''"},
      {{"-r", "-5", "a.cfg"}, "", "", "not '-5'"},
      {{"--verbose", "a.cfg"}, "", "", "unknown option '--verbose'"},
      {{"a.cfg"}, "", "4", "KAVROPORT must be one digit, 1 to 3, not '4'"},
      {{"a.cfg"}, "", "12", "not '12'"},
  };
  for (const Case& c : cases) {
    JoySettings settings;
    std::string error;
    EXPECT_EQ(ParseJoySettings(c.args, c.directory, c.port, &settings, &error),
              SettingsResult::kUsageError)
        << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  JoySettings settings;
  std::string error;
  EXPECT_EQ(ParseJoySettings({"a.cfg", "--help"}, "", "9", &settings, &error),
            SettingsResult::kHelp);
  EXPECT_EQ(ParseJoySettings({"--version", "--rate", "0"}, "", "", &settings, &error),
            SettingsResult::kVersion);
}

// A name is looked up in KAVROPATH, else in ~/kavro, where `make run` saves it.
TEST(JoyConfigDirectory, KavropathElseKavroInHome) {
  struct Case {
    const char* kavroPath;
    const char* home;
    const char* directory;
  } cases[] = {
      {"/k", "/home/a", "/k"},
      {"/k/", "", "/k/"},
      {"", "/home/a", "/home/a/kavro"},  // an empty or unset KAVROPATH is no directory
      {"", "/home/a/", "/home/a/kavro"},
      {"", "/", "/kavro"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoyConfigDirectory(c.kavroPath, c.home), c.directory)
        << "KAVROPATH '" << c.kavroPath << "' HOME '" << c.home << "'";
  }
  JoySettings settings;
  std::string error;
  ASSERT_EQ(ParseJoySettings({"joy1"}, JoyConfigDirectory("", "/home/a"), "", &settings,
                             &error),
            SettingsResult::kRun);
  EXPECT_EQ(settings.configPath, "/home/a/kavro/JOY1.cfg");
}

}  // namespace
