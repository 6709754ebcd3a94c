// kavrosim run for real on a terminal: its keys close and open the switches in the
// simulated interface file, it shows what another process does to the registers,
// and it ends as asked, leaving the switches and the terminal as they should be.

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "portio/portio.h"
#include "tests/harness/rig_test.h"

namespace {

using testing::HasSubstr;

constexpr char kHelpRow[] = "0 release all  o one at a time: on   p port  b port on/off  q quit";
constexpr char kLeft[] = "\x1b[D";

struct KavrosimPanel : RigTest {
  // Starts kavrosim with |argv| on the rig's simulated interface (KAVROSIM names
  // it) and |env| after that.
  void Start(std::vector<std::string> argv, std::vector<std::string> env) {
    TermOptions options{.argv = {BuiltBinary("kavrosim/kavrosim")}, .env = env};
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, options, &error)) << error;
  }

  // Types |keys| and waits until port 1's switches are |closed|.
  void Press(const std::string& keys, uint32_t closed) {
    SendKeys(&session, keys);
    for (int i = 0; i < 250 && portio::SimLoad(SimPort(&sim, 1)->closedSwitches) != closed; ++i) {
      Pump(&session, 20);
    }
    EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->closedSwitches), closed)
        << "after " << testing::PrintToString(keys);
  }
};

TEST_F(KavrosimPanel, KeysHoldAndReleaseSwitchesAndThePanelShowsTheRegisters) {
  Start({"-m"}, {});  // many switches at a time, until o
  ASSERT_TRUE(WaitForRow(&session, 11,
                         "0 release all  o one at a time: off  p port  b port on/off  q quit"))
      << ScreenText(&session);

  Press(kLeft, portio::SwitchBit(0, 1));  // joystick 1, left
  EXPECT_TRUE(WaitForRow(&session, 2, "  [L] f  r    l  f  r")) << ScreenText(&session);
  Press("4d", portio::SwitchBit(0, 1) | portio::SwitchBit(1, 2));  // joystick 4, right: busy line
  Press("3E", portio::SwitchBit(0, 1) | portio::SwitchBit(1, 2) |
                  portio::SwitchBit(15, 1));  // joystick 3's extra
  // Joystick 3, left; the same key opens it again.
  Press(kLeft, portio::SwitchBit(0, 1) | portio::SwitchBit(1, 2) | portio::SwitchBit(15, 1) |
                   portio::SwitchBit(10, 1));
  Press(kLeft, portio::SwitchBit(0, 1) | portio::SwitchBit(1, 2) | portio::SwitchBit(15, 1));
  Press("ow", portio::SwitchBit(12, 1));  // one at a time: up alone
  Press("0", 0);

  // What another program does to the port shows within a few frames.
  portio::SimPortRecord* port = SimPort(&sim, 1);
  portio::SimSetSwitch(port, 10, 1, true);
  portio::SimStore(port->data, uint8_t{0x1A});
  portio::SimStore(port->writeCount, uint32_t{77});
  portio::NudgeSimFile(sim.file.fd);
  EXPECT_TRUE(WaitForRow(&session, 7, "scanned" + std::string(35, ' ') + "^"))
      << ScreenText(&session);
  EXPECT_TRUE(
      WaitForRow(&session, 8, "data 0x1A  address 10 selected        status 0xFF (idle 0xDF)"))
      << ScreenText(&session);
  EXPECT_TRUE(WaitForText(&session, "writes         77")) << ScreenText(&session);
  EXPECT_THAT(RowText(&session, 1), HasSubstr("[3]   u "));
  EXPECT_THAT(RowText(&session, 2), HasSubstr(" l  f  r   [L] f  r "));

  // Another port: shown, driven and taken away on its own.
  SendKeys(&session, "pa");
  EXPECT_TRUE(WaitForText(&session, "port 2 0x278")) << ScreenText(&session);
  SendKeys(&session, "b");
  EXPECT_TRUE(WaitForText(&session, "port 2 absent")) << ScreenText(&session);
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 2)->base), 0);
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 2)->closedSwitches), portio::SwitchBit(10, 1));
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->base), 0x378);

  SendKeys(&session, "q");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
  // The switches stay held for the next program; the panel stays on the terminal,
  // the cursor below it, and the terminal's modes are as they were.
  EXPECT_EQ(portio::SimLoad(port->closedSwitches), portio::SwitchBit(10, 1));
  EXPECT_EQ(RowText(&session, 10), "1-6 joystick  arrows/wasd move  space/f fire  e extra");
  int col, row;
  CursorPosition(&session, &col, &row);
  EXPECT_EQ(row, 12);
  termios now = CurrentModes(&session);
  EXPECT_EQ(now.c_lflag, session.startModes.c_lflag);
  EXPECT_EQ(now.c_iflag, session.startModes.c_iflag);
}

// At rest the panel sleeps until the file is nudged: by another process after it
// closed a switch, and by a bound port's check after its first access after a
// pause, unasked.
TEST_F(KavrosimPanel, WhatAnotherProcessDoesAfterARestShows) {
  Start({}, {});
  ASSERT_TRUE(WaitForRow(&session, 11, kHelpRow)) << ScreenText(&session);
  Pump(&session, 1500);  // past the second after which the panel rests
  portio::SimSetSwitch(SimPort(&sim, 1), 0, portio::kPaperEndLine, true);
  portio::NudgeSimFile(sim.file.fd);
  EXPECT_TRUE(WaitForRow(&session, 2, "  [L] f  r    l  f  r")) << ScreenText(&session);

  Pump(&session, 1500);
  portio::PortBinding port;
  std::string error;
  ASSERT_TRUE(portio::BindPort(1, sim.path, &port, &error)) << error;
  portio::WriteData(&port, 0x1A);
  portio::CheckPort(&port, true);
  EXPECT_TRUE(WaitForText(&session, "data 0x1A  address 10 selected")) << ScreenText(&session);
  EXPECT_TRUE(WaitForText(&session, "writes          1 ")) << ScreenText(&session);
  portio::ReleasePort(&port);
}

// The file cut short under the panel, at rest: woken by the change, it ends with a
// message naming the file below the panel and the terminal given back, not by a
// bus error.
TEST_F(KavrosimPanel, AFileCutShortUnderItEndsItWithAMessage) {
  Start({}, {});
  ASSERT_TRUE(WaitForRow(&session, 11, kHelpRow)) << ScreenText(&session);
  Pump(&session, 1500);  // past the second after which the panel rests
  ASSERT_EQ(truncate(sim.path.c_str(), 0), 0);
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 1);
  EXPECT_THAT(WrappedText(&session, 12, 25),
              HasSubstr("kavrosim: the simulated interface " + sim.path +
                        ": the file was cut short under the program"));
  EXPECT_EQ(RowText(&session, 11), kHelpRow) << "the panel stays";
  termios now = CurrentModes(&session);
  EXPECT_EQ(now.c_lflag, session.startModes.c_lflag);
  EXPECT_EQ(now.c_iflag, session.startModes.c_iflag);
}

TEST_F(KavrosimPanel, EscapeAndCtrlCEndIt) {
  for (auto [keys, status] : {std::pair{"\x1b", 0}, std::pair{"\x03", 255}}) {
    Start({sim.path}, {"KAVROSIM"});
    ASSERT_TRUE(WaitForRow(&session, 11, kHelpRow)) << ScreenText(&session);
    SendKeys(&session, keys);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, status);
    CloseTerm(&session);
  }
}

// Kept open, as the demo keeps the panel its other steps rely on: q (in a typed
// word) and Escape end nothing, one switch at a time still holds, and only Ctrl-C
// ends it.
TEST_F(KavrosimPanel, KeptOpenOnlyCtrlCEndsIt) {
  Start({"-k"}, {});
  ASSERT_TRUE(
      WaitForRow(&session, 11, "0 release all  o one at a time: on   p port  b port on/off"))
      << ScreenText(&session);
  Press("aq", portio::SwitchBit(0, 1));
  SendKeys(&session, "\x1b");
  Pump(&session, 200);  // a bare Escape, not the start of Alt+d
  Press("d", portio::SwitchBit(1, 1));
  EXPECT_FALSE(WaitExit(&session, 0)) << ScreenText(&session);
  SendKeys(&session, "\x03");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 255);
}

TEST_F(KavrosimPanel, TheFileComesFromTheCommandLineOrKavrosimAndIsCreatedWhenMissing) {
  std::string created = dir + "/new.kavrosim";
  Start({"-p", "3", created}, {});
  ASSERT_TRUE(WaitForText(&session, "port 3 0x3BC")) << ScreenText(&session);
  SendKeys(&session, kLeft);
  SendKeys(&session, "q");
  ASSERT_TRUE(WaitExit(&session));
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(std::filesystem::file_size(created), 64u);
  portio::SimFile file;
  std::string error;
  ASSERT_TRUE(portio::OpenSimFile(created.c_str(), &file, &error)) << error;
  EXPECT_EQ(portio::SimLoad(file.layout->ports[2].closedSwitches), portio::SwitchBit(0, 1));
  portio::CloseSimFile(&file);
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 3)->closedSwitches), 0u) << "KAVROSIM's file was used";
}

TEST_F(KavrosimPanel, AFileItCannotUseOrNoFileAtAllEndsItWithAMessage) {
  std::string foreign = dir + "/notes.txt";
  std::ofstream(foreign) << "not a simulated interface";
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> unset;
    const char* message;
    int status;
  } cases[] = {
      {{foreign}, {}, "is not a simulated interface file", 1},
      {{dir + "/no/such/dir/x.kavrosim"}, {}, "cannot be created", 1},
      {{}, {"KAVROSIM"}, "name the simulated interface file, or set KAVROSIM", 2},
      {{"-p", "4", sim.path}, {}, "unknown argument '-p'", 2},
      {{"--port"}, {}, "unknown argument '--port'", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Start(c.argv, c.unset);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, c.status);
    EXPECT_THAT(WrappedText(&session, 1, 25), HasSubstr(c.message));
    CloseTerm(&session);
  }
  EXPECT_EQ(std::filesystem::file_size(foreign), 25u) << "a foreign file was changed";
}

}  // namespace
