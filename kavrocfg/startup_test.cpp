// The settings check of start-up: which of KAVROPATH and KAVROPORT is reported,
// with what, and which port a good setting chooses.

#include "kavrocfg/startup.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckSettings, ReportsTheFirstBadSettingOrChoosesThePort) {
  struct Case {
    std::string_view path;
    std::string_view port;
    int error;       // the ErrorKind, 0 for none
    int value;       // passed to the report
    int portNumber;  // when there is no error
  } cases[] = {
      {"", "7", kNoConfigDirectory, 0, 0},  // the path is checked first
      {"", "", kNoConfigDirectory, 0, 0},
      {" ", "", 0, 0, 1},                   // a blank path is a path
      {"/cfg", "", 0, 0, 1},
      {"/cfg", "1", 0, 0, 1},
      {"/cfg", "2", 0, 0, 2},
      {"/cfg", "3", 0, 0, 3},
      {"/cfg", "0", kInvalidPortDigit, '0', 0},
      {"/cfg", "4", kInvalidPortDigit, '4', 0},
      {"/cfg", "a", kInvalidPortDigit, 'a', 0},
      {"/cfg", " ", kInvalidPortDigit, ' ', 0},
      {"/cfg", "\xFF", kInvalidPortDigit, 0xFF, 0},  // the byte, not a negative char
      {"/cfg", "12", kPortNotOneDigit, 0, 0},
      {"/cfg", "02", kPortNotOneDigit, 0, 0},
      {"/cfg", "1 ", kPortNotOneDigit, 0, 0},
      {"/cfg", "  ", kPortNotOneDigit, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path '" << c.path << "' port '" << c.port << "'");
    SettingsCheck check = CheckSettings(c.path, c.port);
    EXPECT_EQ(check.error, c.error);
    EXPECT_EQ(check.value, c.value);
    if (c.error == 0) {
      EXPECT_EQ(check.portNumber, c.portNumber);
    }
  }
}

}  // namespace
