// kavrojoy on the real kernel: its joysticks as uinput devices, read back from
// /dev/input/event* by joyprobe in the guest while it holds switches of the
// simulated interface; the stop, the refusals and the real printer port.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/configs.h"
#include "tests/kernel/guest.h"

namespace {

constexpr char kExampleDevices[] =
    "devices: 6\n"
    "kavro joystick 1: X -1..1, Y -1..1, SOUTH, EAST\n"
    "kavro joystick 2: X -1..1, Y -1..1, SOUTH, EAST\n"
    "kavro joystick 3: X -1..1, Y -1..1, SOUTH, EAST\n"
    "kavro joystick 4: X -1..1, Y -1..1, SOUTH, EAST\n"
    "kavro joystick 5: X -1..1, Y -1..1, SOUTH, EAST\n"
    "kavro joystick 6: X -1..1, Y -1..1, SOUTH, EAST\n";

// The example with line |index| replaced by |line|.
std::string ExampleWith(int index, const std::string& line) {
  std::string config = kWorkedExampleFile;
  config.replace(static_cast<size_t>(index) * 12, 10, line);
  return config;
}

// What closing or opening the one switch at |address|, |line| ('p' or 'b') of the
// example gives: the control's joystick, its code and the new value.
std::string ExampleEvent(unsigned address, char line, bool closed) {
  if (address == 15) {
    // 15 paper-end is " 1 *": a free position, or joystick 1's extra, which the
    // file cannot tell apart; it presses nothing.
    if (line == 'p') return "nothing";
    return std::string("J3 EAST ") + (closed ? "1" : "0");
  }
  struct Code {
    const char* name;
    const char* held;
  };
  static const Code kCodes[] = {{"X", "-1"}, {"X", "1"}, {"Y", "-1"}, {"Y", "1"}, {"SOUTH", "1"}};
  const Code& code = kCodes[address % 5];
  int joystick = static_cast<int>(address / 5) + 1 + (line == 'b' ? 3 : 0);
  return "J" + std::to_string(joystick) + " " + code.name + " " + (closed ? code.held : "0");
}

TEST(KernelKavrojoy, EachControlMovesItsOwnAxisOrButtonAndNothingElse) {
  std::vector<std::pair<std::string, std::string>> steps;  // step, what it gives
  for (unsigned address = 0; address < 16; ++address) {
    for (char line : {'p', 'b'}) {
      std::string position = std::to_string(address) + line;
      steps.push_back({"+" + position, ExampleEvent(address, line, true)});
      steps.push_back({"-" + position, ExampleEvent(address, line, false)});
    }
  }
  const std::vector<std::pair<std::string, std::string>> together = {
      {"+0p+1p", "nothing"},  // left and right at once: still the centre
      {"-0p-1p", "nothing"},
      {"+0p", "J1 X -1"},
      {"+1p", "J1 X 0"},  // right as well: the centre
      {"-0p", "J1 X 1"},  // left let go: right remains
      {"-1p", "J1 X 0"},
      {"+2b+3b", "nothing"},  // up and down at once
      {"-2b", "J4 Y 1"},
      {"-3b", "J4 Y 0"},
      {"+4p+9p+14b", "J1 SOUTH 1, J2 SOUTH 1, J6 SOUTH 1"},
      {"-4p-9p-14b+12b", "J1 SOUTH 0, J2 SOUTH 0, J6 Y -1, J6 SOUTH 0"},
  };
  steps.insert(steps.end(), together.begin(), together.end());
  std::string stepWords;
  std::string expected = std::string(kExampleDevices) + "start: nothing\n";
  for (const auto& [step, gives] : steps) {
    stepWords += " " + step;
    expected += step + ": " + gives + "\n";
  }
  // Stopped with joystick 6 still held up: its device goes with the rest.
  expected += "kavrojoy exit 0\ndata register 0x00\ndevices: 0\n";

  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
                            "; KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg & "
                            "{ joyprobe devices 6 && joyprobe steps /tmp/k.sim" +
                            stepWords +
                            "; kill $!; wait $!; echo \"kavrojoy exit $?\"; "
                            "joyprobe data /tmp/k.sim; joyprobe devices 0; } >/dev/ttyS1",
                        &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest), expected) << GuestContext(&guest);
  EXPECT_NE(guest.term.output.find("kavrojoy: 6 joysticks on the simulated interface /tmp/k.sim "
                                   "(port 1) at 100 Hz; Ctrl-C to stop"),
            std::string::npos)
      << GuestContext(&guest);
  EXPECT_NE(guest.term.output.find("kavrojoy: stopped"), std::string::npos);
  StopGuest(&guest);
}

// Joystick 1's extra named on the busy line of address 15 makes the " 1 *" on its
// paper-end line what kavrocfg meant by it: no control. Ctrl-C on the terminal stops
// kavrojoy running in the foreground.
TEST(KernelKavrojoy, AnUnassignedPositionDoesNothingAndCtrlCStops) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        WriteFileCommand("/tmp/J.cfg", ExampleWith(15, "15 1 * 1 *")) +
                            "; { joyprobe devices 6 && joyprobe steps /tmp/k.sim +15p -15p "
                            "+15b -15b +15p+15b; echo probed; } >/dev/ttyS1 & "
                            "KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg; "
                            "echo \"kavrojoy exit $?\" >/dev/ttyS1; joyprobe devices 0 >/dev/ttyS1",
                        &error))
      << error;
  ASSERT_TRUE(WaitForLog(&guest, "probed\n", kGuestBootMs)) << GuestContext(&guest);
  SendKeys(&guest.term, "\x03");
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest),
            "devices: 6\n"
            "kavro joystick 1: X -1..1, Y -1..1, SOUTH, EAST\n"
            "kavro joystick 2: X -1..1, Y -1..1, SOUTH, EAST\n"
            "kavro joystick 3: X -1..1, Y -1..1, SOUTH, EAST\n"
            "kavro joystick 4: X -1..1, Y -1..1, SOUTH, EAST\n"
            "kavro joystick 5: X -1..1, Y -1..1, SOUTH, EAST\n"
            "kavro joystick 6: X -1..1, Y -1..1, SOUTH, EAST\n"
            "start: nothing\n"
            "+15p: nothing\n"
            "-15p: nothing\n"
            "+15b: J1 EAST 1\n"
            "-15b: J1 EAST 0\n"
            "+15p+15b: J1 EAST 1\n"
            "probed\n"
            "kavrojoy exit 0\n"
            "devices: 0\n")
      << GuestContext(&guest);
  StopGuest(&guest);
}

// Files that kavrocfg --joysticks 1 and --joysticks 2 write (the first with joystick
// 1's extra on 7 busy, the second with no extras): exactly that many devices, and a
// switch that no control holds, closed and opened one at a time, reaches no device:
// joyprobe reads nothing and evtest on each device shows only the controls' events.
// The extras that the free positions' text could hide are told of once.
TEST(KernelKavrojoy, FilesForFewerJoysticksMakeThatManyAndFreeSwitchesPressNothing) {
  struct Case {
    int joysticks;
    std::string file;
    std::vector<std::string> held;  // the positions a control holds
    std::string controls;           // steps on two of them, and what they give
    std::string evtest;             // what evtest shows of those steps, device by device
    int notes;                      // the lines kavrojoy says of extras it left out
  };
  const std::string kEvents =
      "Event: type 3 (EV_ABS), code 0 (ABS_X), value -1\n"
      "Event: -------------- SYN_REPORT ------------\n"
      "Event: type 3 (EV_ABS), code 0 (ABS_X), value 0\n"
      "Event: -------------- SYN_REPORT ------------\n";
  const Case cases[] = {
      {1,
       "0  1 l 2 *\r\n1  1 r 2 *\r\n2  1 u 2 *\r\n3  1 d 2 *\r\n4  1 f 2 *\r\n"
       "5  1 * 2 *\r\n6  1 * 2 *\r\n7  1 * 1 *\r\n8  1 * 2 *\r\n9  1 * 2 *\r\n"
       "10 1 * 2 *\r\n11 1 * 2 *\r\n12 1 * 2 *\r\n13 1 * 2 *\r\n14 1 * 2 *\r\n"
       "15 1 * 2 *",
       {"0p", "1p", "2p", "3p", "4p", "7b"},
       "+0p: J1 X -1\n-0p: J1 X 0\n+7b: J1 EAST 1\n-7b: J1 EAST 0\n",
       "evtest 1:\n" + kEvents +
           "Event: type 1 (EV_KEY), code 305 (BTN_EAST), value 1\n"
           "Event: -------------- SYN_REPORT ------------\n"
           "Event: type 1 (EV_KEY), code 305 (BTN_EAST), value 0\n"
           "Event: -------------- SYN_REPORT ------------\n",
       0},
      {2,
       "0  1 l 2 *\r\n1  1 r 2 *\r\n2  1 u 2 *\r\n3  1 d 2 *\r\n4  1 f 2 *\r\n"
       "5  2 l 2 *\r\n6  2 r 2 *\r\n7  2 u 2 *\r\n8  2 d 2 *\r\n9  2 f 2 *\r\n"
       "10 1 * 2 *\r\n11 1 * 2 *\r\n12 1 * 2 *\r\n13 1 * 2 *\r\n14 1 * 2 *\r\n"
       "15 1 * 2 *",
       {"0p", "1p", "2p", "3p", "4p", "5p", "6p", "7p", "8p", "9p"},
       "+0p: J1 X -1\n-0p: J1 X 0\n+5p: J2 X -1\n-5p: J2 X 0\n",
       "evtest 1:\n" + kEvents + "evtest 2:\n" + kEvents,
       2},
  };
  // Starts kavrojoy on /tmp/JN.cfg, lists the devices once it has made them, puts
  // evtest on each, takes the steps, stops them all and shows what evtest read.
  const std::string probe =
      "probe() { n=$1; shift; KAVROSIM=/tmp/k$n.sim kavrojoy /tmp/J$n.cfg 2>/tmp/kj$n & k=$!; "
      "until grep -q ' on the simulated' /tmp/kj$n 2>/dev/null || ! kill -0 $k; do sleep 0.2; "
      "done; joyprobe devices 1; v=; "
      "for e in /sys/class/input/event*; do d=$(cat $e/device/name); case \"$d\" in "
      "'kavro joystick '*) evtest /dev/input/${e##*/} >/tmp/ev$n.${d##* } & v=\"$v $!\";; "
      "esac; done; "
      "for f in /tmp/ev$n.*; do until grep -q '^Testing' $f; do sleep 0.2; done; done; "
      "joyprobe steps /tmp/k$n.sim \"$@\"; sleep 0.5; kill $v $k; wait $k; "
      "echo \"kavrojoy exit $?\"; for f in /tmp/ev$n.*; do echo \"evtest ${f##*.}:\"; "
      "grep '^Event: time' $f | sed 's/time [0-9.]*, //'; done; "
      "echo \"notes: $(grep -c 'extra button is left out' /tmp/kj$n)\"; }; ";
  std::string commands = probe;
  std::string expected;
  for (const Case& c : cases) {
    std::string n = std::to_string(c.joysticks);
    commands += WriteFileCommand("/tmp/J" + n + ".cfg", c.file) + "; probe " + n;
    expected += "devices: " + n + "\n";
    for (int j = 1; j <= c.joysticks; ++j) {
      expected += "kavro joystick " + std::to_string(j) + ": X -1..1, Y -1..1, SOUTH, EAST\n";
    }
    expected += "start: nothing\n";
    for (unsigned address = 0; address < 16; ++address) {
      for (char line : {'p', 'b'}) {
        std::string position = std::to_string(address) + line;
        if (std::find(c.held.begin(), c.held.end(), position) != c.held.end()) continue;
        commands += " +" + position + " -" + position;
        expected += "+" + position + ": nothing\n-" + position + ": nothing\n";
      }
    }
    for (size_t at = 0; at < c.controls.size(); at = c.controls.find('\n', at) + 1) {
      commands += " " + c.controls.substr(at, c.controls.find(':', at) - at);
    }
    commands += "; ";
    expected +=
        c.controls + "kavrojoy exit 0\n" + c.evtest + "notes: " + std::to_string(c.notes) + "\n";
  }
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest, "{ " + commands + "} >/dev/ttyS1", &error)) << error;
  EXPECT_EQ(GuestExit(&guest, 2 * kGuestBootMs), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest), expected) << GuestContext(&guest);
  StopGuest(&guest);
}

// /dev/uinput as a user finds it: root's alone, given to group input by the udev
// rule the manual gives, and missing until its module is loaded.
TEST(KernelKavrojoy, UinputRefusalsSayWhatToDo) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
                            "; export KAVROSIM=/tmp/k.sim; joyprobe data $KAVROSIM; "
                            "chmod 0666 $KAVROSIM; "
                            "su -s /bin/sh kavro -c 'kavrojoy /tmp/J.cfg'; echo \"root's: $?\"; "
                            "chgrp input /dev/uinput; chmod 0660 /dev/uinput; "
                            "su -s /bin/sh kavro -c 'kavrojoy /tmp/J.cfg' & "
                            "joyprobe devices 6 >/dev/null; kill -TERM $!; wait $!; "
                            "echo \"group input: $?\"; "
                            "rmmod uinput; kavrojoy /tmp/J.cfg; echo \"no module: $?\"",
                        &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string output = guest.term.output;
  const char* const expected[] = {
      "kavrojoy: /dev/uinput: permission denied. Give it to group input with the udev rule "
      "KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\"",
      "root's: 1",
      "kavrojoy: 6 joysticks on the simulated interface /tmp/k.sim (port 1) at 100 Hz",
      "kavrojoy: stopped",
      "group input: 0",
      "kavrojoy: /dev/uinput does not exist: load the module with 'sudo modprobe uinput'",
      "no module: 1",
  };
  size_t from = 0;
  for (const char* text : expected) {
    size_t at = output.find(text, from);
    EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n"
                                     << GuestContext(&guest);
    if (at != std::string::npos) from = at;
  }
  StopGuest(&guest);
}

// Games take the joysticks in the order udev lists them, their sysfs paths as text,
// where input10 comes before input9. With the kernel's next input number three
// below a power of ten, six devices made one after another would be listed from
// joystick 4; joystick N must still be listed Nth, at the first start and again
// after a restart that finds the numbers crossing once more.
TEST(KernelKavrojoy, JoystickNIsListedNthWhereTheNumbersCrossAPowerOfTen) {
  Guest guest;
  std::string error;
  const std::string start =
      "joyprobe cross 3; KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>/dev/null & "
      "joyprobe devices 6 >/dev/null; joyprobe listed; kill -TERM $!; wait $!; "
      "joyprobe devices 0 >/dev/null; ";
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; { " + start + start + "} >/dev/ttyS1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  static const std::regex kNext(R"(next input number: (\d+)\nlisted:((?: \d \(input\d+\))*)\n)");
  int starts = 0;
  for (std::sregex_iterator at(log.begin(), log.end(), kNext), end; at != end; ++at, ++starts) {
    std::string next = (*at)[1];
    EXPECT_TRUE(next == "7" || next.ends_with("97")) << log;
    std::string listed = (*at)[2];
    EXPECT_EQ(std::regex_replace(listed, std::regex(R"( \(input\d+\))"), ""), " 1 2 3 4 5 6")
        << log;
  }
  EXPECT_EQ(starts, 2) << log;
  StopGuest(&guest);
}

// A reload that adds joysticks beside one that stays, where the kernel's numbers
// cross a power of ten: joystick 1 made three below it and kept, 2 to 6 made after
// it must still be listed after it, and in order.
TEST(KernelKavrojoy, JoysticksAReloadAddsAreListedInTheirPlacesAcrossAPowerOfTen) {
  std::string onlyOne = kWorkedExampleFile;
  for (int line = 5; line < 15; ++line) onlyOne.replace(line * 12 + 3, 3, "1 *");
  for (int line = 0; line < 16; ++line) onlyOne.replace(line * 12 + 7, 3, "2 *");
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        WriteFileCommand("/tmp/J.cfg", onlyOne) +
                            "; { joyprobe cross 1; "
                            "KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>/tmp/kj & k=$!; "
                            "joyprobe devices 1 | head -1; " +
                            WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
                            "; kill -HUP $k; joyprobe devices 6 | head -1; joyprobe listed; "
                            "kill $k; wait $k; echo \"kavrojoy exit $?\"; } >/dev/ttyS1",
                        &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      log, found,
      std::regex(
          R"(next input number: (\d+)\ndevices: 1\ndevices: 6\nlisted:((?: \d \(input\d+\))*)\n)")))
      << log;
  EXPECT_TRUE(found[1].str().ends_with("9")) << log;
  EXPECT_EQ(std::regex_replace(found[2].str(), std::regex(R"( \(input\d+\))"), ""), " 1 2 3 4 5 6")
      << log;
  EXPECT_NE(log.find("kavrojoy exit 0"), std::string::npos) << log;
  StopGuest(&guest);
}

// Two printer ports' kavrojoy: games take the twelve in udev's one list, so port 1's
// six must come first and port 2's after them, whichever starts first, and also when
// both start at once (two services at boot), their handles' numbers interleaving.
TEST(KernelKavrojoy, TwoPortsJoysticksAreListedPortByPortWhicheverStartsFirst) {
  const std::string port1 = "KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>/dev/null & a=$!; ";
  const std::string port2 =
      "KAVROSIM=/tmp/k.sim KAVROPORT=2 kavrojoy /tmp/J.cfg 2>/dev/null & b=$!; ";
  const std::string listed =
      "joyprobe devices 12 >/dev/null; joyprobe listed; kill -TERM $a $b; wait $a $b; "
      "joyprobe devices 0 >/dev/null; ";
  const std::string runs[] = {
      "echo 'port 1 first'; " + port1 + "joyprobe devices 6 >/dev/null; " + port2 + listed,
      "echo 'port 2 first'; " + port2 + "joyprobe devices 6 >/dev/null; " + port1 + listed,
      "echo 'at once'; " + port1 + port2 + listed,
      "echo 'at once'; " + port2 + port1 + listed,
      "echo 'at once'; " + port1 + port2 + listed,
  };
  std::string command = WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; { ";
  for (const std::string& run : runs) command += run;
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest, command + "} >/dev/ttyS1", &error)) << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  static const std::regex kRun(
      R"((port 1 first|port 2 first|at once)\nlisted:((?: [\d:]+ \(input\d+\))*)\n)");
  int seen = 0;
  for (std::sregex_iterator at(log.begin(), log.end(), kRun), end; at != end; ++at, ++seen) {
    SCOPED_TRACE((*at)[1].str() + ":" + (*at)[2].str());
    EXPECT_EQ(std::regex_replace((*at)[2].str(), std::regex(R"( \(input\d+\))"), ""),
              " 1 2 3 4 5 6 2:1 2:2 2:3 2:4 2:5 2:6");
  }
  EXPECT_EQ(seen, 5) << log;
  StopGuest(&guest);
}

// Started by a parent that left SIGHUP, SIGINT and SIGTERM blocked, as a program
// may exec with any mask: a SIGHUP still reads the file again (joystick 6 goes)
// and a SIGTERM still ends it, within a few seconds each.
TEST(KernelKavrojoy, SignalsItsParentLeftBlockedAreServedAllTheSame) {
  std::string withoutSix = kWorkedExampleFile;
  for (int line = 10; line < 15; ++line) withoutSix.replace(line * 12 + 6, 4, " 2 *");
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
          "; { KAVROSIM=/tmp/k.sim joyprobe masked kavrojoy /tmp/J.cfg 2>/tmp/kj & k=$!; "
          "joyprobe devices 6 | head -1; " +
          WriteFileCommand("/tmp/J.cfg", withoutSix) +
          "; kill -HUP $k; for i in $(seq 25); do grep -q 'read again' /tmp/kj && break; "
          "sleep 0.2; done; echo \"reloads: $(grep -c 'read again: 5 joysticks' /tmp/kj)\"; "
          "kill -TERM $k; for i in $(seq 25); do kill -0 $k 2>/dev/null || break; sleep 0.2; "
          "done; kill -KILL $k 2>/dev/null && echo 'SIGTERM did not end it'; wait $k; "
          "echo \"kavrojoy exit $?\"; } >/dev/ttyS1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest), "devices: 6\nreloads: 1\nkavrojoy exit 0\n") << GuestContext(&guest);
  StopGuest(&guest);
}

// On the emulated printer port through ppdev: a poll is the 32 register ioctls and
// the wait for the next; besides, a look at /dev/parport0 at most every 50 ms (is
// the port still there?); the data register is 0 when it has stopped.
TEST(KernelKavrojoy, OnThePrinterPortAPollIsThirtyTwoIoctlsAndTheStopLeavesDataZero) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
                            "; portprobe write 1 165; kavrojoy --rate 1000 /tmp/J.cfg & "
                            "joyprobe devices 6 >/dev/null; "
                            "a=$(cut -d' ' -f1 /proc/uptime); "
                            "strace -c -U calls,name -o /tmp/polls -p $! & sleep 2; "
                            "kill -INT %2; wait %2; "
                            "echo \"watched from $a to $(cut -d' ' -f1 /proc/uptime)\" "
                            ">/dev/ttyS1; kill -TERM %1; wait %1; "
                            "echo \"kavrojoy exit $?\"; portprobe bind 1; "
                            "cat /tmp/polls >/dev/ttyS1",
                        &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string output = guest.term.output;
  EXPECT_NE(output.find("portprobe: port 1 base 888 data 165"), std::string::npos)
      << GuestContext(&guest);
  EXPECT_NE(output.find("kavrojoy: 6 joysticks on /dev/parport0 at 1000 Hz"), std::string::npos);
  EXPECT_NE(output.find("kavrojoy exit 0"), std::string::npos) << GuestContext(&guest);
  EXPECT_NE(output.find("portprobe: port 1 base 888 data 0 "), std::string::npos)
      << GuestContext(&guest);
  std::string log = GuestLog(guest);
  std::smatch watched;
  ASSERT_TRUE(std::regex_search(log, watched, std::regex(R"(watched from ([\d.]+) to ([\d.]+))")))
      << log;
  const double watchedMs = 1000 * (std::stod(watched[2]) - std::stod(watched[1]));
  std::map<std::string, long> calls = SyscallCounts(log);
  long polls = calls["clock_nanosleep"];
  ASSERT_GT(polls, 2) << GuestLog(guest);
  // strace joins and leaves mid-poll: a poll's worth either way.
  EXPECT_NEAR(calls["ioctl"], 32 * polls, 32) << GuestLog(guest);
  // The wait strace broke into on joining is restarted once.
  EXPECT_LE(calls["restart_syscall"], 1) << GuestLog(guest);
  long looks = calls["newfstatat"];
  EXPECT_GE(looks, 1) << log;
  // Every 50 ms on the coarse clock, whose grain is a few milliseconds.
  EXPECT_LE(looks, watchedMs / 45 + 2) << log;
  EXPECT_EQ(calls["total"], calls["ioctl"] + polls + calls["restart_syscall"] + looks) << log;
  printf("polls watched: %ld in %.0f ms, ioctls per poll: %.2f, looks at the node: %ld\n", polls,
         watchedMs, static_cast<double>(calls["ioctl"]) / static_cast<double>(polls), looks);
  StopGuest(&guest);
}

}  // namespace
