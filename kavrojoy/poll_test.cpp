// The poll loop's timing and its end on a failing port.

#include "kavrojoy/poll.h"

#include <gtest/gtest.h>

namespace {

TEST(NextDeadline, OnePeriodOnUnlessBehind) {
  struct Case {
    const char* what;
    timespec deadline;
    long period;
    timespec now;
    timespec expected;
  };
  const Case cases[] = {
      {"on time", {5, 0}, 10000000, {5, 1000}, {5, 10000000}},
      {"across a second", {5, 995000000}, 10000000, {5, 996000000}, {6, 5000000}},
      {"the next deadline exactly now", {5, 0}, 10000000, {5, 10000000}, {5, 10000000}},
      {"late but within the period", {5, 0}, 10000000, {5, 9999999}, {5, 10000000}},
      {"a stall: one period after now", {5, 0}, 10000000, {9, 500000000}, {9, 510000000}},
      {"1 Hz", {5, 999999999}, 1000000000, {6, 0}, {6, 999999999}},
  };
  for (const Case& c : cases) {
    timespec next = NextDeadline(c.deadline, c.period, c.now);
    EXPECT_EQ(next.tv_sec, c.expected.tv_sec) << c.what;
    EXPECT_EQ(next.tv_nsec, c.expected.tv_nsec) << c.what;
  }
}

TEST(RunPolling, APortThatFailsEndsTheLoopWithItsMessage) {
  JoyConfig config;
  PortBinding port;  // bound to nothing: the first access fails
  JoyDevices devices;
  PollState poll;
  poll.periodNs = 10000000;
  std::string error;
  EXPECT_FALSE(RunPolling(config, &port, devices, &poll, &error));
  EXPECT_NE(error.find("WriteData failed"), std::string::npos) << error;
}

}  // namespace
