// A kernel test's guest run as one shell script: the worked example's file written,
// the test's shell functions defined, its commands run with their output to the log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/configs.h"
#include "tests/kernel/guest.h"

// Boots a guest that writes the worked example's file to /tmp/J.cfg, runs the shell
// text |functions| (definitions) and then |commands| with their output to its log;
// the log, once the guest has ended. A guest that does not boot, or whose commands
// do not end with status 0 within four boot times, is a test failure.
inline std::string RunExampleGuest(const std::string& functions, const std::string& commands) {
  Guest guest;
  std::string error;
  if (!BootGuest(&guest,
                 WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; " + functions + "{ " +
                     commands + "; } >/dev/ttyS1",
                 &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  EXPECT_EQ(GuestExit(&guest, 4 * kGuestBootMs), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  StopGuest(&guest);
  return log;
}
