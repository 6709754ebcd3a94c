// The settings check of start-up: which of KAVROPATH and KAVROPORT is reported,
// with what, and which port a good setting chooses.

#include "kavrocfg/startup.h"

#include <gtest/gtest.h>

namespace kavrocfg {

namespace {

TEST(CheckSettings, ReportsTheFirstBadSettingOrChoosesThePort) {
  struct Case {
    std::string_view path;
    std::string_view port;
    ErrorKind error;
    int value;       // passed to the report
    int portNumber;  // when there is no error
  } cases[] = {
      {"", "7", ErrorKind::kNoConfigDirectory, 0, 0},  // the path is checked first
      {"", "", ErrorKind::kNoConfigDirectory, 0, 0},
      {" ", "", ErrorKind::kNone, 0, 1},  // a blank path is a path
      {"/cfg", "", ErrorKind::kNone, 0, 1},
      {"/cfg", "1", ErrorKind::kNone, 0, 1},
      {"/cfg", "2", ErrorKind::kNone, 0, 2},
      {"/cfg", "3", ErrorKind::kNone, 0, 3},
      {"/cfg", "0", ErrorKind::kInvalidPortDigit, '0', 0},
      {"/cfg", "4", ErrorKind::kInvalidPortDigit, '4', 0},
      {"/cfg", "a", ErrorKind::kInvalidPortDigit, 'a', 0},
      {"/cfg", " ", ErrorKind::kInvalidPortDigit, ' ', 0},
      {"/cfg", "\xFF", ErrorKind::kInvalidPortDigit, 0xFF, 0},  // the byte, not a negative char
      {"/cfg", "12", ErrorKind::kPortNotOneDigit, 0, 0},
      {"/cfg", "02", ErrorKind::kPortNotOneDigit, 0, 0},
      {"/cfg", "1 ", ErrorKind::kPortNotOneDigit, 0, 0},
      {"/cfg", "  ", ErrorKind::kPortNotOneDigit, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path '" << c.path << "' port '" << c.port << "'");
    SettingsCheck check = CheckSettings(c.path, c.port);
    EXPECT_EQ(check.error, c.error);
    EXPECT_EQ(check.value, c.value);
    if (c.error == ErrorKind::kNone) {
      EXPECT_EQ(check.portNumber, c.portNumber);
    }
  }
}

}  // namespace

}  // namespace kavrocfg
