// The poll loop's timing and its end on a failing port or a simulated interface
// whose file is cut short under it.

#include "kavrojoy/poll.h"

#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>

#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace kavrojoy {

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
  configformat::ControlMap config;
  portio::PortBinding port;  // bound to nothing: the first access fails
  JoyDevices devices;
  PollState poll;
  poll.periodNs = 10000000;
  std::string error;
  EXPECT_EQ(RunPolling(config, &port, devices, &poll, &error), PollEnd::kPortFault);
  EXPECT_NE(error.find("WriteData failed"), std::string::npos) << error;
}

bool HangupBlocked() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGHUP) == 1;
}

// SIGHUPs coalesce: the first asks for a reload and holds the rest back, pending,
// until the reload begins; one that came meanwhile then asks for one more at once.
TEST(CatchSignals, SighupsAreHeldUntilTheReloadBeginsThenAskOnceMore) {
  CatchSignals();
  gReloadAsked = 0;
  ASSERT_FALSE(HangupBlocked());
  for (int i = 0; i < 1000; ++i) raise(SIGHUP);
  EXPECT_EQ(gReloadAsked, 1);
  EXPECT_TRUE(HangupBlocked());
  ListenForReload();  // the 999 others, one pending signal, ask once more
  EXPECT_EQ(gReloadAsked, 1);
  EXPECT_TRUE(HangupBlocked());
  ListenForReload();  // none came since
  EXPECT_EQ(gReloadAsked, 0);
  EXPECT_FALSE(HangupBlocked());
}

// The poll loop on a simulated interface of its own, bound as port 1.
struct PollingOnSim : testing::Test {
  std::string dir;
  TestSim sim;
  portio::PortBinding port;
  configformat::ControlMap config;
  JoyDevices devices;
  PollState poll;
  std::string error;

  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_TRUE(CreateTestSim(dir, &sim, &error)) << error;
    ASSERT_TRUE(portio::BindPort(1, sim.path, &port, &error)) << error;
  }
  void TearDown() override {
    portio::ReleasePort(&port);
    CloseTestSim(&sim);
    RemoveTempDir(dir);
  }
};

// A reload asked for again and again, as a storm of SIGHUP asks: each return comes
// after a poll and the least time between two, and the polls keep their period.
TEST_F(PollingOnSim, ReloadsAskedWithoutPauseLeaveThePollsTheirRate) {
  portio::SimPortRecord* simPort = SimPort(&sim, 1);
  poll.periodNs = 2000000;
  poll.reloadGapNs = 5000000;
  int64_t reloaded = 0;
  for (int reload = 0; reload < 20; ++reload) {
    gReloadAsked = 1;
    uint32_t reads = portio::SimLoad(simPort->readCount);
    timespec due = poll.deadline;
    ASSERT_EQ(RunPolling(config, &port, devices, &poll, &error), PollEnd::kReload) << error;
    uint32_t polls = (portio::SimLoad(simPort->readCount) - reads) / 16;
    EXPECT_GE(polls, 1u) << "reload " << reload;
    if (reload > 0) {
      EXPECT_GE(poll.reloadNs - reloaded, poll.reloadGapNs) << "reload " << reload;
      // Every poll due a whole period after the one before, or later.
      long apart =
          (poll.deadline.tv_sec - due.tv_sec) * 1000000000L + (poll.deadline.tv_nsec - due.tv_nsec);
      EXPECT_GE(apart, static_cast<long>(polls) * poll.periodNs) << "reload " << reload;
    }
    reloaded = poll.reloadNs;
  }
  gReloadAsked = 0;
}

// The file cut short raises SIGBUS at the next read: a port fault that names the
// file, not the end of the process; the loop can be entered again and fails again.
// The signals are caught first, as the program does.
TEST_F(PollingOnSim, ASimulatedFileCutShortIsAPortFault) {
  CatchSignals();
  ASSERT_EQ(truncate(sim.path.c_str(), 0), 0);
  poll.periodNs = 10000000;
  for (int attempt = 0; attempt < 2; ++attempt) {
    error.clear();
    EXPECT_EQ(RunPolling(config, &port, devices, &poll, &error), PollEnd::kPortFault);
    EXPECT_EQ(error, "the simulated interface " + sim.path +
                         " (port 1): the file was cut short under the program (it must be "
                         "exactly 64 bytes). The port has gone away.");
  }
}

}  // namespace

}  // namespace kavrojoy
