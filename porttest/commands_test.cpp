// A's sweep redraws only the marks that changed; these tests hold it to a sweep
// that writes every row, on the screen model, with switches changing at random.

#include "porttest/porttest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "console/model.h"
#include "console/screen.h"
#include "portio/simport.h"

namespace porttest {

namespace {

struct SweepTest : testing::Test {
  std::string dir;
  std::string simPath;
  portio::SimFile sim;
  PortTestProgram program;

  void SetUp() override {
    char pattern[] = "/tmp/porttest-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    simPath = dir + "/sweep.sim";
    std::string error;
    ASSERT_TRUE(portio::BindPort(1, simPath, &program.port, &error)) << error;
    ASSERT_TRUE(portio::OpenSimFile(simPath.c_str(), &sim, &error)) << error;
  }
  void TearDown() override {
    portio::ReleasePort(&program.port);
    portio::CloseSimFile(&sim);
    unlink(simPath.c_str());
    rmdir(dir.c_str());
  }
};

// What a sweep that writes every row puts on |screen| for the switches now closed.
void WriteEveryRow(console::Screen* screen, portio::PortBinding* port, bool inverted) {
  for (portio::SwitchAddress address = 0; address < portio::kSwitchAddresses; ++address) {
    portio::WriteAddress(port, address);
    uint8_t status = portio::ReadStatus(port, inverted);
    console::GotoXY(screen, 6, static_cast<int>(address) + 2);
    console::PutChar(screen, portio::PaperEndActive(status) ? 'P' : '-');
    console::PutChar(screen, portio::BusyActive(status) ? 'B' : '-');
  }
}

TEST_F(SweepTest, ScreenAndCursorAsIfEveryRowWereWritten) {
  struct Case {
    int cols, rows;
    bool inverted;
  } cases[] = {{80, 25, false}, {80, 25, true}, {8, 18, false},
               {8, 17, false},  {7, 25, false}, {80, 12, true}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << (c.inverted ? " inverted" : ""));
    program.settings.inverted = c.inverted;
    console::OpenModelConsole(&program.console, c.cols, c.rows);
    const console::Screen& screen = console::ModelScreen(program.console);
    console::Screen expected;
    console::ResetScreen(&expected, c.cols, c.rows);
    ShownMarks shown;
    std::fill(std::begin(shown.rows), std::end(shown.rows), kNoMarksShown);
    for (int sweep = 0; sweep < 300; ++sweep) {
      // Mostly one switch at a time, now and then none or many.
      uint32_t switches = portio::SimLoad(sim.layout->ports[0].closedSwitches);
      switch (random() % 4) {
        case 0: break;
        case 1: switches = static_cast<uint32_t>(random()); break;
        default: switches ^= uint32_t{1} << (random() % 32); break;
      }
      portio::SimStore(sim.layout->ports[0].closedSwitches, switches);
      SweepAddresses(&program, &shown);
      WriteEveryRow(&expected, &program.port, c.inverted);
      ASSERT_EQ(screen.cells, expected.cells) << "sweep " << sweep;
      ASSERT_EQ(screen.col, expected.col) << "sweep " << sweep;
      ASSERT_EQ(screen.row, expected.row) << "sweep " << sweep;
    }
    EXPECT_EQ(portio::SimLoad(sim.layout->ports[0].data), 0x1F);
  }
}

}  // namespace

}  // namespace porttest
