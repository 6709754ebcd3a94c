// The fixture every end-to-end suite starts from: a TestRig set up before each test
// and taken down after it, its parts under the names the tests use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/rig.h"

struct RigTest : testing::Test {
  TestRig rig;
  std::string& dir = rig.dir;
  TestSim& sim = rig.sim;              // SimSetting(sim) is among RigPortSettings
  TermSession& session = rig.session;  // the program StartOnRig(rig, &session, ...) runs

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(SetUpRig(&rig, &error)) << error;
  }
  void TearDown() override { TearDownRig(&rig); }
};
