// The whole-matrix read on the simulated interface: every closed position comes
// back as its bit, both lines of an address alike, in one pass of 16 pairs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "portio/portio.h"
#include "portio/simport.h"

namespace {

// A simulated interface file of its own, bound as port 1 through KAVROSIM.
struct MatrixFixture : testing::Test {
  std::string path;
  SimFile file;
  SimPortRecord* sim = nullptr;
  PortBinding port;

  void SetUp() override {
    char name[] = "/tmp/kavro-matrix-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(name);
    path = name;
    std::string error;
    ASSERT_TRUE(OpenSimFile(path.c_str(), &file, &error)) << error;
    sim = &file.layout->ports[0];
    setenv("KAVROSIM", path.c_str(), 1);
    ASSERT_TRUE(BindPort(1, &port, &error)) << error;
  }
  void TearDown() override {
    ReleasePort(&port);
    CloseSimFile(&file);
    unsetenv("KAVROSIM");
    unlink(path.c_str());
  }
};

struct Closed {
  unsigned address;
  SenseLine line;
};

TEST_F(MatrixFixture, EveryClosedPositionIsItsOwnBit) {
  struct Case {
    const char* what;
    std::vector<Closed> closed;
    uint32_t expected;
  };
  const Case cases[] = {
      {"nothing closed", {}, 0},
      {"address 0 paper-end", {{0, kPaperEndLine}}, 0x00000001},
      {"address 0 busy", {{0, kBusyLine}}, 0x00000002},
      {"both lines of one address", {{5, kPaperEndLine}, {5, kBusyLine}}, 0x00000C00},
      {"address 15 busy", {{15, kBusyLine}}, 0x80000000},
      {"positions past the first active one", {{2, kBusyLine}, {3, kPaperEndLine}, {14, kBusyLine}},
       0x20000060},
  };
  for (const Case& c : cases) {
    SimStore(sim->closedSwitches, uint32_t{0});
    for (const Closed& position : c.closed) SimSetSwitch(sim, position.address, position.line, true);
    EXPECT_EQ(ReadMatrix(&port), c.expected) << c.what;
  }
  // The layout is the simulated file's own: every switch closed reads as all 32 bits.
  SimStore(sim->closedSwitches, 0xFFFFFFFFu);
  EXPECT_EQ(ReadMatrix(&port), 0xFFFFFFFFu);
}

TEST_F(MatrixFixture, OnePassOfSixteenPairsEndingOnAddressFifteen) {
  SimSetSwitch(sim, 0, kBusyLine, true);
  uint32_t writes = SimLoad(sim->writeCount), reads = SimLoad(sim->readCount);
  ReadMatrix(&port);
  EXPECT_EQ(SimLoad(sim->writeCount) - writes, 16u);
  EXPECT_EQ(SimLoad(sim->readCount) - reads, 16u);
  EXPECT_EQ(SimLoad(sim->data), 0x1F);
}

TEST(ReadMatrix, AFaultedPortReadsAsNothingClosed) {
  PortBinding unbound;
  EXPECT_EQ(ReadMatrix(&unbound), 0u);
  std::string message;
  EXPECT_TRUE(PortFaulted(unbound, &message));
}

}  // namespace
