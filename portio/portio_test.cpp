// The port library: sense-line decoding, the matrix scan and read and binding on
// the simulated interface, and the ppdev backend's real code run against the shim that
// plays /dev/parport* (ctest preloads it).

#include "portio/portio.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "portio/simport.h"
#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace {

using testing::HasSubstr;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

TEST(SenseLines, DecodeEachStatusByte) {
  struct Case {
    uint8_t status;
    bool paperEnd;
    bool busy;
    SenseLine line;
  } cases[] = {
      {0x00, false, true, kBusyLine},     {0xFF, true, false, kPaperEndLine},
      {0x7F, true, true, kBusyLine},      {0xDF, false, false, kNoLine},
      {0x80, false, false, kNoLine},      {0xA0, true, false, kPaperEndLine},
      {0x20, true, true, kBusyLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int(c.status));
    EXPECT_EQ(PaperEndActive(c.status), c.paperEnd);
    EXPECT_EQ(BusyActive(c.status), c.busy);
    EXPECT_EQ(DecodeSenseLine(c.status), c.line);
  }
}

// A fresh simulated interface file in a directory of its own, bound by its path.
struct SimulatedBackend : testing::Test {
  std::string dir = MakeTempDir();
  TestSim sim;
  std::string simFile;  // what the program's KAVROSIM would say
  PortBinding port;
  std::string error;

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(CreateTestSim(dir, &sim, &error)) << error;
    simFile = sim.path;
  }
  void TearDown() override {
    ReleasePort(&port);
    CloseTestSim(&sim);
    RemoveTempDir(dir);
  }
};

TEST_F(SimulatedBackend, ScanStopsAtTheFirstActivePosition) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> closed;  // (address, line)
    uint8_t idleStatus;
    SwitchId found;
    uint32_t writes;  // each followed by one status read
    uint8_t lastData;
  } cases[] = {
      {"paper-end at 3, busy at 7", {{3, kPaperEndLine}, {7, kBusyLine}}, 0xDF, {3, kPaperEndLine}, 4, 0x13},
      {"both lines at 5", {{5, kPaperEndLine}, {5, kBusyLine}}, 0xDF, {5, kBusyLine}, 6, 0x15},
      {"nothing closed", {}, 0xDF, {0, kNoLine}, 16, 0x1F},
      {"busy line low everywhere", {}, 0x5F, {0, kBusyLine}, 1, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPortRecord* record = SimPort(&sim, 1);
    SimStore(record->closedSwitches, 0u);
    SimStore(record->idleStatus, c.idleStatus);
    for (auto [address, line] : c.closed) SimSetSwitch(record, address, line, true);
    ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
    uint32_t writesBefore = SimLoad(record->writeCount);
    uint32_t readsBefore = SimLoad(record->readCount);

    SwitchId found = ScanMatrix(&port);
    EXPECT_EQ(found.address, c.found.address);
    EXPECT_EQ(found.line, c.found.line);
    EXPECT_EQ(SimLoad(record->writeCount) - writesBefore, c.writes);
    EXPECT_EQ(SimLoad(record->readCount) - readsBefore, c.writes);
    EXPECT_EQ(SimLoad(record->data), c.lastData);
    EXPECT_FALSE(PortFaulted(port, &error));
    ReleasePort(&port);
  }
}

TEST_F(SimulatedBackend, ReadMatrixGivesEveryClosedPositionItsBit) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> closed;  // (address, line)
    uint32_t expected;
  } cases[] = {
      {"nothing closed", {}, 0},
      {"paper-end at 0", {{0, kPaperEndLine}}, 0x00000001},
      {"busy at 0", {{0, kBusyLine}}, 0x00000002},
      {"both lines at 5", {{5, kPaperEndLine}, {5, kBusyLine}}, 0x00000C00},
      {"busy at 15", {{15, kBusyLine}}, 0x80000000},
      {"past the first active address", {{2, kBusyLine}, {3, kPaperEndLine}, {14, kBusyLine}},
       0x20000060},
      {"every switch", {}, 0xFFFFFFFF},
  };
  SimPortRecord* record = SimPort(&sim, 1);
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimStore(record->closedSwitches, c.closed.empty() ? c.expected : 0u);
    for (auto [address, line] : c.closed) SimSetSwitch(record, address, line, true);
    uint32_t writesBefore = SimLoad(record->writeCount);
    uint32_t readsBefore = SimLoad(record->readCount);
    EXPECT_EQ(ReadMatrix(&port), c.expected);
    EXPECT_EQ(SimLoad(record->writeCount) - writesBefore, 16u);
    EXPECT_EQ(SimLoad(record->readCount) - readsBefore, 16u);
    EXPECT_EQ(SimLoad(record->data), 0x1F);
  }
  EXPECT_FALSE(PortFaulted(port, &error));
}

TEST_F(SimulatedBackend, StatusReadsRawOrInvertedAndDataIsWrittenUnchanged) {
  SimStore(SimPort(&sim, 1)->idleStatus, uint8_t{0x80});
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
  WriteData(&port, 0x00);  // bit 4 clear: no address selected
  EXPECT_EQ(SimLoad(SimPort(&sim, 1)->data), 0x00);
  EXPECT_EQ(ReadStatus(&port, false), 0x80);
  uint8_t inverted = ReadStatus(&port, true);
  EXPECT_EQ(inverted, 0x7F);
  EXPECT_EQ(DecodeSenseLine(inverted), kBusyLine);
  WriteAddress(&port, 15);
  EXPECT_EQ(SimLoad(SimPort(&sim, 1)->data), 0x1F);
  EXPECT_EQ(SimLoad(SimPort(&sim, 1)->writeCount), 2u);
  EXPECT_EQ(SimLoad(SimPort(&sim, 1)->readCount), 2u);
}

TEST_F(SimulatedBackend, BindTakesThePortsBaseAndTouchesNoRegister) {
  SimStore(SimPort(&sim, 2)->data, uint8_t{0xA5});
  ASSERT_TRUE(BindPort(2, simFile, &port, &error)) << error;
  EXPECT_EQ(port.portNumber, 2);
  EXPECT_EQ(port.dataPort, 0x278);
  EXPECT_EQ(port.statusPort, 0x279);
  EXPECT_EQ(SimLoad(SimPort(&sim, 2)->data), 0xA5);
  EXPECT_EQ(SimLoad(SimPort(&sim, 2)->writeCount), 0u);
  EXPECT_EQ(SimLoad(SimPort(&sim, 2)->readCount), 0u);

  // The registers reached afterwards are port 2's, not another's.
  WriteData(&port, 0x5A);
  EXPECT_EQ(SimLoad(SimPort(&sim, 2)->data), 0x5A);
  EXPECT_EQ(SimLoad(SimPort(&sim, 1)->writeCount), 0u);
  EXPECT_EQ(SimLoad(SimPort(&sim, 3)->writeCount), 0u);
}

TEST_F(SimulatedBackend, PortWithBaseZeroIsRefused) {
  SimStore(SimPort(&sim, 2)->base, uint16_t{0});
  EXPECT_FALSE(BindPort(2, simFile, &port, &error));
  EXPECT_THAT(error, HasSubstr("printer port 2"));
  EXPECT_THAT(error, HasSubstr(sim.path));
  EXPECT_EQ(port.backend, PortBackend::kNone);
  EXPECT_EQ(SimLoad(SimPort(&sim, 2)->writeCount), 0u);
}

TEST_F(SimulatedBackend, MissingFileIsCreatedWithTheDefaults) {
  std::string path = dir + "/new.sim";
  simFile = path;
  ASSERT_TRUE(BindPort(3, simFile, &port, &error)) << error;
  EXPECT_EQ(port.dataPort, 0x3BC);
  // The layout other programs rely on, byte for byte, little-endian.
  std::vector<char> expected(64, 0);
  memcpy(expected.data(), "KAVROSIM", 8);
  expected[8] = 1;
  const uint16_t bases[] = {0x378, 0x278, 0x3BC};
  for (int n = 0; n < 3; ++n) {
    expected[16 + 16 * n] = static_cast<char>(bases[n] & 0xFF);
    expected[17 + 16 * n] = static_cast<char>(bases[n] >> 8);
    expected[19 + 16 * n] = static_cast<char>(0xDF);
  }
  EXPECT_EQ(FileBytes(path), expected);
}

TEST_F(SimulatedBackend, ForeignFileIsRefusedAndLeftAsItWas) {
  std::vector<char> good = FileBytes(sim.path);
  ASSERT_EQ(good.size(), 64u);
  struct Case {
    const char* name;
    std::vector<char> bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte short", std::vector<char>(good.begin(), good.end() - 1)},
      {"one byte long", [&] { auto b = good; b.push_back(0); return b; }()},
      {"another magic", [&] { auto b = good; b[0] = 'k'; return b; }()},
      {"version 2", [&] { auto b = good; b[8] = 2; return b; }()},
  };
  std::string path = dir + "/foreign.sim";
  simFile = path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, c.bytes);
    EXPECT_FALSE(BindPort(1, simFile, &port, &error));
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_EQ(port.backend, PortBackend::kNone);
    EXPECT_EQ(FileBytes(path), c.bytes);
  }
}

// A bound simulated port is this process's alone, as a claimed real port is; the
// other ports of the file stay free, and the claim ends however its holder ends.
TEST_F(SimulatedBackend, ClaimedPortIsRefusedUntilItsHolderHasGone) {
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
  PortBinding other;
  EXPECT_FALSE(BindPort(1, simFile, &other, &error));
  EXPECT_THAT(error, HasSubstr(sim.path));
  EXPECT_THAT(error, HasSubstr("printer port 1 is busy: another program holds it"));
  EXPECT_EQ(other.backend, PortBackend::kNone);
  ASSERT_TRUE(BindPort(2, simFile, &other, &error)) << error;
  ReleasePort(&other);
  ReleasePort(&port);
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;

  // A holder killed outright: only the kernel can let its claim go.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    PortBinding held;
    bool bound = BindPort(3, simFile, &held, &error);
    (void)!write(ready[1], &bound, sizeof bound);
    pause();
    _exit(0);
  }
  bool bound = false;
  ASSERT_EQ(read(ready[0], &bound, sizeof bound), static_cast<ssize_t>(sizeof bound));
  ASSERT_TRUE(bound);
  EXPECT_FALSE(BindPort(3, simFile, &other, &error));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(BindPort(3, simFile, &other, &error)) << error;
  ReleasePort(&other);
  close(ready[0]);
  close(ready[1]);
}

// In a sticky directory anyone may write, a file (or a link) of another user's may
// have been planted to hold the switches: refused. The owner of the directory, or
// a directory of the other user's own, is trusted.
TEST_F(SimulatedBackend, AnotherUsersFileInASharedDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  constexpr uid_t kOther = 4242;
  struct Case {
    const char* name;
    mode_t dirMode;
    uid_t dirOwner;
    uid_t fileOwner;
    bool link;  // the path is a link of fileOwner's to a file of ours
    bool refused;
  } cases[] = {
      {"another's file in a shared directory", 01777, 0, kOther, false, true},
      {"another's link in a shared directory", 01777, 0, kOther, true, true},
      {"the directory owner's file", 01777, kOther, kOther, false, false},
      {"our own file in a shared directory", 01777, kOther, 0, false, false},
      {"another's file in a directory without the sticky bit", 0755, 0, kOther, false, false},
  };
  std::vector<char> good = FileBytes(sim.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shared = dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    simFile = shared + "/kavro.sim";
    if (c.link) {
      ASSERT_EQ(symlink(sim.path.c_str(), simFile.c_str()), 0);
      ASSERT_EQ(lchown(simFile.c_str(), c.fileOwner, c.fileOwner), 0);
    } else {
      WriteFileBytes(simFile, good);
      ASSERT_EQ(chown(simFile.c_str(), c.fileOwner, c.fileOwner), 0);
    }
    ASSERT_EQ(chown(shared.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
    EXPECT_EQ(BindPort(1, simFile, &port, &error), !c.refused) << error;
    if (c.refused) {
      EXPECT_THAT(error, HasSubstr(simFile));
      EXPECT_THAT(error, HasSubstr("another user"));
    }
    ReleasePort(&port);
    ASSERT_EQ(system(("rm -rf '" + shared + "'").c_str()), 0);
  }
}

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
    EXPECT_FALSE(PortFaulted(port, &error));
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
    EXPECT_EQ(port.statusPort, base + 1);
    EXPECT_FALSE(PortFaulted(port, &error));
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
  SwitchId found = ScanMatrix(&port);
  EXPECT_EQ(found.address, 3);
  EXPECT_EQ(found.line, kPaperEndLine);
  const std::vector<std::pair<int, int>> expected = {
      {kShimWriteData, 0x10}, {kShimReadStatus, 0xDF}, {kShimWriteData, 0x11},
      {kShimReadStatus, 0xDF}, {kShimWriteData, 0x12}, {kShimReadStatus, 0xDF},
      {kShimWriteData, 0x13}, {kShimReadStatus, 0xFF}};
  EXPECT_EQ(Calls(from), expected);

  SimSetSwitch(&ShimPort(&shim, 1)->sim, 3, kPaperEndLine, false);
  from = shim.state->logCount;
  found = ScanMatrix(&port);
  EXPECT_EQ(found.line, kNoLine);
  ExpectWholeSweep(from);
}

TEST_F(PpdevBackend, ReadMatrixIsOneWriteAndOneReadPerAddressAndStopsAtAFault) {
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 1, kBusyLine, true);
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 9, kPaperEndLine, true);
  SimSetSwitch(&ShimPort(&shim, 1)->sim, 9, kBusyLine, true);
  ASSERT_TRUE(BindPort(1, "", &port, &error)) << error;
  uint32_t from = shim.state->logCount;
  EXPECT_EQ(ReadMatrix(&port), SwitchBit(1, kBusyLine) | SwitchBit(9, kPaperEndLine) |
                                   SwitchBit(9, kBusyLine));
  ExpectWholeSweep(from);

  // The device goes away at the read of address 9: what was read before it stands.
  ShimPortState* played = ShimPort(&shim, 1);
  SimStore(played->faultAfter, SimLoad(played->ioctls) + 2 * 9 + 1);
  SimStore(played->faultErrno, ENODEV);
  EXPECT_EQ(ReadMatrix(&port), SwitchBit(1, kBusyLine));
  std::string message;
  ASSERT_TRUE(PortFaulted(port, &message));
  EXPECT_THAT(message, HasSubstr("ReadStatus"));
  SimStore(played->faultAfter, 0u);
}

TEST_F(PpdevBackend, MissingPortNamesTheDeviceTheRemedyAndThePortsThere) {
  SimStore(ShimPort(&shim, 2)->sim.base, uint16_t{0});
  EXPECT_FALSE(BindPort(2, "", &port, &error));
  EXPECT_THAT(error, HasSubstr("/dev/parport1"));
  EXPECT_THAT(error, HasSubstr("modprobe parport_pc ppdev"));
  EXPECT_THAT(error, HasSubstr("parport0"));
  EXPECT_THAT(error, HasSubstr("parport2"));
  EXPECT_EQ(shim.state->logCount, 0u) << "a device was opened";
  EXPECT_EQ(port.backend, PortBackend::kNone);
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
    EXPECT_EQ(port.backend, PortBackend::kNone);
    EXPECT_EQ(port.fd, -1);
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
  EXPECT_EQ(port.backend, PortBackend::kNone);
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
    EXPECT_FALSE(PortFaulted(port, &error));

    SwitchId found = ScanMatrix(&port);
    EXPECT_EQ(found.line, kNoLine);
    EXPECT_EQ(SimLoad(played->ioctls), c.failingIoctl) << "the scan went on after the fault";
    std::string message;
    ASSERT_TRUE(PortFaulted(port, &message));
    EXPECT_THAT(message, HasSubstr("/dev/parport0"));
    EXPECT_THAT(message, HasSubstr(c.operation));
    EXPECT_THAT(message, HasSubstr(strerror(c.error)));

    // Later accesses do nothing, and the first fault is the one reported.
    ScanMatrix(&port);
    WriteData(&port, 0);
    ReadStatus(&port, false);
    EXPECT_EQ(SimLoad(played->ioctls), c.failingIoctl);
    std::string again;
    ASSERT_TRUE(PortFaulted(port, &again));
    EXPECT_EQ(again, message);

    SimStore(played->faultAfter, 0u);
    ReleasePort(&port);
  }
}

}  // namespace
