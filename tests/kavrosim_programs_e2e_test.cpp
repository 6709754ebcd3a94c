// kavrosim together with the programs, each on a terminal of its own and all on one
// simulated interface file: a switch held in the panel is what porttest's A shows
// and what kavrocfg learns, and the panel shows what they do to the port.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "portio/portio.h"
#include "portio/simport.h"
#include "tests/harness/rig_test.h"
#include "tests/harness/screen_expect.h"
#include "tests/kavrocfg_run.h"

namespace {

constexpr char kHelpRow[] = "0 release all  o one at a time: on   p port  b port on/off  q quit";

// kavrosim on the fixture's terminal, the program under test on another.
struct PanelAndProgram : RigTest {
  TermSession& panel = session;
  TermSession program;

  void SetUp() override {
    RigTest::SetUp();
    Start(&panel, {BuiltBinary("kavrosim/kavrosim")}, {});
    ASSERT_TRUE(WaitForRow(&panel, 11, kHelpRow)) << ScreenText(&panel);
  }
  void TearDown() override {
    CloseTerm(&program);
    RigTest::TearDown();
  }

  void Start(TermSession* session, std::vector<std::string> argv, std::vector<std::string> env) {
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, session, {.argv = argv, .env = env}, &error)) << error;
  }

  // Types |keys| into the panel and waits until port 1's switches are |closed|,
  // keeping both terminals read.
  void PanelKeys(const std::string& keys, uint32_t closed) {
    SendKeys(&panel, keys);
    for (int i = 0; i < 500 && portio::SimLoad(SimPort(&sim, 1)->closedSwitches) != closed; ++i) {
      Pump(&panel, 5);
      Pump(&program, 5);
    }
    ASSERT_EQ(portio::SimLoad(SimPort(&sim, 1)->closedSwitches), closed)
        << "after " << testing::PrintToString(keys) << "\n"
        << ScreenText(&panel);
  }
  // Lets the program read the whole matrix twice (16 status reads each) as it now
  // stands: a hand never closes the next switch within a read of letting go of the
  // last, and a program watching for every switch open must have seen them open.
  void AwaitWholeReads() {
    uint32_t from = portio::SimLoad(SimPort(&sim, 1)->readCount);
    for (int i = 0; i < 500 && portio::SimLoad(SimPort(&sim, 1)->readCount) - from < 32; ++i) {
      Pump(&panel, 5);
      Pump(&program, 5);
    }
    ASSERT_GE(portio::SimLoad(SimPort(&sim, 1)->readCount) - from, 32u) << ScreenText(&program);
  }
};

// porttest's A screen row of |address|: the address right-aligned in 4, a blank,
// "P" or "-" for the paper-end line and "B" or "-" for the busy line.
std::string ReadAllRow(int address, bool paperEnd, bool busy) {
  std::string number = std::to_string(address);
  return std::string(4 - number.size(), ' ') + number + " " + (paperEnd ? "P" : "-") +
         (busy ? "B" : "-");
}

TEST_F(PanelAndProgram, ASwitchHeldInThePanelIsWhatPorttestsAShows) {
  PanelKeys("o", 0);                                                    // many at a time
  PanelKeys("2w", portio::SwitchBit(7, 1));                             // joystick 2, up
  PanelKeys("6 ", portio::SwitchBit(7, 1) | portio::SwitchBit(14, 2));  // joystick 6, fire
  PanelKeys("3e", portio::SwitchBit(7, 1) | portio::SwitchBit(14, 2) |
                      portio::SwitchBit(15, 1));  // joystick 3's extra
  Start(&program, {BuiltBinary("porttest/porttest")}, {});
  ASSERT_TRUE(WaitForText(&program, "read Masked")) << ScreenText(&program);
  SendKeys(&program, "A");
  ASSERT_TRUE(WaitForRow(&program, 17, ReadAllRow(15, true, false))) << ScreenText(&program);
  for (int address = 0; address < 16; ++address) {
    EXPECT_EQ(RowText(&program, address + 2),
              ReadAllRow(address, address == 7 || address == 15, address == 14));
  }

  // Released in the panel while A sweeps: gone from A's screen at once.
  PanelKeys("2w", portio::SwitchBit(14, 2) | portio::SwitchBit(15, 1));
  EXPECT_TRUE(WaitForRow(&program, 9, ReadAllRow(7, false, false))) << ScreenText(&program);
  // The panel shows the sweep: the writes counted, at a rate.
  for (int i = 0; i < 200 && RowText(&panel, 9).find("writes          0") != std::string::npos;
       ++i) {
    Pump(&panel, 5);
    Pump(&program, 5);
  }
  EXPECT_EQ(RowText(&panel, 9).find("writes          0"), std::string::npos) << RowText(&panel, 9);

  SendKeys(&program, "x");
  QuitAtMenu(&program);
  // porttest's last act writes 0: the panel selects no address any more.
  EXPECT_TRUE(
      WaitForRow(&panel, 8, "data 0x00  no address (bit 4 clear)   status 0xDF (idle 0xDF)"))
      << ScreenText(&panel);
}

// Another file renamed over the interface's name while the panel and porttest's A
// use it (an editor's save, or a new file moved over the old): the panel takes up
// the new file and says so; porttest, left on the old one, ends with the file's
// message; a second porttest started on the name claims port 1 of the new file and
// reads what the panel holds there.
TEST_F(PanelAndProgram, AFileRenamedOverTheNameIsWhereEveryoneMeets) {
  Start(&program, {BuiltBinary("porttest/porttest")}, {});
  ASSERT_TRUE(WaitForText(&program, "read Masked")) << ScreenText(&program);
  SendKeys(&program, "A");
  ASSERT_TRUE(WaitForRow(&program, 17, ReadAllRow(15, false, false))) << ScreenText(&program);

  // The new file: the default interface, joystick 1's left (0, paper-end) closed.
  portio::SimFileLayout layout{};
  memcpy(layout.magic, "KAVROSIM", sizeof layout.magic);
  layout.version = portio::kSimVersion;
  for (int i = 0; i < portio::kPrinterPorts; ++i) {
    layout.ports[i].base = portio::kSimDefaultBases[i];
    layout.ports[i].idleStatus = portio::kSimDefaultIdleStatus;
  }
  layout.ports[0].closedSwitches = portio::SwitchBit(0, portio::kPaperEndLine);
  std::string fresh = dir + "/fresh.sim";
  std::ofstream(fresh, std::ios::binary)
      .write(reinterpret_cast<const char*>(&layout), sizeof layout);
  ASSERT_EQ(rename(fresh.c_str(), sim.path.c_str()), 0) << strerror(errno);

  ASSERT_TRUE(WaitExit(&program)) << ScreenText(&program);
  EXPECT_EQ(program.status, 1);
  EXPECT_NE(WrappedText(&program, 1, 25)
                .find("the simulated interface " + sim.path +
                      " (port 1): the file was replaced under the program: its name now leads "
                      "to another file, or to none. The port has gone away."),
            std::string::npos)
      << ScreenText(&program);
  EXPECT_TRUE(WaitForRow(&panel, 12, sim.path + " was replaced; the panel shows the new file."))
      << ScreenText(&panel);
  EXPECT_TRUE(WaitForRow(&panel, 2, "  [L] f  r ")) << ScreenText(&panel);

  CloseTerm(&program);
  Start(&program, {BuiltBinary("porttest/porttest")}, {});
  ASSERT_TRUE(WaitForText(&program, "read Masked")) << ScreenText(&program);
  SendKeys(&program, "A");
  EXPECT_TRUE(WaitForRow(&program, 2, ReadAllRow(0, true, false))) << ScreenText(&program);
  SendKeys(&panel, "\x1b[D");  // joystick 1's left, open again
  for (int i = 0; i < 200 && RowText(&program, 2) != ReadAllRow(0, false, false); ++i) {
    Pump(&panel, 5);
    Pump(&program, 5);
  }
  EXPECT_EQ(RowText(&program, 2), ReadAllRow(0, false, false)) << ScreenText(&program);
  SendKeys(&program, "x");
  QuitAtMenu(&program);
}

// One control for kavrocfg: the panel keys that hold it (alone, in one-at-a-time
// mode), the switches then closed, and the tones kavrocfg answers with.
struct Step {
  std::string panelKeys;
  uint32_t closed;
  const char* tones;
};

TEST_F(PanelAndProgram, WhatThePanelHoldsIsWhatKavrocfgLearns) {
  const std::string directions[] = {"\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", " "};
  std::vector<Step> steps;
  for (int joystick = 1; joystick <= 6; ++joystick) {
    unsigned line = joystick <= 3 ? 1 : 2;
    unsigned first = 5 * ((joystick - 1) % 3);
    for (unsigned control = 0; control < 5; ++control) {
      std::string keys = (control == 0 ? std::to_string(joystick) : "") + directions[control];
      steps.push_back({keys, portio::SwitchBit(first + control, line), kLearnedTones});
    }
    // The extras: joystick 1's, none held for joystick 2, joystick 3's; then no
    // more extras are asked for.
    if (joystick == 1) steps.push_back({"e", portio::SwitchBit(15, 2), kLearnedTones});
    if (joystick == 2) steps.push_back({"0", 0, kNothingTones});
    if (joystick == 3) steps.push_back({"e", portio::SwitchBit(15, 1), kLearnedTones});
  }

  std::string configDir = dir + "/config";
  ASSERT_EQ(mkdir(configDir.c_str(), 0755), 0);
  std::string toneLog = dir + "/tones.log";
  std::string error;
  ASSERT_TRUE(StartKavrocfg(rig, &program,
                            {.configDir = configDir, .env = {ToneLogSetting(toneLog)}}, &error))
      << error;
  ASSERT_TRUE(WaitForText(&program, "Joystick #1")) << ScreenText(&program);

  size_t tonesSeen = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.panelKeys);
    PanelKeys(step.panelKeys, step.closed);
    SendKeys(&program, "k");
    std::vector<LoggedTone> tones;
    std::string expected = step.tones;
    size_t wanted = tonesSeen + (expected.size() + 1) / 4;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(ReadToneLog(toneLog, &tones, &error)) << error;
      if (tones.size() >= wanted) break;
      Pump(&program, 5);
      Pump(&panel, 5);
    }
    ASSERT_EQ(tones.size(), wanted) << ScreenText(&program);
    std::string heard;
    for (size_t i = tonesSeen; i < tones.size(); ++i) {
      heard += (heard.empty() ? "" : " ") + std::to_string(tones[i].hertz);
    }
    EXPECT_EQ(heard, expected) << ScreenText(&program);
    tonesSeen = tones.size();
  }

  ASSERT_TRUE(WaitForText(&program, "Name of config file:")) << ScreenText(&program);
  SendKeys(&program, "demo\r");
  ASSERT_TRUE(WaitExit(&program));
  EXPECT_EQ(program.status, 0);
  EXPECT_TRUE(WaitForText(&program, "DEMO.CFG written successfully")) << ScreenText(&program);
  // The documented example, with joystick 3's extra on paper-end and joystick 1's
  // on busy at address 15.
  std::string expected = kWorkedExampleFile;
  expected.replace(expected.rfind("15 "), std::string::npos, "15 3 * 1 *");
  EXPECT_EQ(KavrocfgRun::FileBytes(configDir + "/DEMO.cfg"), expected);
  // The panel saw each of kavrocfg's scans: its last one stopped at address 14.
  EXPECT_TRUE(WaitForText(&panel, "data 0x1E  address 14 selected")) << ScreenText(&panel);
}

// kavrocfg hands-free and the panel, as in the demo: the panel selects the joystick
// kavrocfg asks for, so its keys close that joystick's switches with no digit key;
// a digit still selects another meanwhile.
TEST_F(PanelAndProgram, ThePanelSelectsTheJoystickKavrocfgAsksFor) {
  std::string configDir = dir + "/config";
  ASSERT_EQ(mkdir(configDir.c_str(), 0755), 0);
  std::string error;
  ASSERT_TRUE(StartKavrocfg(rig, &program,
                            {.configDir = configDir,
                             .env = {"KAVROTONE=off"},
                             .args = {"--hands-free", "--joysticks", "2"}},
                            &error))
      << error;
  ASSERT_TRUE(WaitForText(&program, "Joystick #1")) << ScreenText(&program);
  // Joystick 1 as the panel wires it: each key closes a switch, and the same key
  // opens it once kavrocfg has moved on to the next prompt.
  const std::pair<std::string, const char*> controls[] = {{"\x1b[D", "right"}, {"\x1b[C", "up"},
                                                          {"\x1b[A", "down"},  {"\x1b[B", "fire"},
                                                          {" ", "extra"},      {"e", nullptr}};
  uint32_t closing[] = {portio::SwitchBit(0, 1), portio::SwitchBit(1, 1), portio::SwitchBit(2, 1),
                        portio::SwitchBit(3, 1), portio::SwitchBit(4, 1), portio::SwitchBit(15, 2)};
  AwaitWholeReads();
  for (size_t i = 0; i < std::size(controls); ++i) {
    SCOPED_TRACE(i);
    PanelKeys(controls[i].first, closing[i]);
    if (controls[i].second != nullptr) {
      ASSERT_TRUE(WaitForText(&program, std::string("     ") + controls[i].second))
          << ScreenText(&program);
    } else {
      ASSERT_TRUE(WaitForRow(&program, 3, "Joystick #2")) << ScreenText(&program);
    }
    PanelKeys(controls[i].first, 0);
    AwaitWholeReads();
  }
  // No digit was typed: the panel shows joystick 2 selected, and its left key
  // closes joystick 2's left, which kavrocfg learns.
  EXPECT_TRUE(
      WaitForRow(&panel, 1, " 1    u    [2]   u     3    u     4    u     5    u     6    u"))
      << ScreenText(&panel);
  PanelKeys("\x1b[D", portio::SwitchBit(5, 1));
  EXPECT_TRUE(WaitForText(&program, "Learned: joystick 2's left is address 5, paper-end."))
      << ScreenText(&program);
  PanelKeys("\x1b[D", 0);
  // A digit still selects: joystick 4, until kavrocfg asks for another control. The
  // digit comes once kavrocfg has announced the right it asks for next and the panel
  // has had time to follow, or the announcement would select joystick 2 after it.
  for (int i = 0;
       i < 300 && portio::SimLoad(sim.file.layout->asked) != portio::SimAskedWord({1, 2, 2}); ++i) {
    Pump(&program, 10);
  }
  ASSERT_EQ(portio::SimLoad(sim.file.layout->asked), portio::SimAskedWord({1, 2, 2}));
  Pump(&panel, 300);
  SendKeys(&panel, "4");
  EXPECT_TRUE(
      WaitForRow(&panel, 1, " 1    u     2    u     3    u    [4]   u     5    u     6    u"))
      << ScreenText(&panel);
  PanelKeys("\x1b[C", portio::SwitchBit(1, 2));  // joystick 4's right, taken by none yet
  EXPECT_TRUE(WaitForText(&program, "Learned: joystick 2's right is address 1, busy."))
      << ScreenText(&program);
  PanelKeys("\x1b[C", 0);
  EXPECT_TRUE(
      WaitForRow(&panel, 1, " 1    u    [2]   u     3    u     4    u     5    u     6    u"))
      << ScreenText(&panel);
}

}  // namespace
