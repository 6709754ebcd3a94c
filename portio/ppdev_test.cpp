// The ppdev backend's real code run against the shim that plays /dev/parport*
// (ctest preloads it): binding, claims, refusals and faults, access by access.

#include "portio/portio.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "advice/advice.h"
#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace portio {

namespace {

using testing::HasSubstr;

// The ppdev backend on ports the shim plays from a fresh state file.
struct PpdevBackend : testing::Test {
  std::string dir = MakeTempDir();
  TestShim shim;
  PortBinding port;
  std::string error;

  void SetUp() override {
    ASSERT_NE(dlsym(RTLD_DEFAULT, "KavroPpdevShimLoaded"), nullptr)
        << "the ppdev shim is not loaded: run this test through ctest, which preloads it";
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(CreateTestShim(dir, &shim, &error)) << error;
    setenv(kShimStateVariable, shim.path.c_str(), 1);
  }
  void TearDown() override {
    ReleasePort(&port);
    for (int n = 1; n <= kShimPorts; ++n) {
      EXPECT_EQ(ShimPort(&shim, n)->misuse, 0u) << "port " << n << " was used as ppdev forbids";
      EXPECT_EQ(ShimPort(&shim, n)->openDescriptors, 0) << "port " << n << " left open";
    }
    CloseTestShim(&shim);
    unsetenv(kShimStateVariable);
    RemoveTempDir(dir);
  }

  // The calls recorded since entry |from|, as (call, value) pairs.
  std::vector<std::pair<int, int>> Calls(uint32_t from = 0) {
    std::vector<std::pair<int, int>> calls;
    uint32_t count = std::min<uint32_t>(shim.state->logCount, kShimLogEntries);
    for (uint32_t i = from; i < count; ++i) {
      calls.emplace_back(shim.state->log[i].call, shim.state->log[i].value);
    }
    return calls;
  }
  // The calls since entry |from| are a write of each address 0 to 15, in order, each
  // followed by one status read, and nothing else; the port did not fault.
  void ExpectWholeSweep(uint32_t from) {
    std::vector<std::pair<int, int>> sweep = Calls(from);
    ASSERT_EQ(sweep.size(), 32u);
    for (int address = 0; address < 16; ++address) {
      EXPECT_EQ(sweep[2 * address], (std::pair<int, int>{kShimWriteData, 0x10 | address}));
      EXPECT_EQ(sweep[2 * address + 1].first, kShimReadStatus);
    }
    EXPECT_TRUE(CheckPort(&port, true, &error)) << error;
  }
  uint32_t RegisterAccesses(int portNumber) {
    ShimPortState* played = ShimPort(&shim, portNumber);
    return played->calls[kShimWriteData] + played->calls[kShimReadStatus];
  }
};

TEST_F(PpdevBackend, BindReadsTheBaseAddressAndClaimsExclusively) {
  const std::pair<int, uint16_t> cases[] = {{1, 888}, {3, 0x2BC}};
  for (auto [number, base] : cases) {
    SCOPED_TRACE(number);
    SimStore(ShimPort(&shim, number)->sim.base, base);
    uint32_t from = shim.state->logCount;
    ASSERT_TRUE(BindPort(number, "", &port, &error)) << error;
    EXPECT_EQ(port.portNumber, number);
    EXPECT_EQ(port.dataPort, base);
    EXPECT_TRUE(CheckPort(&port, true, &error)) << error;
    ReleasePort(&port);
    const std::vector<std::pair<int, int>> expected = {
        {kShimOpen, 0}, {kShimExclusive, 0}, {kShimClaim, 0}, {kShimRelease, 0}, {kShimClose, 0}};
    EXPECT_EQ(Calls(from), expected);
    EXPECT_EQ(shim.state->log[from].port, number);
  }
}

TEST_F(PpdevBackend, ScanIsOneWriteAndOneReadPerAddress) {
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 3, kPaperEndLine, true);
  ASSERT_TRUE(BindPort(1, "", &port, &error)) << error;
  uint32_t from = shim.state->logCount;
  SwitchId found;
  EXPECT_TRUE(ScanMatrix(&port, &found, &error)) << error;
  EXPECT_EQ(found.address, 3);
  EXPECT_EQ(found.line, kPaperEndLine);
  const std::vector<std::pair<int, int>> expected = {
      {kShimWriteData, 0x10},  {kShimReadStatus, 0xDF}, {kShimWriteData, 0x11},
      {kShimReadStatus, 0xDF}, {kShimWriteData, 0x12},  {kShimReadStatus, 0xDF},
      {kShimWriteData, 0x13},  {kShimReadStatus, 0xFF}};
  EXPECT_EQ(Calls(from), expected);

  SimSetSwitch(&ShimPort(&shim, 1)->sim, 3, kPaperEndLine, false);
  from = shim.state->logCount;
  EXPECT_TRUE(ScanMatrix(&port, &found, &error)) << error;
  EXPECT_EQ(found.line, kNoLine);
  ExpectWholeSweep(from);
}

TEST_F(PpdevBackend, ReadMatrixIsOneWriteAndOneReadPerAddressAndStopsAtAFault) {
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 1, kBusyLine, true);
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 9, kPaperEndLine, true);
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 9, kBusyLine, true);
  ASSERT_TRUE(BindPort(1, "", &port, &error)) << error;
  uint32_t from = shim.state->logCount;
  uint32_t closed;
  EXPECT_TRUE(ReadMatrix(&port, &closed, &error)) << error;
  EXPECT_EQ(closed,
            SwitchBit(1, kBusyLine) | SwitchBit(9, kPaperEndLine) | SwitchBit(9, kBusyLine));
  ExpectWholeSweep(from);

  // The device goes away at the read of address 9: what was read before it stands.
  ShimPortState* played = ShimPort(&shim, 1);
  SimStore(played->faultAfter, SimLoad(played->ioctls) + 2 * 9 + 1);
  SimStore(played->faultErrno, ENODEV);
  std::string message;
  EXPECT_FALSE(ReadMatrix(&port, &closed, &message));
  EXPECT_EQ(closed, SwitchBit(1, kBusyLine));
  EXPECT_THAT(message, HasSubstr("ReadStatus"));
  SimStore(played->faultAfter, 0u);
}

TEST_F(PpdevBackend, MissingPortNamesTheDeviceTheRemedyAndThePortsThere) {
  SimStore(ShimPort(&shim, 2)->sim.base, uint16_t{0});
  EXPECT_FALSE(BindPort(2, "", &port, &error));
  EXPECT_THAT(error, HasSubstr("/dev/parport1"));
  // The remedy this machine's drivers call for (advice/ tells the cases apart).
  EXPECT_THAT(error, HasSubstr(advice::MissingPortRemedy(Remedy::kTerminal)));
  EXPECT_THAT(error, HasSubstr("parport0"));
  EXPECT_THAT(error, HasSubstr("parport2"));
  EXPECT_EQ(shim.state->logCount, 0u) << "a device was opened";
  EXPECT_EQ(port.ops, nullptr);
}

TEST_F(PpdevBackend, RefusedBindNamesTheCauseAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    int openErrno;
    int exclusiveErrno;
    int claimErrno;
    const char* says;
  } cases[] = {
      {"no device node", ENOENT, 0, 0, "modprobe"},
      {"permission denied", EACCES, 0, 0, "group lp"},
      {"claimed elsewhere", 0, 0, EBUSY, "busy"},
      {"another driver registered", 0, 0, ENXIO, "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShimPortState* played = ShimPort(&shim, 1);
    SimStore(played->openErrno, c.openErrno);
    SimStore(played->exclusiveErrno, c.exclusiveErrno);
    SimStore(played->claimErrno, c.claimErrno);
    EXPECT_FALSE(BindPort(1, "", &port, &error));
    EXPECT_THAT(error, HasSubstr("/dev/parport0"));
    EXPECT_THAT(error, HasSubstr(c.says));
    EXPECT_EQ(port.ops, nullptr);
    EXPECT_EQ(RegisterAccesses(1), 0u);
    EXPECT_EQ(played->openDescriptors, 0);
  }
}

// Another program that holds the port: binding is refused at once with the cause,
// never left waiting for the port (ppdev would wait for a claim that is not
// exclusive). The port is free again once the holder has gone.
TEST_F(PpdevBackend, PortHeldByAnotherProgramIsRefusedAtOnce) {
  int toHolder[2], fromHolder[2];
  ASSERT_EQ(pipe(toHolder), 0);
  ASSERT_EQ(pipe(fromHolder), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only the other side's ends stay open, so the holder sees the test end.
    close(toHolder[1]);
    close(fromHolder[0]);
    PortBinding held;
    std::string holderError;
    char bound = BindPort(1, "", &held, &holderError) ? 'y' : 'n';
    (void)!write(fromHolder[1], &bound, 1);
    char done;
    (void)!read(toHolder[0], &done, 1);
    ReleasePort(&held);
    _exit(0);
  }
  close(toHolder[0]);
  close(fromHolder[1]);
  char bound = 0;
  ASSERT_EQ(read(fromHolder[0], &bound, 1), 1);
  ASSERT_EQ(bound, 'y');

  alarm(10);  // a bind that waits for the port fails here rather than hanging
  EXPECT_FALSE(BindPort(1, "", &port, &error));
  alarm(0);
  EXPECT_THAT(error, HasSubstr("/dev/parport0"));
  EXPECT_THAT(error, HasSubstr("another program"));
  EXPECT_EQ(port.ops, nullptr);
  EXPECT_EQ(RegisterAccesses(1), 0u);

  (void)!write(toHolder[1], "x", 1);
  int status;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  close(toHolder[1]);
  close(fromHolder[0]);
  EXPECT_TRUE(BindPort(1, "", &port, &error)) << error;
}

TEST_F(PpdevBackend, FaultMidScanStopsItAndIsReported) {
  struct Case {
    const char* name;
    uint32_t failingIoctl;  // counted from the bind's PPEXCL
    int error;
    const char* operation;
  } cases[] = {
      {"device gone at the write of address 3", 2 + 6 + 1, ENODEV, "WriteData"},
      {"I/O error at the read of address 3", 2 + 6 + 2, EIO, "ReadStatus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShimPortState* played = ShimPort(&shim, 1);
    SimStore(played->ioctls, 0u);
    SimStore(played->faultAfter, c.failingIoctl - 1);
    SimStore(played->faultErrno, c.error);
    ASSERT_TRUE(BindPort(1, "", &port, &error)) << error;

    SwitchId found;
    std::string message;
    EXPECT_FALSE(ScanMatrix(&port, &found, &message));
    EXPECT_EQ(found.line, kNoLine);
    EXPECT_EQ(SimLoad(played->ioctls), c.failingIoctl) << "the scan went on after the fault";
    EXPECT_THAT(message, HasSubstr("/dev/parport0"));
    EXPECT_THAT(message, HasSubstr(c.operation));
    EXPECT_THAT(message, HasSubstr(strerror(c.error)));

    // Later accesses do nothing, and the first fault is the one reported.
    std::string again;
    EXPECT_FALSE(ScanMatrix(&port, &found, &again));
    EXPECT_EQ(again, message);
    WriteData(&port, 0);
    ReadStatus(&port, false);
    EXPECT_EQ(SimLoad(played->ioctls), c.failingIoctl);
    again.clear();
    EXPECT_FALSE(CheckPort(&port, true, &again));
    EXPECT_EQ(again, message);

    SimStore(played->faultAfter, 0u);
    ReleasePort(&port);
  }
}

// A port the kernel takes away keeps the descriptor: its accesses succeed and read
// 0x00 (busy active everywhere) while /dev/parportN goes, or another device's node
// comes to stand there. Each kind of run ends in a fault with the message of a
// device gone, and nothing it read is given out as switches; a port still in place
// that reads the same answers on.
TEST_F(PpdevBackend, APortTakenAwayIsAFaultBeforeAnythingItReadIsUsed) {
  const char* const kGone =
      "/dev/parport0: ReadStatus failed: No such device. The port has gone away or stopped "
      "answering.";
  enum Run { kScan, kReadMatrix, kLiveSweeps };
  for (bool anotherNode : {false, true}) {
    for (Run run : {kScan, kReadMatrix, kLiveSweeps}) {
      SCOPED_TRACE(testing::Message()
                   << (anotherNode ? "another node" : "node gone") << ", run " << run);
      CloseTestShim(&shim);  // each run on a port of its own
      ASSERT_TRUE(CreateTestShim(dir, &shim, &error)) << error;
      SimSetSwitch(&ShimPort(&shim, 1)->sim, 6, kPaperEndLine, true);
      ASSERT_TRUE(BindPort(1, "", &port, &error)) << error;
      uint32_t closed;
      // A port still in place answers on, whatever it reads: an unpowered one
      // reads what one taken away does.
      SimStore(ShimPort(&shim, 1)->sim.idleStatus, uint8_t{0x00});
      for (int again = 0; again < 3; ++again) {
        ASSERT_TRUE(ReadMatrix(&port, &closed, &error)) << error;
      }
      SimStore(ShimPort(&shim, 1)->sim.idleStatus, uint8_t{0xDF});
      ASSERT_TRUE(ReadMatrix(&port, &closed, &error)) << error;
      ASSERT_EQ(closed, SwitchBit(6, kPaperEndLine));

      TakeShimPortAway(ShimPort(&shim, 1), anotherNode);
      std::string message;
      if (run == kScan) {
        SwitchId found;
        EXPECT_FALSE(ScanMatrix(&port, &found, &message));
        EXPECT_EQ(found.line, kNoLine);
      } else if (run == kReadMatrix) {
        EXPECT_FALSE(ReadMatrix(&port, &closed, &message));
        EXPECT_EQ(closed, 0u);
      } else {
        // A live view's sweeps, checked without |exact| as when nothing shown changes.
        uint8_t statuses[kSwitchAddresses];
        SweepStatus(&port, false, SweepsPerCheck(port), statuses);
        EXPECT_FALSE(CheckPort(&port, false, &message));
      }
      EXPECT_EQ(message, kGone);
      ReleasePort(&port);
    }
  }
}

}  // namespace

}  // namespace portio
