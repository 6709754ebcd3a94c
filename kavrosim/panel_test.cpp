// The front panel: its wiring against the documented file, every key on
// the switches of an in-memory interface, and the panel as the screen shows it.

#include "kavrosim/panel.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configformat/configformat.h"
#include "console/console.h"
#include "tests/harness/configs.h"

namespace kavrosim {

namespace {

// The braces zero all the fields first, so a test starts with the switches open, the data byte 0
// and the counters 0 unless it sets them. The three ports are all present. The copy takes the
// eight letters of the magic and leaves out the literal's closing null.
portio::SimFileLayout DefaultFile() {
  portio::SimFileLayout file{};
  memcpy(file.magic, "KAVROSIM", 8);
  file.version = portio::kSimVersion;
  for (int i = 0; i < 3; ++i) {
    file.ports[i].base = portio::kSimDefaultBases[i];
    file.ports[i].idleStatus = portio::kSimDefaultIdleStatus;
  }
  return file;
}

// Rows are counted from 1 here, while the cursor's row and col in the tests below count from 0. On
// a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the result is an empty
// string.
std::string Row(const console::Screen& screen, int row) {
  std::string text = console::ScreenRow(screen, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The panel's wiring written out as a configuration file is the documented example
// but for its last line, with all 32 positions wired; read back, it is every control
// the panel has, both extras beyond doubt: what is learned through the panel is
// what a program reads from the file.
TEST(PanelWiring, IsTheDocumentedExampleWithTwoExtrasThatReadBack) {
  configformat::ControlMap wiring = PanelWiring();
  std::string file = configformat::FormatConfiguration(wiring);
  std::string example = kWorkedExampleFile;
  size_t lastLine = example.rfind("\r\n") + 2;
  EXPECT_EQ(file.substr(0, lastLine), example.substr(0, lastLine));
  EXPECT_EQ(file.substr(lastLine), "15 3 * 1 *");
  configformat::ConfigReading reading;
  std::string error;
  ASSERT_TRUE(configformat::ParseConfiguration(file, &reading, &error)) << error;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    for (configformat::ControlKind kind : configformat::kAllControls) {
      portio::SwitchId want = configformat::MapCell(wiring, joystick, kind);
      portio::SwitchId got = configformat::MapCell(reading.map, joystick, kind);
      EXPECT_EQ(got.address, want.address) << "joystick " << joystick;
      EXPECT_EQ(got.line, want.line) << "joystick " << joystick;
    }
  }
  EXPECT_EQ(configformat::ReadingNotes(reading), std::vector<std::string>{});
  uint32_t wired = 0;
  for (const auto& joystick : wiring.cells) {
    for (portio::SwitchId at : joystick) {
      if (at.line == portio::kNoLine) continue;
      EXPECT_EQ(wired & portio::SwitchBit(at.address, at.line), 0u) << "two controls on one switch";
      wired |= portio::SwitchBit(at.address, at.line);
    }
  }
  EXPECT_EQ(wired, 0xFFFFFFFFu);
}

// One row of the key table: the panel's choice and port 1's closed switches before the keys, and
// the switches closed after the last of them.
struct KeyCase {
  const char* name;
  int joystick;
  bool oneAtATime;
  uint32_t closedBefore;
  std::string keys;  // as ReadKey gives them: an extended key is "\0" and its scan code
  uint32_t closedAfter;
};

TEST(HandlePanelKey, KeysCloseAndOpenTheSelectedJoysticksSwitches) {
  const KeyCase cases[] = {
      {"arrow left, joystick 1", 1, false, 0, std::string("\0K", 2), portio::SwitchBit(0, 1)},
      {"arrows right up down, joystick 5", 5, false, 0, std::string("\0M\0H\0P", 6),
       portio::SwitchBit(6, 2) | portio::SwitchBit(7, 2) | portio::SwitchBit(8, 2)},
      {"wasd, joystick 3", 3, false, 0, "wasd",
       portio::SwitchBit(10, 1) | portio::SwitchBit(11, 1) | portio::SwitchBit(12, 1) |
           portio::SwitchBit(13, 1)},
      {"capitals act like small letters", 4, false, 0, "AF",
       portio::SwitchBit(0, 2) | portio::SwitchBit(4, 2)},
      {"space and f are fire", 6, false, 0, " ", portio::SwitchBit(14, 2)},
      {"the same key opens again", 1, false, portio::SwitchBit(0, 1) | portio::SwitchBit(5, 1),
       std::string("\0K", 2), portio::SwitchBit(5, 1)},
      {"f twice leaves fire open", 2, false, 0, "ff", 0},
      {"several held at once", 1, false, 0, "aw",
       portio::SwitchBit(0, 1) | portio::SwitchBit(2, 1)},
      {"extra of joystick 1 on (15, busy)", 1, false, 0, "e", portio::SwitchBit(15, 2)},
      {"extra of joystick 3 on (15, paper-end)", 3, false, 0, "e", portio::SwitchBit(15, 1)},
      {"joystick 2 has no extra", 2, false, 0, "e", 0},
      {"a digit selects the joystick", 1, false, 0, "4a", portio::SwitchBit(0, 2)},
      {"7 selects nothing", 2, false, 0, "7a", portio::SwitchBit(5, 1)},
      {"0 opens every switch", 1, false, 0xFFFFFFFFu, "0", 0},
      {"Backspace opens every switch", 1, false, portio::SwitchBit(3, 2), "\b", 0},
      {"one at a time: closing opens the others", 1, true,
       portio::SwitchBit(15, 2) | portio::SwitchBit(9, 1), "w", portio::SwitchBit(2, 1)},
      {"one at a time: the held one opens", 1, true, portio::SwitchBit(2, 1), "w", 0},
      {"o turns one at a time on", 1, false, portio::SwitchBit(7, 2), "oa",
       portio::SwitchBit(0, 1)},
      {"other keys do nothing", 1, false, portio::SwitchBit(1, 1), std::string("zx\r\0;", 5),
       portio::SwitchBit(1, 1)},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    portio::SimFileLayout file = DefaultFile();
    file.ports[0].closedSwitches = c.closedBefore;
    PanelState state;
    state.joystick = c.joystick;
    state.oneAtATime = c.oneAtATime;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      uint8_t key = static_cast<uint8_t>(c.keys[i]);
      uint8_t scan = key == console::kKeyExtended ? static_cast<uint8_t>(c.keys[++i]) : 0;
      HandlePanelKey(&state, &file, PanelWiring(), key, scan);
    }
    EXPECT_EQ(file.ports[0].closedSwitches, c.closedAfter);
    EXPECT_FALSE(state.quit);
  }
}

TEST(HandlePanelKey, PortKeysDriveTheShownPortOnly) {
  portio::SimFileLayout file = DefaultFile();
  PanelState state;
  configformat::ControlMap wiring = PanelWiring();
  HandlePanelKey(&state, &file, wiring, 'p', 0);
  EXPECT_EQ(state.port, 2);
  HandlePanelKey(&state, &file, wiring, 'a', 0);
  // The port is taken away after its switch was closed, which shows that b changes the base alone:
  // the switch stays closed while the base is 0.
  HandlePanelKey(&state, &file, wiring, 'b', 0);
  EXPECT_EQ(file.ports[1].closedSwitches, portio::SwitchBit(0, 1));
  EXPECT_EQ(file.ports[1].base, 0);
  EXPECT_EQ(file.ports[0].closedSwitches, 0u);
  EXPECT_EQ(file.ports[0].base, 0x378);
  // The second press finds base 0 and puts back port 2's own default, 0x278, not the 0x378 of port
  // 1. The capital letter does the same as the small one.
  HandlePanelKey(&state, &file, wiring, 'B', 0);
  EXPECT_EQ(file.ports[1].base, 0x278);
  // Two presses go from port 2 to 3 and then round to 1.
  HandlePanelKey(&state, &file, wiring, 'p', 0);
  HandlePanelKey(&state, &file, wiring, 'p', 0);
  EXPECT_EQ(state.port, 1);
}

// Kept open (-k), the panel of a demo that other steps rely on ends on no key, and
// its help row offers none; the switches are left as they are.
TEST(HandlePanelKey, QAndEscapeQuitUnlessThePanelIsKeptOpen) {
  for (bool quitKeys : {true, false}) {
    for (uint8_t key : {uint8_t{'q'}, uint8_t{'Q'}, console::kKeyEscape}) {
      portio::SimFileLayout file = DefaultFile();
      file.ports[0].closedSwitches = portio::SwitchBit(3, 1);
      PanelState state;
      state.quitKeys = quitKeys;
      HandlePanelKey(&state, &file, PanelWiring(), key, 0);
      EXPECT_EQ(state.quit, quitKeys) << int{key};
      EXPECT_EQ(file.ports[0].closedSwitches, portio::SwitchBit(3, 1));
      console::Screen screen;
      console::ResetScreen(&screen, kPanelCols, kPanelRows);
      DrawPanel(&screen, state, PanelWiring(), SamplePort(file, state));
      EXPECT_EQ(Row(screen, kPanelRows).ends_with("b port on/off  q quit"), quitKeys);
    }
  }
}

// The screen is larger than the panel's 66 by 11, so nothing is cut off unless a test makes a
// smaller one. Port 1 and joystick 1 are selected until a test changes them.
struct DrawnPanel : testing::Test {
  void SetUp() override { console::ResetScreen(&screen, 80, 25); }
  console::Screen screen;
  PanelState state;
  portio::SimFileLayout file = DefaultFile();
};

TEST_F(DrawnPanel, ShowsHeldControlsTheMatrixAndTheSelectedAddress) {
  file.ports[0].closedSwitches =
      portio::SwitchBit(0, 1) | portio::SwitchBit(15, 1) | portio::SwitchBit(3, 1);
  file.ports[0].data = 0x13;
  file.ports[0].writeCount = 4000000000u;
  file.ports[0].readCount = 12;
  state.joystick = 3;
  PanelSample sample = SamplePort(file, state);
  sample.writesPerSecond = 1'250'000;
  DrawPanel(&screen, state, PanelWiring(), sample);

  EXPECT_EQ(Row(screen, 1), " 1    u     2    u    [3]   u     4    u     5    u     6    u");
  EXPECT_EQ(Row(screen, 2), "  [L] f  r    l  f  r    l  f  r    l  f  r    l  f  r    l  f  r");
  EXPECT_EQ(Row(screen, 3), "     [D] e       d          d [E]      d          d          d");
  EXPECT_EQ(Row(screen, 4), "address     0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
  EXPECT_EQ(Row(screen, 5), "paper-end   #  .  .  #  .  .  .  .  .  .  .  .  .  .  .  #");
  EXPECT_EQ(Row(screen, 6), "busy        .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .");
  EXPECT_EQ(Row(screen, 7), "scanned              ^");
  // Address 3 is selected and its paper-end switch is closed: bit 5 set.
  EXPECT_EQ(Row(screen, 8), "data 0x13  address 3  selected        status 0xFF (idle 0xDF)");
  EXPECT_EQ(Row(screen, 9), "port 1 0x378  writes 4000000000 1.25M/s  reads         12 0/s");
  EXPECT_EQ(Row(screen, 11).substr(0, 35), "0 release all  o one at a time: on ");
  EXPECT_EQ(screen.row, 0);
  EXPECT_EQ(screen.col, 23);  // on the selected joystick's number
}

TEST_F(DrawnPanel, DataWithoutTheSelectBitSelectsNoAddressAndAnAbsentPortSaysSo) {
  // The low bits name address 5 and its busy switch is closed, but with bit 4 clear no address is
  // selected. The status therefore stays at the idle 0xDF.
  file.ports[1].data = 0x05;
  file.ports[1].base = 0;
  file.ports[1].closedSwitches = portio::SwitchBit(5, 2);
  state.port = 2;
  DrawPanel(&screen, state, PanelWiring(), SamplePort(file, state));
  EXPECT_EQ(Row(screen, 7), "scanned");
  EXPECT_EQ(Row(screen, 8), "data 0x05  no address (bit 4 clear)   status 0xDF (idle 0xDF)");
  EXPECT_EQ(Row(screen, 9).substr(0, 14), "port 2 absent ");
}

TEST_F(DrawnPanel, AnUnchangedPanelIsNoChangeAndASmallScreenNeverScrolls) {
  DrawPanel(&screen, state, PanelWiring(), SamplePort(file, state));
  uint64_t changes = screen.changes;
  DrawPanel(&screen, state, PanelWiring(), SamplePort(file, state));
  EXPECT_EQ(screen.changes, changes);

  console::Screen small;
  console::ResetScreen(&small, 20, 3);
  state.joystick = 6;
  DrawPanel(&small, state, PanelWiring(), SamplePort(file, state));
  EXPECT_EQ(Row(small, 1), " 1    u     2    u");
  EXPECT_EQ(Row(small, 3), "      d  e       d");
  EXPECT_EQ(small.col, 19);
  EXPECT_EQ(small.row, 0);

  // On a screen of the panel's own size the help row ends in the bottom-right cell.
  console::Screen exact;
  console::ResetScreen(&exact, kPanelCols, kPanelRows);
  DrawPanel(&exact, state, PanelWiring(), SamplePort(file, state));
  EXPECT_EQ(Row(exact, 1).substr(0, 7), " 1    u");
  EXPECT_EQ(Row(exact, kPanelRows),
            "0 release all  o one at a time: on   p port  b port on/off  q quit");
  EXPECT_EQ(exact.col, 56);
  EXPECT_EQ(exact.row, 0);
}

// The counters of a port swept flat out for a long time, at their widest: each
// field keeps a blank before the next.
TEST_F(DrawnPanel, LargeCountsAndRatesKeepTheirFieldsApart) {
  file.ports[0].writeCount = 4294967295u;
  // Counts are right-aligned in ten columns. This nine-digit one gets an extra blank before it,
  // while the write count above fills its field completely.
  file.ports[0].readCount = 636502016u;
  PanelSample sample = SamplePort(file, state);
  sample.writesPerSecond = 8.59e9;  // all a 32-bit count can grow in half a second
  sample.readsPerSecond = 633.94e6;
  DrawPanel(&screen, state, PanelWiring(), sample);
  EXPECT_EQ(Row(screen, 9), "port 1 0x378  writes 4294967295 8.59G/s  reads  636502016 634M/s");
  EXPECT_LE(Row(screen, 9).size(), static_cast<size_t>(kPanelCols));
}

TEST(RateText, ShortAndReadableAtEveryMagnitude) {
  // The unit is chosen after rounding to three figures: 999.4 stays 999, but 999.5 rounds to 1000
  // and becomes 1.00k. Likewise 9.996M would need four figures as 10.00M, so it is shown as 10.0M.
  // Rates past the largest unit stop at 999T, and a negative rate reads as 0.
  const std::pair<double, const char*> cases[] = {
      {0, "0/s"},          {950, "950/s"},         {999.4, "999/s"},       {999.5, "1.00k/s"},
      {12'345, "12.3k/s"}, {99'949, "99.9k/s"},    {99'950, "100k/s"},     {123'456, "123k/s"},
      {999'400, "999k/s"}, {1'250'000, "1.25M/s"}, {9'996'000, "10.0M/s"}, {633.94e6, "634M/s"},
      {4.2e9, "4.20G/s"},  {8.59e9, "8.59G/s"},    {1e15, "999T/s"},       {-1, "0/s"},
  };
  for (auto [rate, text] : cases) {
    EXPECT_EQ(RateText(rate), text) << rate;
    EXPECT_LE(RateText(rate).size(), static_cast<size_t>(kRateTextWidth)) << rate;
  }
}

// kavrocfg's announced control moves the panel to that port and joystick once
// every switch is open; a digit key still selects, and the announcement counts
// again only once it changes. A word out of range is let be.
TEST(FollowAsked, FollowsEachNewAnnouncementOnceAllIsOpen) {
  // One state runs through all the steps, so their order matters: a row's expected port and
  // joystick often come from an earlier row.
  PanelState state;
  portio::SimFileLayout file = DefaultFile();
  constexpr uint32_t kHeld = portio::SwitchBit(15, portio::kPaperEndLine);
  struct Step {
    const char* what;
    uint32_t word;  // the file's asked word; with |key|, a digit key is typed instead
    uint8_t key;
    uint32_t closed;     // the shown port's closed switches
    int port, joystick;  // the panel's choice after the step
  } steps[] = {
      {"nothing asked", 0, 0, 0, 1, 1},
      {"joystick 2's left on port 1", portio::SimAskedWord({1, 2, 1}), 0, 0, 1, 2},
      {"a digit key", 0, '5', 0, 1, 5},
      {"the same announcement again", portio::SimAskedWord({1, 2, 1}), 0, 0, 1, 5},
      {"joystick 2's right, a switch held", portio::SimAskedWord({1, 2, 2}), 0, kHeld, 1, 5},
      {"the same, all open", portio::SimAskedWord({1, 2, 2}), 0, 0, 1, 2},
      {"joystick 4 on port 3", portio::SimAskedWord({3, 4, 6}), 0, 0, 3, 4},
      {"joystick 7", portio::SimAskedWord({1, 7, 1}), 0, 0, 3, 4},
      {"no control", portio::SimAskedWord({1, 3, 0}), 0, 0, 3, 4},
      {"port 4", portio::SimAskedWord({4, 3, 1}), 0, 0, 3, 4},
      {"a top byte set", portio::SimAskedWord({1, 3, 1}) | 0x01000000u, 0, 0, 3, 4},
      {"nothing asked once more", 0, 0, 0, 3, 4},
  };
  for (const Step& step : steps) {
    if (step.key != 0) {
      HandlePanelKey(&state, &file, PanelWiring(), step.key, 0);
    } else {
      // The closed switches come from the row, not from the file, so a held switch can be tried
      // without pressing a key.
      FollowAsked(&state, step.word, step.closed);
    }
    EXPECT_EQ(state.port, step.port) << step.what;
    EXPECT_EQ(state.joystick, step.joystick) << step.what;
  }
}

}  // namespace

}  // namespace kavrosim
