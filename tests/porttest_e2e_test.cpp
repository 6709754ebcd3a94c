// End-to-end tests of porttest: the real binary on an 80 x 25 pseudo-terminal,
// driving the simulated interface (or the ppdev shim), read back through libvterm.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "portio/portio.h"
#include "tests/harness/rig_test.h"
#include "tests/harness/screen_expect.h"
#include "tests/porttest_menu.h"

namespace {

const std::vector<std::string>& kMenu = kPorttestMenu;

constexpr char kBreakKey[] = "\x03";
constexpr char kEscape[] = "\x1b";

struct Porttest : RigTest {
  // Starts porttest with |words| on the simulated interface (or the ppdev shim,
  // once UseShim was called).
  void Start(std::vector<std::string> words = {}) {
    TermOptions options{.argv = {BuiltBinary("porttest/porttest")}};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    ASSERT_TRUE(StartOnRig(rig, &term, options, &error)) << error;
  }

  // Starts porttest and waits for its first menu.
  void StartAtMenu(std::vector<std::string> words = {}) {
    Start(words);
    ASSERT_TRUE(WaitForText(&term, " ESC - GAME OVER")) << ScreenText(&term);
  }

  void UseShim() { ASSERT_TRUE(UseRigShim(&rig, &error)) << error; }

  portio::SimPortRecord* Port(int number = 1) { return SimPort(&sim, number); }

  // Puts |data| on every port's data register and clears the access counts, for
  // the next run of a table.
  void ResetPorts(uint8_t data) {
    for (int n = 1; n <= 3; ++n) {
      portio::SimStore(Port(n)->data, data);
      portio::SimStore(Port(n)->writeCount, 0u);
      portio::SimStore(Port(n)->readCount, 0u);
    }
  }

  // The harness's ExpectRows on porttest's terminal.
  void ExpectRows(int row, const std::vector<std::string>& lines) {
    ::ExpectRows(&term, row, lines);
  }

  // Once the output has run past the bottom row, each menu ends on rows 17 to 24.
  void ExpectMenuAtBottom() { ExpectRows(17, kMenu); }

  void ExpectCursor(int col, int row) {
    int atCol, atRow;
    CursorPosition(&term, &atCol, &atRow);
    EXPECT_EQ(atCol, col);
    EXPECT_EQ(atRow, row);
  }

  // Escape at the menu: the clean end, and the data register left at 0.
  void QuitAtMenu() {
    ::QuitAtMenu(&term);
    EXPECT_EQ(portio::SimLoad(Port()->data), 0);
  }

  std::string error;
  TestShim& shim = rig.shim;
  TermSession& term = rig.session;
};

std::vector<std::string> AddressRows(const std::vector<std::string>& marks) {
  std::vector<std::string> rows;
  for (size_t address = 0; address < marks.size(); ++address) {
    std::string number = std::to_string(address);
    rows.push_back(std::string(4 - number.size(), ' ') + number + " " + marks[address]);
  }
  return rows;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Porttest, StartUpLinesThenMenuAndNoRegisterTouched) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> lines;
    int port;
  } cases[] = {
      {{}, {"", "parallel port #1"}, 1},
      {{"3", "1"}, {"", "parallel port #1"}, 1},
      {{"2 i"}, {"", "parallel port #2", "PE and Busy inverted"}, 2},
      {{"I", "12", "-i", "3"}, {"", "parallel port #3"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    ResetPorts(0x55);
    StartAtMenu(c.words);
    ExpectRows(1, Concat(c.lines, kMenu));
    ExpectCursor(1, static_cast<int>(c.lines.size() + kMenu.size()) + 1);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(portio::SimLoad(Port(n)->writeCount), 0u);
      EXPECT_EQ(portio::SimLoad(Port(n)->readCount), 0u);
    }
    // The chosen port is the one read and, after Escape, cleared.
    SendKeys(&term, "R");
    ASSERT_TRUE(WaitForText(&term, "actual value:"));
    EXPECT_EQ(portio::SimLoad(Port(c.port)->readCount), 1u);
    ::QuitAtMenu(&term);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(portio::SimLoad(Port(n)->data), n == c.port ? 0 : 0x55) << "port " << n;
    }
    CloseTerm(&term);
  }
}

TEST_F(Porttest, EscapeWritesZeroAndPrintsNothing) {
  portio::SimStore(Port()->data, uint8_t{0x5A});
  StartAtMenu();
  std::string before = ScreenText(&term);
  QuitAtMenu();
  EXPECT_EQ(portio::SimLoad(Port()->writeCount), 1u);
  EXPECT_EQ(ScreenText(&term), before);
}

TEST_F(Porttest, OtherKeysPrintTheMenuAgainAndLowerCaseWorks) {
  StartAtMenu();
  SendKeys(&term, "x");
  ExpectRows(11, kMenu);
  SendKeys(&term, "r");
  ExpectRows(16, Concat({"actual value:223"}, kMenu));
  QuitAtMenu();
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(Porttest, ReadAndContinuousShowTheStatusAsRead) {
  for (std::string inversion : {"", "i"}) {
    SCOPED_TRACE(inversion);
    portio::SimStore(Port()->idleStatus, uint8_t{0x7F});
    StartAtMenu({inversion});
    SendKeys(&term, "R");
    ExpectRows(inversion.empty() ? 11 : 12, Concat({"actual value:127"}, kMenu));

    // Ten fields of eight to a row; the screen scrolls at the bottom.
    SendKeys(&term, "C");
    ExpectRows(1, std::vector<std::string>(24, Repeat("     127", 10)));
    // The key that ends C is consumed: this R must not run.
    SendKeys(&term, "R");
    ExpectMenuAtBottom();
    Pump(&term, 200);
    ExpectMenuAtBottom();
    EXPECT_EQ(RowText(&term, 25), "");
    QuitAtMenu();
    CloseTerm(&term);
  }
}

TEST_F(Porttest, ReadAllLayoutOnTwentyFiveRows) {
  portio::SimSetSwitch(Port(), 3, portio::kPaperEndLine, true);
  portio::SimSetSwitch(Port(), 5, portio::kPaperEndLine, true);
  portio::SimSetSwitch(Port(), 5, portio::kBusyLine, true);
  portio::SimSetSwitch(Port(), 7, portio::kBusyLine, true);
  StartAtMenu();
  std::vector<std::string> marks(16, "--");
  marks[3] = "P-";
  marks[5] = "PB";
  marks[7] = "-B";
  SendKeys(&term, "a");
  ExpectRows(1, Concat({""}, AddressRows(marks)));
  for (int row = 18; row <= 25; ++row) EXPECT_EQ(RowText(&term, row), "") << row;

  // Live: a switch closed while A runs shows at once.
  portio::SimSetSwitch(Port(), 12, portio::kBusyLine, true);
  marks[12] = "-B";
  ExpectRows(2, AddressRows(marks));

  // Escape ends A only; the next menu scrolls the screen up by one row.
  SendKeys(&term, kEscape);
  ExpectRows(1, Concat(Concat(AddressRows(marks), kMenu), {""}));
  ExpectCursor(1, 25);
  EXPECT_EQ(portio::SimLoad(Port()->data), 0x1F);
  QuitAtMenu();
}

TEST_F(Porttest, ReadAllConsumesOnlyTheFirstByteOfASpecialKey) {
  StartAtMenu();
  SendKeys(&term, "A");
  ExpectRows(17, {"  15 --"});
  // Up arrow: A takes its zero byte, the menu its scan code 72 ("H"), which is no
  // command and prints the menu once more.
  SendKeys(&term, "\x1bOA");
  std::vector<std::string> marks(16, "--");
  std::vector<std::string> addresses = AddressRows(marks);
  ExpectRows(1, Concat(Concat({addresses.begin() + 8, addresses.end()}, kMenu), kMenu));
  QuitAtMenu();
}

TEST_F(Porttest, MaskedShowsTheLinesOfWhateverTheRegisterHolds) {
  portio::SimSetSwitch(Port(), 15, portio::kPaperEndLine, true);
  portio::SimSetSwitch(Port(), 3, portio::kBusyLine, true);
  StartAtMenu();

  // After A the register holds 0x1F: address 15.
  SendKeys(&term, "A");
  ExpectRows(17, {"  15 P-"});
  SendKeys(&term, " ");
  ExpectMenuAtBottom();
  SendKeys(&term, "M");
  ExpectRows(24, {Repeat("  P-", 20)});
  SendKeys(&term, " ");
  ExpectMenuAtBottom();

  // After W of 19 (0x13): address 3. After W of 3, bit 4 is clear: no address.
  struct Step {
    std::string value;
    uint8_t data;
    const char* group;
  } steps[] = {{"19", 0x13, "  -B"}, {"3", 0x03, "  --"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    SendKeys(&term, "W" + step.value + "\r");
    ExpectRows(16, Concat({"value to write : " + step.value}, kMenu));
    EXPECT_EQ(portio::SimLoad(Port()->data), step.data);
    SendKeys(&term, "m");
    ExpectRows(24, {Repeat(step.group, 20)});
    SendKeys(&term, kEscape);
    ExpectMenuAtBottom();
    EXPECT_EQ(portio::SimLoad(Port()->data), step.data);
  }
  QuitAtMenu();
}

TEST_F(Porttest, InversionChangesAllAndMaskedButNotReadOrContinuous) {
  portio::SimSetSwitch(Port(), 3, portio::kPaperEndLine, true);  // raw 0xFF at address 3
  StartAtMenu({"i"});
  SendKeys(&term, "A");
  std::vector<std::string> marks(16, "PB");  // idle 0xDF reads as 0x20
  marks[3] = "-B";                           // 0xFF reads as 0x00
  ExpectRows(2, AddressRows(marks));
  SendKeys(&term, "\r");
  ExpectMenuAtBottom();
  SendKeys(&term, "M");
  ExpectRows(24, {Repeat("  PB", 20)});
  SendKeys(&term, "\r");
  ExpectMenuAtBottom();
  SendKeys(&term, "R");
  ExpectRows(16, Concat({"actual value:223"}, kMenu));
  SendKeys(&term, "C");
  ExpectRows(24, {Repeat("     223", 10)});
  SendKeys(&term, "\r");
  ExpectMenuAtBottom();
  QuitAtMenu();
}

TEST_F(Porttest, WriteAcceptsNumbers) {
  struct Case {
    std::vector<std::string> typed;  // sent one after another, a pause between
    std::vector<std::string> rows;   // from row 11 on, before the menu
    uint8_t data;
  } cases[] = {
      {{"255\r"}, {"value to write : 255"}, 0xFF},
      {{"$1F\r"}, {"value to write : $1F"}, 31},
      {{"+7\r"}, {"value to write : +7"}, 7},
      {{"12 34\r"}, {"value to write : 12 34"}, 12},
      // Empty lines keep waiting, with no new prompt.
      {{"\r  \r $a0 junk\r"}, {"value to write :", "", " $a0 junk"}, 0xA0},
      // Escape clears what was typed; Backspace removes one character.
      {{"99", "\x1b", "5\r"}, {"value to write : 5"}, 5},
      {{"6\x7f"
        "8\r"},
       {"value to write : 8"},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.back());
    ResetPorts(0x42);
    StartAtMenu();
    SendKeys(&term, "W");
    ASSERT_TRUE(WaitForText(&term, "value to write :"));
    for (const std::string& part : c.typed) {
      SendKeys(&term, part);
      Pump(&term, 100);
    }
    ExpectRows(11, Concat(c.rows, kMenu));
    EXPECT_EQ(portio::SimLoad(Port()->data), c.data);
    EXPECT_EQ(portio::SimLoad(Port()->writeCount), 1u);
    QuitAtMenu();
    CloseTerm(&term);
  }
}

TEST_F(Porttest, WriteEndsOnABadNumberWithTheRegisterUntouched) {
  struct Case {
    std::string typed;
    int code;
  } cases[] = {
      {"256\r", 201}, {"-1\r", 201},  {"$FFFFFFFF\r", 201},
      {"abc\r", 106}, {"12x\r", 106}, {"\r2147483648\r", 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ResetPorts(0x42);
    StartAtMenu();
    SendKeys(&term, "W");
    ASSERT_TRUE(WaitForText(&term, "value to write :"));
    SendKeys(&term, c.typed);
    ASSERT_TRUE(WaitExit(&term));
    EXPECT_EQ(term.status, c.code);
    EXPECT_NE(ScreenText(&term).find("Runtime error " + std::to_string(c.code) + " at WritePort."),
              std::string::npos)
        << ScreenText(&term);
    EXPECT_EQ(portio::SimLoad(Port()->data), 0x42);
    EXPECT_EQ(portio::SimLoad(Port()->writeCount), 0u);
    CloseTerm(&term);
  }
}

TEST_F(Porttest, BreakKeyEndsWithoutTheFinalWrite) {
  struct Case {
    std::string keys;
    std::string running;  // text that shows the command is under way
  } cases[] = {
      {"A", "  15 --"},
      {"C", "     223     223"},
      {"M", "  --  --"},
      {"W1", "value to write : 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetPorts(0x42);
    StartAtMenu();
    SendKeys(&term, c.keys);
    ASSERT_TRUE(WaitForText(&term, c.running)) << ScreenText(&term);
    SendKeys(&term, kBreakKey);
    ASSERT_TRUE(WaitExit(&term));
    EXPECT_EQ(term.status, 255);
    EXPECT_NE(ScreenText(&term).find("^C"), std::string::npos) << ScreenText(&term);
    // A leaves its last address; the others wrote nothing.
    EXPECT_EQ(portio::SimLoad(Port()->data), c.keys == "A" ? 0x1F : 0x42);
    CloseTerm(&term);
  }
}

TEST_F(Porttest, PortThatCannotBeBoundIsReportedAfterTheStartUpLines) {
  portio::SimStore(Port(2)->base, uint16_t{0});
  Start({"2"});
  ASSERT_TRUE(WaitExit(&term));
  EXPECT_EQ(term.status, 1);
  EXPECT_EQ(RowText(&term, 1), "");
  EXPECT_EQ(RowText(&term, 2), "parallel port #2");
  std::string screen = WrappedText(&term, 1, 25);
  EXPECT_NE(screen.find("printer port 2 does not exist"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ESC - GAME OVER"), std::string::npos);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(portio::SimLoad(Port(n)->writeCount), 0u);
}

TEST_F(Porttest, PpdevPortRefusedIsReportedWithItsRemedy) {
  UseShim();
  ShimPort(&shim, 1)->openErrno = EACCES;
  Start();
  ASSERT_TRUE(WaitExit(&term));
  EXPECT_EQ(term.status, 1);
  std::string screen = WrappedText(&term, 1, 25);
  EXPECT_NE(screen.find("/dev/parport0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("permission denied"), std::string::npos) << screen;
  EXPECT_NE(screen.find("group lp"), std::string::npos) << screen;
  EXPECT_EQ(ShimPort(&shim, 1)->calls[kShimWriteData], 0u);
  EXPECT_EQ(ShimPort(&shim, 1)->calls[kShimReadStatus], 0u);
}

TEST_F(Porttest, PortFailingWhileRunningEndsWithAMessage) {
  UseShim();
  ShimPortState* port = ShimPort(&shim, 1);
  for (std::string keys : {"A", "C", "M", "R", "W7\r", kEscape}) {
    SCOPED_TRACE(keys);
    port->faultAfter = 0;
    StartAtMenu();
    // Every register access from here on fails, as when the device goes away.
    port->faultErrno = ENODEV;
    port->faultAfter = port->ioctls;
    SendKeys(&term, keys);
    ASSERT_TRUE(WaitExit(&term));
    EXPECT_EQ(term.status, 1);
    std::string screen = WrappedText(&term, 1, 25);
    EXPECT_NE(screen.find("/dev/parport0: "), std::string::npos) << screen;
    EXPECT_NE(screen.find("failed"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("actual value:"), std::string::npos) << screen;
    CloseTerm(&term);
  }
}

}  // namespace
