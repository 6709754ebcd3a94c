// kavrojoy on the real kernel while the port reads what no interface sends, counted
// at every joystick device by evtest as a game would receive it: no interface at
// each byte an empty port reads, the interface pulled out and back, a printer
// toggling busy and a switch stuck since the start (the simulated interface), and
// one-read noise and one spike on the ppdev code path (the shim, preloaded).

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/kernel/example_guest.h"

namespace {

// Guest shell functions. watch starts evtest on every kavro joystick once there are
// six (their pids in $w). play NAME ENV DURING starts kavrojoy with the environment
// words ENV, watches, runs the shell command DURING, stops them and prints "NAME:
// presses P releases R lost L back B flicker F stuck S", P and R the events with
// value 1 or -1 and with value 0, L, B, F and S kavrojoy's lines that say no
// interface answers, that it answers again, that a line flickers and that a switch
// has been closed; then kavrojoy's stderr.
constexpr char kPlayFunctions[] =
    "watch() { joyprobe devices 6 >/dev/null; w=; rm -f /tmp/ev.*; "
    "for e in /sys/class/input/event*; do case \"$(cat $e/device/name)\" in "
    "'kavro joystick'*) n=${e##*/}; evtest /dev/input/$n >/tmp/ev.$n & w=\"$w $!\";; esac; done; "
    "for f in /tmp/ev.*; do until grep -q '^Testing' $f 2>/dev/null; do sleep 0.2; done; done; }; "
    "play() { env $2 kavrojoy /tmp/J.cfg 2>/tmp/kj & k=$!; watch; eval \"$3\"; sleep 0.5; "
    "kill $w; kill $k; wait $k; "
    "echo \"$1: presses $(cat /tmp/ev.* | grep -cE '^Event:.*\\((EV_KEY|EV_ABS)\\).*value -?1$') "
    "releases $(cat /tmp/ev.* | grep -cE '^Event:.*\\((EV_KEY|EV_ABS)\\).*value 0$') "
    "lost $(grep -c 'no interface answers' /tmp/kj) back $(grep -c 'answers again' /tmp/kj) "
    "flicker $(grep -c 'line flickers' /tmp/kj) stuck $(grep -c 'has been closed' /tmp/kj)\"; "
    "cat /tmp/kj; }; "
    "sim=KAVROSIM=/tmp/k.sim; "
    "shim='LD_PRELOAD=/bin/libkavro_ppdev_shim.so KAVRO_PPDEV_SHIM=/tmp/shim'; ";

struct Scene {
  int presses = -1, releases = -1, lost = -1, back = -1, flicker = -1, stuck = -1;
};

// The counts of the line "NAME: presses ..." in |log|; all -1 when there is none.
Scene ReadScene(const std::string& log, const std::string& name) {
  std::smatch m;
  Scene scene;
  std::regex line(name + R"(: presses (\d+) releases (\d+) lost (\d+) back (\d+) flicker (\d+) )"
                         R"(stuck (\d+))");
  if (!std::regex_search(log, m, line)) return scene;
  scene = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
           std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
  return scene;
}

// The guest with the functions above defined, running |commands|; its log.
std::string RunGuest(const std::string& commands) {
  return RunExampleGuest(kPlayFunctions, commands);
}

// That kavrojoy said |line| (without "kavrojoy: " and the newline) in |log|.
void ExpectSaid(const std::string& log, const std::string& line) {
  EXPECT_NE(log.find("kavrojoy: " + line + "\n"), std::string::npos) << line << "\n" << log;
}

void ExpectScene(const std::string& log, const std::string& name, const Scene& want) {
  Scene got = ReadScene(log, name);
  EXPECT_EQ(got.presses, want.presses) << name << "\n" << log;
  EXPECT_EQ(got.releases, want.releases) << name;
  EXPECT_EQ(got.lost, want.lost) << name;
  EXPECT_EQ(got.back, want.back) << name;
  if (want.flicker >= 0) {
    EXPECT_EQ(got.flicker, want.flicker) << name;
  }
  EXPECT_EQ(got.stuck, want.stuck) << name;
}

// The simulated interface with another idle status: an empty or unpowered port, a
// port pulled out with eight controls held, a printer at work. Each sends no press,
// releases what was held at once, and says so once, and again when it answers.
TEST(KernelPortStates, NoInterfaceSendsNothingAndIsSaidOnceEachWay) {
  std::string scenes;
  for (const char* byte : {"0x7F", "0x78", "0xFF", "0x00"}) {
    scenes += std::string("rm -f /tmp/k.sim; play 'idle ") + byte +
              "' $sim 'portplay idle /tmp/k.sim " + byte +
              "; sleep 2; portplay idle /tmp/k.sim 0xDF; sleep 1.5'; ";
  }
  std::string log = RunGuest(
      scenes +
      // Eight controls held: fire of 1 to 3, left of 4 to 6, down of 1 and 6.
      "rm -f /tmp/k.sim; play pulled $sim 'portplay close /tmp/k.sim +4p+9p+14p+0b+5b+10b+3p+13b; "
      "sleep 1; portplay idle /tmp/k.sim 0x7F; sleep 4; portplay idle /tmp/k.sim 0xDF; "
      "sleep 1.5'; "
      "rm -f /tmp/k.sim; play printer $sim 'portplay printer /tmp/k.sim 3 6; sleep 1.5'");
  for (const char* byte : {"0x7F", "0x78", "0xFF", "0x00"}) {
    ExpectScene(log, std::string("idle ") + byte, {0, 0, 1, 1, 0, 0});
  }
  // Pressed; released when pulled out, nothing while out; pressed again once back.
  ExpectScene(log, "pulled", {16, 8, 1, 1, 0, 0});
  ExpectScene(log, "printer", {0, 0, 1, 1, -1, 0});
  ExpectSaid(log,
             "the simulated interface /tmp/k.sim (port 1): the port reads paper-end and busy "
             "active at every address, which no switches can do: no interface answers, so "
             "nothing counts as closed. Is the interface plugged in, and powered, and is this "
             "its port?");
  ExpectSaid(log,
             "the simulated interface /tmp/k.sim (port 1): the interface answers again; its "
             "switches count");
  EXPECT_NE(log.find("the port reads busy active at every address"), std::string::npos);
  EXPECT_NE(log.find("the port reads paper-end active at every address"), std::string::npos);
  std::smatch toggles;
  EXPECT_TRUE(std::regex_search(log, toggles, std::regex(R"(printer: (\d+) toggles in 6 s)")));
  printf("printer toggles: %s\n", toggles.size() > 1 ? toggles[1].str().c_str() : "none");
}

// One status read in 100 answered with busy active, each alone (the sweep after it
// reads right), on the ppdev code path, beside a held switch; one spike of a whole
// sweep and one wrong read; a switch closed since the start, named once and still
// sent.
TEST(KernelPortStates, OneReadNoiseAndASpikeSendNothingAndAStuckSwitchIsNamedOnce) {
  std::string log = RunGuest(
      "rm -f /tmp/shim; portplay shim /tmp/shim; "
      "play noise \"$shim\" 'portplay shimclose /tmp/shim +4p; sleep 1; "
      "portplay noise /tmp/shim 10; sleep 15; portplay noise /tmp/shim 0; sleep 0.5'; "
      "rm -f /tmp/shim; portplay shim /tmp/shim; "
      "play spike \"$shim\" 'portplay shimclose /tmp/shim +4p; sleep 1; "
      "portplay spike /tmp/shim 0x7F 16; sleep 1; portplay spike /tmp/shim 0x00 1; sleep 1'; "
      "rm -f /tmp/k.sim; portplay close /tmp/k.sim +0b; play stuck $sim 'sleep 6'");
  // Joystick 1's fire pressed once, then nothing but the noise.
  ExpectScene(log, "noise", {1, 0, 0, 0, 1, 0});
  ExpectSaid(log,
             "/dev/parport0: the busy line flickers at many addresses, changes that a second "
             "read at once does not confirm: a printer at work on this port, or a loose cable "
             "or ground. Those changes are left out");
  ExpectScene(log, "spike", {1, 0, 0, 0, 0, 0});
  Scene noise = ReadScene(log, "noise");
  printf("1 %% noise for 15 s: %d presses, %d releases\n", noise.presses, noise.releases);
  // Pressed before evtest listened; named once, and never released.
  ExpectScene(log, "stuck", {0, 0, 0, 0, 0, 1});
  ExpectSaid(log,
             "joystick 4's left (address 0, busy line) has been closed since the start: a switch "
             "stuck closed, or a hand resting on the stick; it is sent as held");
}

}  // namespace
