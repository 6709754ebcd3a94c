// kavrojoy's joysticks as a desktop and its games take them, on the real kernel:
// udev's own classification, SDL 2's game controllers, their identity, the file read
// again on SIGHUP, and every way the program can end.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "tests/harness/configs.h"
#include "tests/kernel/guest.h"

namespace {

// The example with line |index| replaced by |line|.
std::string ExampleWith(std::string config, int index, const std::string& line) {
  config.replace(static_cast<size_t>(index) * 12, 10, line);
  return config;
}

// Fails the test where the SDL 2 probe could not be built.
bool HaveSdlProbe() {
#ifdef KAVRO_HAVE_SDLPROBE
  return true;
#else
  ADD_FAILURE() << "sdlprobe was not built: SDL 2 was not found (run scripts/setup, then "
                   "configure the build again)";
  return false;
#endif
}

// Waits in the guest until |file| holds |text| (a grep pattern) |count| times.
std::string AwaitCommand(const std::string& file, const std::string& text, int count = 1) {
  return "until [ \"$(grep -c '" + text + "' " + file + " 2>/dev/null)\" -ge " +
         std::to_string(count) + " ]; do sleep 0.2; done";
}

constexpr char kStart[] =
    "KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>/tmp/kj & k=$!; "
    "joyprobe devices 6 >/dev/null; ";

TEST(KernelDesktop, SixJoysticksToUdevAndSixGameControllersToSdlWithTheirIdentity) {
  if (!HaveSdlProbe()) return;
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; " + kStart +
          "{ joyprobe ids; "
          "for e in /sys/class/input/event*; do n=$(cat $e/device/name); "
          "case \"$n\" in kavro*) echo \"$n:\" $(udevadm test-builtin input_id $e 2>/dev/null | "
          "grep ^ID_INPUT | sort);; esac; done; "
          "sdlprobe list | sed 's/ guid [0-9a-f]*,//'; sdlprobe watch 4 >/tmp/sdl & s=$!; " +
          AwaitCommand("/tmp/sdl", "^ready") +
          // Joystick 1 moves once SDL has seen joystick 2's button: SDL reads its
          // devices in an order of its own.
          "; joyprobe steps /tmp/k.sim +9p -9p >/dev/null; " +
          AwaitCommand("/tmp/sdl", "button", 2) +
          "; joyprobe steps /tmp/k.sim +0p -0p >/dev/null; wait $s; cat /tmp/sdl; "
          "kill $k; wait $k; echo \"kavrojoy exit $?\"; } >/dev/ttyS1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string expected;
  for (int j = 1; j <= 6; ++j) {
    expected += "kavro joystick " + std::to_string(j) + ": bus 0x15 vendor 0x6b76 product 0x000" +
                std::to_string(j) + " version 0x0200 phys parport0/input" + std::to_string(j - 1) +
                " uniq ''\n";
  }
  for (int j = 1; j <= 6; ++j) {
    expected += "kavro joystick " + std::to_string(j) + ": ID_INPUT=1 ID_INPUT_JOYSTICK=1\n";
  }
  expected += "joysticks: 6\n";
  for (int j = 1; j <= 6; ++j) {
    // Each its own name: SDL names a game controller after the mapping it made for
    // the first device of that identity.
    expected += "kavro joystick " + std::to_string(j) +
                ": game controller yes, named kavro joystick " + std::to_string(j) + "\n";
  }
  expected +=
      "ready: 6 game controllers open\n"
      "kavro joystick 2: button a 1\n"
      "kavro joystick 2: button a 0\n"
      "kavro joystick 1: axis leftx -32768\n"
      "kavro joystick 1: axis leftx 0\n"
      "watched: 4 events\n"
      "kavrojoy exit 0\n";
  EXPECT_EQ(GuestLog(guest), expected) << GuestContext(&guest);
  StopGuest(&guest);
}

// evtest on joystick 1's event device and jstest on its joystick interface, while
// its left and fire are pressed and let go. Times are left out.
TEST(KernelDesktop, EvtestAndJstestReadJoystickOne) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; " + kStart +
          "for e in /sys/class/input/event*; do "
          "[ \"$(cat $e/device/name)\" = 'kavro joystick 1' ] && n=${e##*/}; done; "
          "evtest /dev/input/$n >/tmp/ev & v=$!; jstest --event /dev/input/js0 >/tmp/js & j=$!; " +
          AwaitCommand("/tmp/ev", "^Testing") + "; " + AwaitCommand("/tmp/js", "^Event") +
          "; joyprobe steps /tmp/k.sim +0p -0p +4p -4p >/dev/null; sleep 1; kill $v $j $k; "
          "wait $k; { grep -v -e '^Event: time' -e '^Testing' -e '^Input driver' /tmp/ev; "
          "grep -e '^Event: time' /tmp/ev | sed 's/time [0-9.]*, //'; "
          "sed 's/time [-0-9]*, //' /tmp/js; } >/dev/ttyS1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest),
            "Input device ID: bus 0x15 vendor 0x6b76 product 0x1 version 0x200\n"
            "Input device name: \"kavro joystick 1\"\n"
            "Supported events:\n"
            "  Event type 0 (EV_SYN)\n"
            "  Event type 1 (EV_KEY)\n"
            "    Event code 304 (BTN_SOUTH)\n"
            "    Event code 305 (BTN_EAST)\n"
            "  Event type 3 (EV_ABS)\n"
            "    Event code 0 (ABS_X)\n"
            "      Value      0\n"
            "      Min       -1\n"
            "      Max        1\n"
            "    Event code 1 (ABS_Y)\n"
            "      Value      0\n"
            "      Min       -1\n"
            "      Max        1\n"
            "Properties:\n"
            "Event: type 3 (EV_ABS), code 0 (ABS_X), value -1\n"
            "Event: -------------- SYN_REPORT ------------\n"
            "Event: type 3 (EV_ABS), code 0 (ABS_X), value 0\n"
            "Event: -------------- SYN_REPORT ------------\n"
            "Event: type 1 (EV_KEY), code 304 (BTN_SOUTH), value 1\n"
            "Event: -------------- SYN_REPORT ------------\n"
            "Event: type 1 (EV_KEY), code 304 (BTN_SOUTH), value 0\n"
            "Event: -------------- SYN_REPORT ------------\n"
            // jstest: the two axes and two buttons, their first state, then the moves.
            "Driver version is 2.1.0.\n"
            "Joystick (kavro joystick 1) has 2 axes (X, Y)\n"
            "and 2 buttons (BtnA, BtnB).\n"
            "Testing ... (interrupt to exit)\n"
            "Event: type 129, number 0, value 0\n"
            "Event: type 129, number 1, value 0\n"
            "Event: type 130, number 0, value 0\n"
            "Event: type 130, number 1, value 0\n"
            "Event: type 2, number 0, value -32767\n"
            "Event: type 2, number 0, value 0\n"
            "Event: type 1, number 0, value 1\n"
            "Event: type 1, number 0, value 0\n")
      << GuestContext(&guest);
  StopGuest(&guest);
}

// kavrojoy on printer ports 1 and 2 at once, twelve joysticks: udev's own rules
// engine (udevadm test) on the package's rule gives each joystick's event device
// its stable link, whatever numbers the kernel gave the devices, and no other
// device one; each has an identity of its own, port 1's as with one port; and SDL 2
// gives each a name and a GUID of its own, so that a game choosing by either tells
// the two interfaces apart.
TEST(KernelDesktop, TwelveJoysticksOnTwoPortsEachWithItsOwnLinkNameAndGuid) {
  if (!HaveSdlProbe()) return;
  Guest guest;
  std::string error;
  ASSERT_TRUE(
      BootGuest(&guest,
                WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
                    "; KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>/dev/null & "
                    "KAVROSIM=/tmp/k.sim KAVROPORT=2 kavrojoy /tmp/J.cfg 2>/dev/null & "
                    "joyprobe devices 12 >/dev/null; "
                    "{ for e in /sys/class/input/event*; do "
                    "l=$(udevadm test --action=add $e 2>/dev/null | sed -n 's/^DEVLINKS=//p'); "
                    "[ -n \"$l\" ] && echo \"$(cat $e/device/name) $(cat $e/device/phys): $l\"; "
                    "done | sort; echo \"devices: $(ls -d /sys/class/input/event* | wc -l)\"; "
                    "joyprobe ids; sdlprobe list; } >/dev/ttyS1; kill %1 %2; wait",
                &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string links, ids;
  std::set<std::string> names;
  for (int port = 1; port <= 2; ++port) {
    std::string prefix = port == 1 ? "kavro joystick " : "kavro port 2 joystick ";
    for (int joystick = 1; joystick <= 6; ++joystick) {
      std::string name = prefix + std::to_string(joystick);
      std::string phys =
          "parport" + std::to_string(port - 1) + "/input" + std::to_string(joystick - 1);
      links += name + " " + phys + ": /dev/input/kavro" + (port == 1 ? "" : "-port2") +
               "-joystick-" + std::to_string(joystick) + "\n";
      char product[8];
      snprintf(product, sizeof product, "0x%04x", 6 * (port - 1) + joystick);
      ids += name + ": bus 0x15 vendor 0x6b76 product " + product + " version 0x0200 phys " + phys +
             " uniq ''\n";
      names.insert(name);
    }
  }
  // The twelve joysticks and the machine's keyboard, which gets no link.
  std::string log = GuestLog(guest);
  std::string expected = links + "devices: 13\n" + ids + "joysticks: 12\n";
  ASSERT_EQ(log.substr(0, expected.size()), expected) << GuestContext(&guest);

  // "NAME: guid GUID, game controller yes, named NAME" for each: SDL names a game
  // controller after the mapping it made for the first device of its identity.
  std::istringstream sdl(log.substr(expected.size()));
  std::set<std::string> sdlNames, guids;
  for (std::string line; std::getline(sdl, line);) {
    SCOPED_TRACE(line);
    size_t colon = line.find(": guid ");
    size_t comma = line.find(", game controller yes, named ");
    ASSERT_NE(colon, std::string::npos);
    ASSERT_NE(comma, std::string::npos);
    std::string name = line.substr(0, colon);
    EXPECT_EQ(line.substr(comma + 29), name);
    sdlNames.insert(name);
    guids.insert(line.substr(colon + 7, comma - colon - 7));
  }
  EXPECT_EQ(sdlNames, names) << log;
  EXPECT_EQ(guids.size(), 12u) << log;
  StopGuest(&guest);
}

// SIGHUP with joystick 1's left and right swapped: a game holding the controllers
// sees the new mapping through the handles it had. A file that is refused keeps
// the mapping in force; one without joystick 6 takes its device away.
TEST(KernelDesktop, SighupReadsTheFileAgainAndKeepsTheDevicesGamesHold) {
  if (!HaveSdlProbe()) return;
  std::string swapped =
      ExampleWith(ExampleWith(kWorkedExampleFile, 0, "0  1 r 4 l"), 1, "1  1 l 4 r");
  std::string withoutSix = swapped;
  for (int line = 10; line < 15; ++line) withoutSix.replace(line * 12 + 6, 4, " 2 *");
  Guest guest;
  std::string error;
  ASSERT_TRUE(
      BootGuest(&guest,
                WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) + "; " + kStart +
                    "{ sdlprobe watch 2 >/tmp/sdl & s=$!; " + AwaitCommand("/tmp/sdl", "^ready") +
                    "; " + WriteFileCommand("/tmp/J.cfg", swapped) + "; kill -HUP $k; " +
                    AwaitCommand("/tmp/kj", "read again") +
                    "; joyprobe steps /tmp/k.sim +0p -0p; wait $s; cat /tmp/sdl; "
                    "echo refused >/tmp/J.cfg; kill -HUP $k; " +
                    AwaitCommand("/tmp/kj", "stays") + "; joyprobe steps /tmp/k.sim +0p -0p; " +
                    WriteFileCommand("/tmp/J.cfg", withoutSix) + "; kill -HUP $k; " +
                    AwaitCommand("/tmp/kj", "read again", 2) +
                    "; joyprobe devices 5 | head -1; kill $k; wait $k; echo \"kavrojoy exit $?\"; "
                    "cat /tmp/kj; } >/dev/ttyS1",
                &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  // What a reading leaves out is said once: at the start, not for a file that
  // leaves out the same, and again with joystick 2's extra once joystick 6 goes.
  const std::string kTail =
      ", which kavrocfg writes both for that button and for a switch no control holds, ";
  const std::string kHow =
      ": an extra button on the paper-end line is told apart for every joystick but 1, on the "
      "busy line for every joystick but 2\n";
  const std::string kFirst =
      "kavrojoy: /tmp/J.cfg: joystick 1's extra button is left out: the file reads '1 *' at "
      "address 15 of the paper-end line" +
      kTail +
      "so that switch presses nothing. If joystick 1 has an extra button there, learn the "
      "joysticks again with it as joystick 2 to 6" +
      kHow;
  const std::string kSecond =
      "kavrojoy: /tmp/J.cfg: joystick 2's extra button is left out: the file reads '2 *' at "
      "addresses 10, 11, 12, 13 and 14 of the busy line" +
      kTail +
      "so those switches press nothing. If joystick 2 has an extra button at one of them, "
      "learn the joysticks again with it as joystick 1 or 3 to 6" +
      kHow;
  EXPECT_EQ(GuestLog(guest),
            "start: nothing\n"
            "+0p: J1 X 1\n"
            "-0p: J1 X 0\n"
            "ready: 6 game controllers open\n"
            "kavro joystick 1: axis leftx 32767\n"
            "kavro joystick 1: axis leftx 0\n"
            "watched: 2 events\n"
            "start: nothing\n"
            "+0p: J1 X 1\n"
            "-0p: J1 X 0\n"
            "devices: 5\n"
            "kavrojoy exit 0\n"
            "kavrojoy: 6 joysticks on the simulated interface /tmp/k.sim (port 1) at 100 Hz; "
            "Ctrl-C to stop\n" +
                kFirst +
                "kavrojoy: /tmp/J.cfg read again: 6 joysticks\n"
                "kavrojoy: /tmp/J.cfg: is 8 bytes long; a configuration file is 190 bytes: 16 "
                "lines of 10 characters, CR LF after each but the last; the mapping in force "
                "stays\n"
                "kavrojoy: /tmp/J.cfg read again: 5 joysticks\n" +
                kFirst + kSecond + "kavrojoy: stopped by SIGTERM\n")
      << GuestContext(&guest);
  StopGuest(&guest);
}

// Each signal, stderr a pipe with no reader, and the simulated interface's file cut
// short, to nothing or to part of its 64 bytes (8 bytes read as the busy line active
// at every address, 20 as every switch open): the devices go, no event read from
// the cut file reaches them, the data register is 0 where the port still answers,
// and the exit status says which end it was.
TEST(KernelDesktop, EveryEndTakesTheDevicesAwayAndLeavesDataZero) {
  const std::string devices = "$(cat /sys/class/input/*/name | grep -c kavro)";
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
          "; { for s in INT TERM QUIT PIPE USR1 USR2; do " + kStart +
          "joyprobe steps /tmp/k.sim >/dev/null; kill -$s $k; wait $k; "
          "echo \"$s: exit $? devices " +
          devices +
          " $(joyprobe data /tmp/k.sim)\"; "
          "tail -1 /tmp/kj; done; "
          // A pipe whose reader is gone before kavrojoy writes its first line.
          "mkfifo /tmp/p; (exec 3</tmp/p) & exec 4>/tmp/p; wait $!; "
          "KAVROSIM=/tmp/k.sim kavrojoy /tmp/J.cfg 2>&4; "
          "echo \"closed pipe: exit $? devices " +
          devices + " $(joyprobe data /tmp/k.sim)\"; " + kStart +
          "joyprobe steps /tmp/k.sim >/dev/null; : >/tmp/k.sim; wait $k; "
          "echo \"cut short: exit $? devices " +
          devices +
          "\"; tail -1 /tmp/kj; "
          "for n in 8 20; do rm /tmp/k.sim; " +
          // Should the devices stay, kavrojoy goes on: it is stopped, to be seen.
          kStart +
          "r=$(joyprobe cut /tmp/k.sim $n); echo \"$r\"; case \"$r\" in *stay) kill $k;; esac; "
          "wait $k; echo \"cut to $n: exit $? devices " +
          devices +
          "\"; tail -1 /tmp/kj; done; "
          "mkfifo /tmp/F.cfg; kavrojoy /tmp/F.cfg; echo \"fifo: exit $?\"; } >/dev/ttyS1 2>&1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest),
            "INT: exit 0 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGINT\n"
            "TERM: exit 0 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGTERM\n"
            "QUIT: exit 131 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGQUIT\n"
            "PIPE: exit 141 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGPIPE\n"
            "USR1: exit 138 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGUSR1\n"
            "USR2: exit 140 devices 0 data register 0x00\n"
            "kavrojoy: stopped by SIGUSR2\n"
            "closed pipe: exit 141 devices 0 data register 0x00\n"
            "cut short: exit 1 devices 0\n"
            "kavrojoy: the simulated interface /tmp/k.sim (port 1): the file was cut short "
            "under the program (it must be exactly 64 bytes). The port has gone away.\n"
            "cut to 8: nothing; devices gone\n"
            "cut to 8: exit 1 devices 0\n"
            "kavrojoy: the simulated interface /tmp/k.sim (port 1): the file was cut short "
            "under the program (it must be exactly 64 bytes). The port has gone away.\n"
            "cut to 20: nothing; devices gone\n"
            "cut to 20: exit 1 devices 0\n"
            "kavrojoy: the simulated interface /tmp/k.sim (port 1): the file was cut short "
            "under the program (it must be exactly 64 bytes). The port has gone away.\n"
            "kavrojoy: /tmp/F.cfg: is not a file\n"
            "fifo: exit 1\n")
      << GuestContext(&guest);
  StopGuest(&guest);
}

}  // namespace
