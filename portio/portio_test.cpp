// The port library: sense-line decoding, and the matrix scan and read, binding and
// claims on the simulated interface (the ppdev backend's tests are in ppdev_test.cpp).

#include "portio/portio.h"

#include "portio/backend.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "portio/simport.h"
#include "util/clock.h"
#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace portio {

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
      {0x00, false, true, kBusyLine}, {0xFF, true, false, kPaperEndLine},
      {0x7F, true, true, kBusyLine},  {0xDF, false, false, kNoLine},
      {0x80, false, false, kNoLine},  {0xA0, true, false, kPaperEndLine},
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
      {"paper-end at 3, busy at 7",
       {{3, kPaperEndLine}, {7, kBusyLine}},
       0xDF,
       {3, kPaperEndLine},
       4,
       0x13},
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

    SwitchId found;
    EXPECT_TRUE(ScanMatrix(&port, &found, &error)) << error;
    EXPECT_EQ(found.address, c.found.address);
    EXPECT_EQ(found.line, c.found.line);
    EXPECT_EQ(SimLoad(record->writeCount) - writesBefore, c.writes);
    EXPECT_EQ(SimLoad(record->readCount) - readsBefore, c.writes);
    EXPECT_EQ(SimLoad(record->data), c.lastData);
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
      {"past the first active address",
       {{2, kBusyLine}, {3, kPaperEndLine}, {14, kBusyLine}},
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
    uint32_t closed;
    EXPECT_TRUE(ReadMatrix(&port, &closed, &error)) << error;
    EXPECT_EQ(closed, c.expected);
    EXPECT_EQ(SimLoad(record->writeCount) - writesBefore, 16u);
    EXPECT_EQ(SimLoad(record->readCount) - readsBefore, 16u);
    EXPECT_EQ(SimLoad(record->data), 0x1F);
  }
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

// The IN_ACCESS events waiting on the inotify descriptor |watch|, read away.
int AccessEvents(int watch) {
  alignas(inotify_event) char events[1024];
  int count = 0;
  for (ssize_t length; (length = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_ACCESS) ++count;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count;
}

// Stores into the mapping raise no event, so kavrosim, asleep on a watch of the file,
// learns of a program at work only from the nudge that ends its first run of
// accesses after a pause; the runs close behind must not each cost a read, and an
// access by itself never does. Events are read after every step, as the kernel
// folds identical events that wait unread into one.
TEST_F(SimulatedBackend, TheCheckAfterAQuietGapNudgesTheFile) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << strerror(errno);
  ASSERT_GE(inotify_add_watch(watch, simFile.c_str(), IN_ACCESS), 0) << strerror(errno);
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
  EXPECT_EQ(AccessEvents(watch), 0) << "binding reads nothing";
  ReadStatus(&port, false);
  WriteData(&port, 0x10);
  EXPECT_EQ(AccessEvents(watch), 0) << "accesses alone";
  CheckPort(&port, true);
  EXPECT_EQ(AccessEvents(watch), 1) << "a fresh binding's first check";
  struct Run {
    const char* name;
    void (*run)(PortBinding*);
  } runs[] = {
      {"ReadStatus",
       [](PortBinding* p) {
         ReadStatus(p, false);
         CheckPort(p, true);
       }},
      {"WriteData",
       [](PortBinding* p) {
         WriteData(p, 0x10);
         CheckPort(p, true);
       }},
      {"ReadMatrix",
       [](PortBinding* p) {
         uint32_t closed;
         ReadMatrix(p, &closed, nullptr);
       }},
      {"ScanMatrix",
       [](PortBinding* p) {
         SwitchId found;
         ScanMatrix(p, &found, nullptr);
       }},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    AgeSimCheck(&port, 2 * kSimNudgeAfterQuietNs);
    for (int run = 0; run < 3; ++run) {
      r.run(&port);
      EXPECT_EQ(AccessEvents(watch), run == 0 ? 1 : 0) << "run " << run;
    }
  }
  close(watch);
}

TEST_F(SimulatedBackend, BindTakesThePortsBaseAndTouchesNoRegister) {
  SimStore(SimPort(&sim, 2)->data, uint8_t{0xA5});
  ASSERT_TRUE(BindPort(2, simFile, &port, &error)) << error;
  EXPECT_EQ(port.portNumber, 2);
  EXPECT_EQ(port.dataPort, 0x278);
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
  EXPECT_EQ(port.ops, nullptr);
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
      {"one byte long",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"another magic",
       [&] {
         auto b = good;
         b[0] = 'k';
         return b;
       }()},
      {"version 2",
       [&] {
         auto b = good;
         b[8] = 2;
         return b;
       }()},
  };
  std::string path = dir + "/foreign.sim";
  simFile = path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, c.bytes);
    EXPECT_FALSE(BindPort(1, simFile, &port, &error));
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_EQ(port.ops, nullptr);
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
  EXPECT_EQ(other.ops, nullptr);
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

// A released binding touches nothing: every access fails as on a device gone away,
// the first failure is the one reported, and reads find nothing closed.
TEST_F(SimulatedBackend, AReleasedPortFailsEveryAccessAndTouchesNothing) {
  SimPortRecord* record = SimPort(&sim, 2);
  SimSetSwitch(record, 0, kBusyLine, true);
  ASSERT_TRUE(BindPort(2, simFile, &port, &error)) << error;
  ReleasePort(&port);
  WriteData(&port, 0x10);
  EXPECT_EQ(ReadStatus(&port, false), 0x80);
  uint32_t closed = ~0u;
  EXPECT_FALSE(ReadMatrix(&port, &closed, &error));
  EXPECT_EQ(closed, 0u);
  EXPECT_EQ(error, "/dev/parport1: WriteData failed: " + std::string(strerror(ENODEV)) +
                       ". The port has gone away or stopped answering.");
  SwitchId found{1, kPaperEndLine};
  std::string again;
  EXPECT_FALSE(ScanMatrix(&port, &found, &again));
  EXPECT_EQ(found.line, kNoLine);
  EXPECT_EQ(again, error);
  EXPECT_EQ(SimLoad(record->writeCount) + SimLoad(record->readCount), 0u);
}

// A file cut short under a bound port, to nothing or to part of its 64 bytes: the
// accesses after it do not end the process, though they read zeros (which show the
// busy line active at every address); the check that ends their run finds the port
// failed and says so, naming the file, and the matrix reads and scans find nothing
// closed.
TEST_F(SimulatedBackend, AFileCutShortToAnyLengthIsAPortFault) {
  std::vector<char> good = FileBytes(sim.path);
  struct Run {
    const char* name;
    bool (*run)(PortBinding*, std::string* fault);  // whether the port answered
  } runs[] = {
      {"ReadStatus",
       [](PortBinding* p, std::string* fault) {
         ReadStatus(p, false);
         return CheckPort(p, true, fault);
       }},
      {"WriteData",
       [](PortBinding* p, std::string* fault) {
         WriteData(p, 0x1F);
         return CheckPort(p, true, fault);
       }},
      {"a quick check",
       [](PortBinding* p, std::string* fault) {
         ReadStatus(p, false);
         return CheckPort(p, false, fault);
       }},
      {"ReadMatrix",
       [](PortBinding* p, std::string* fault) {
         uint32_t closed = ~0u;
         bool answered = ReadMatrix(p, &closed, fault);
         EXPECT_EQ(closed, 0u);
         return answered;
       }},
      {"ScanMatrix",
       [](PortBinding* p, std::string* fault) {
         SwitchId found{3, kBusyLine};
         bool answered = ScanMatrix(p, &found, fault);
         EXPECT_EQ(found.line, kNoLine);
         return answered;
       }},
  };
  for (off_t length : {0, 1, 8, 17, 20, 63}) {
    for (const Run& r : runs) {
      SCOPED_TRACE(testing::Message() << "cut to " << length << ", then " << r.name);
      WriteFileBytes(sim.path, good);
      ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
      uint32_t closed;
      ASSERT_TRUE(ReadMatrix(&port, &closed, &error)) << error;
      EXPECT_EQ(closed, 0u);
      ASSERT_EQ(truncate(sim.path.c_str(), length), 0);
      error.clear();
      ASSERT_FALSE(r.run(&port, &error));
      EXPECT_EQ(error, "the simulated interface " + sim.path +
                           " (port 1): the file was cut short under the program (it must be "
                           "exactly 64 bytes). The port has gone away.");
      ReleasePort(&port);
    }
  }
}

// A racer cuts the file to 8 bytes at a moment of its choosing while the port is
// read as the programs read it: a matrix read at a time (kavrojoy, kavrocfg), and
// A's sweeps between two key tests. With every switch open and the idle status
// 0xDF, an active line seen in a read that passed its check was read from the cut
// file (whose zeros show the busy line active).
TEST_F(SimulatedBackend, ACutRacingTheReadsIsNeverTakenForSwitches) {
  std::vector<char> good = FileBytes(sim.path);
  constexpr int kCuts = 1000;
  std::mt19937 random(11);
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "A's sweeps" : "a matrix read");
    int accepted = 0, runs = 0;
    uint8_t checked[kSwitchAddresses];  // what A's last exact check passed
    for (int cut = 0; cut < kCuts; ++cut) {
      std::fill(std::begin(checked), std::end(checked), kSimDefaultIdleStatus);
      WriteFileBytes(sim.path, good);
      ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
      int64_t cutAt = util::ClockNs(CLOCK_MONOTONIC) + 5'000 + random() % 50'000;
      std::thread racer([&] {
        while (util::ClockNs(CLOCK_MONOTONIC) < cutAt) {
        }
        truncate(sim.path.c_str(), 8);
      });
      for (bool answered = true; answered;) {
        bool active = false;
        if (batch) {
          uint8_t statuses[kSwitchAddresses];
          SweepStatus(&port, false, kSimSweepsPerCheck, statuses);
          // As A: exactly when the sweeps read something new.
          bool changed = memcmp(statuses, checked, sizeof statuses) != 0;
          answered = CheckPort(&port, changed, &error);
          if (changed) memcpy(checked, statuses, sizeof statuses);
          for (uint8_t status : statuses) active |= DecodeSenseLine(status) != kNoLine;
        } else {
          uint32_t closed;
          answered = ReadMatrix(&port, &closed, &error);
          active = closed != 0;
        }
        ++runs;
        if (active && answered) ++accepted;
      }
      racer.join();
      ReleasePort(&port);
    }
    EXPECT_EQ(accepted, 0) << "of " << runs << " runs in " << kCuts << " cuts";
    printf("%s: %d runs over %d cuts, %d read from the cut file and taken\n",
           batch ? "A's sweeps" : "matrix reads", runs, kCuts, accepted);
  }
}

// The kernel zeroes the page past a file's end also when it writes the page back
// or reads it in again, the file whole: the check then finds the file whole, and
// still finds a cut that comes after.
TEST_F(SimulatedBackend, AWholeFileWhosePagePastItsEndWasZeroedGoesOn) {
  ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << error;
  uint8_t* pastTheEnd = reinterpret_cast<uint8_t*>(sim.file.layout) + sizeof(SimFileLayout);
  for (int round = 0; round < 2; ++round) {
    SimStore(*pastTheEnd, uint8_t{0});
    uint32_t closed;
    ASSERT_TRUE(ReadMatrix(&port, &closed, &error)) << "round " << round << ": " << error;
    EXPECT_EQ(closed, 0u);
  }
  ASSERT_EQ(truncate(sim.path.c_str(), 20), 0);
  uint32_t closed;
  EXPECT_FALSE(ReadMatrix(&port, &closed, &error));
}

// Closing a file frees its place among the kMaxSimFiles open at once, and a file
// past them is refused with a message, not left unwatched.
TEST_F(SimulatedBackend, OpenFilesAreCountedAndClosingOneFreesItsPlace) {
  for (int i = 0; i < 2 * kMaxSimFiles; ++i) {
    ASSERT_TRUE(BindPort(1, simFile, &port, &error)) << "bind " << i << ": " << error;
    ReleasePort(&port);
  }
  std::vector<SimFile> files(kMaxSimFiles - 1);  // with the fixture's own, all there may be
  for (SimFile& file : files) ASSERT_TRUE(OpenSimFile(sim.path.c_str(), &file, &error)) << error;
  SimFile past;
  EXPECT_FALSE(OpenSimFile(sim.path.c_str(), &past, &error));
  EXPECT_THAT(error, HasSubstr("too many simulated interface files are open"));
  CloseSimFile(&files[0]);
  EXPECT_TRUE(OpenSimFile(sim.path.c_str(), &past, &error)) << error;
  CloseSimFile(&past);
  for (SimFile& file : files) CloseSimFile(&file);
}

// The handler a program had before: 42 once the child is past its simulated file,
// 41 should the file's own bus error reach it.
volatile sig_atomic_t gPastTheSimFile = 0;
void ExitFromEarlierHandler(int) { _exit(gPastTheSimFile != 0 ? 42 : 41); }

// Bus errors that are not a simulated file's go to the handler the program had in
// place before it opened one: a fault in another file's mapping, cut short too,
// and a SIGBUS sent by kill. In a child, which first finds its simulated file cut
// short and goes on.
TEST(SimulatedFileCutShort, OtherBusErrorsGoToTheHandlerInPlaceBefore) {
  for (bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent by kill" : "another mapping");
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    pid_t child = fork();
    if (child == 0) {
      struct sigaction before {};
      before.sa_handler = ExitFromEarlierHandler;
      sigaction(SIGBUS, &before, nullptr);
      TestSim sim;
      std::string error;
      int fd = open((dir + "/other").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (!CreateTestSim(dir, &sim, &error) || fd < 0 || ftruncate(fd, 4096) != 0) _exit(1);
      void* other = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
      if (other == MAP_FAILED) _exit(1);
      if (truncate(sim.path.c_str(), 0) != 0 || SimLoad(SimPort(&sim, 1)->base) != 0 ||
          SimFileChanged(sim.file, false) != SimFileChange::kCutShort) {
        _exit(2);
      }
      gPastTheSimFile = 1;
      if (sent) {
        kill(getpid(), SIGBUS);
      } else if (ftruncate(fd, 0) == 0) {
        [[maybe_unused]] char byte = *static_cast<volatile char*>(other);
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 42);
    RemoveTempDir(dir);
  }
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

}  // namespace

}  // namespace portio
