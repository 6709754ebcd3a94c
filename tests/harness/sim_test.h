// The fixture most end-to-end tests start from: a temporary directory holding a
// simulated interface file, and a terminal session for the program under test,
// all of it closed and removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

struct SimTerminalTest : testing::Test {
  std::string dir = MakeTempDir();
  TestSim sim;           // dir/kavro.sim, mapped; SimSetting(sim) points a program at it
  TermSession session;   // closed at the end if still running

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    std::string error;
    ASSERT_TRUE(CreateTestSim(dir, &sim, &error)) << error;
  }
  void TearDown() override {
    CloseTerm(&session);
    CloseTestSim(&sim);
    RemoveTempDir(dir);
  }
};
