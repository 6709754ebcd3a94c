// Real switches on the real kernel, at 1000 Hz: presses that bounce as contacts do
// (kavrobounce), counted at joystick 1's device by evtest, with and without the
// debounce; a switch that bounces past its hold named on stderr; and a storm of
// SIGHUP that must not cost a single switch change.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/kernel/example_guest.h"

namespace {

// Guest shell functions. run KAVROJOY_OPTIONS KAVROBOUNCE_ARGS... starts kavrojoy at
// 1000 Hz with the options (one word, split), watches joystick 1 (fire at 4p) with
// evtest, plays kavrobounce with the rest on /tmp/k.sim, stops both and prints
// "presses P releases R worn W held H", W being kavrojoy's lines about a worn
// switch and H kavrobounce's exit status (BEFORE and AFTER, shell commands, run
// around kavrobounce): 3 when the switch did not move as asked, given --within
// when a bounce came out as long as the hold, else when the machine held it up.
// tries WANT ARGS... runs it until its line begins with WANT, or the switch moved
// as asked, ten times at most: the emulated machine shares a busy host, and a stall
// of the whole machine lets kavrobounce, woken first, end a tap before kavrojoy has
// had its turn. A count that is wrong where the switch moved as asked is final.
constexpr char kRunFunctions[] =
    "run() { KAVROSIM=/tmp/k.sim kavrojoy --rate 1000 $1 /tmp/J.cfg 2>/tmp/kj & k=$!; shift; "
    "joyprobe devices 6 >/dev/null; "
    "for e in /sys/class/input/event*; do "
    "[ \"$(cat $e/device/name)\" = 'kavro joystick 1' ] && n=${e##*/}; done; "
    "evtest /dev/input/$n >/tmp/ev & v=$!; "
    "until grep -q '^Testing' /tmp/ev 2>/dev/null; do sleep 0.2; done; "
    "eval \"$BEFORE\"; kavrobounce \"$@\" >/tmp/kb; h=$?; eval \"$AFTER\"; "
    "sleep 0.5; kill $v $k; wait $k; "
    "echo \"presses $(grep -c 'BTN_SOUTH), value 1' /tmp/ev) "
    "releases $(grep -c 'BTN_SOUTH), value 0' /tmp/ev) worn $(grep -c 'keeps bouncing' /tmp/kj) "
    "held $h\"; }; "
    "tries() { w=$1; shift; for t in 1 2 3 4 5 6 7 8 9 10; do r=$(run \"$@\"); "
    "case \"$r\" in \"$w\"*) break;; esac; [ \"${r##* }\" = 0 ] && break; done; "
    "echo \"$r tries $t\"; cat /tmp/kb; }; ";

struct Counts {
  int presses = -1, releases = -1, worn = -1, held = -1, tries = -1;
};

// The counts of every "presses P releases R worn W held H tries T" line in |log|, in
// order.
std::vector<Counts> ReadCounts(const std::string& log) {
  static const std::regex kLine(
      R"(presses (\d+) releases (\d+) worn (\d+) held (\d+) tries (\d+))");
  std::vector<Counts> counts;
  for (std::sregex_iterator at(log.begin(), log.end(), kLine), end; at != end; ++at) {
    counts.push_back({std::stoi((*at)[1]), std::stoi((*at)[2]), std::stoi((*at)[3]),
                      std::stoi((*at)[4]), std::stoi((*at)[5])});
  }
  return counts;
}

// The guest with the functions above defined, running |commands|; its log.
std::string RunGuest(const std::string& commands) {
  return RunExampleGuest(kRunFunctions, commands);
}

// What to say when a count is wrong: whether the switch moved as asked.
std::string Tried(const Counts& counts, const std::string& log) {
  return "after " + std::to_string(counts.tries) + " tries, the last " +
         (counts.held == 0 ? "with the switch as asked" : "held up by a busy machine") + "\n" + log;
}

TEST(KernelSwitches, BouncingPressesCountOnceAndCleanTapsAllCount) {
  std::string log = RunGuest(
      "tries 'presses 20 releases 20 worn 0 ' '' --within 5 /tmp/k.sim 4p 20; "
      "tries - '--debounce 0' --within 5 /tmp/k.sim 4p 20; "
      "tries 'presses 20 releases 20 worn 0 ' '' --bounce 0 --press 10 --gap 10 /tmp/k.sim 4p "
      "20; "
      "tries '' '' --bounce 15 --seed 3 /tmp/k.sim 4p 10; grep 'keeps bouncing' /tmp/kj");
  std::vector<Counts> counts = ReadCounts(log);
  ASSERT_EQ(counts.size(), 4u) << log;
  // 20 presses bouncing for 1 to 5 ms each way, against the default hold of 5 ms.
  EXPECT_EQ(counts[0].presses, 20) << Tried(counts[0], log);
  EXPECT_EQ(counts[0].releases, 20) << Tried(counts[0], log);
  EXPECT_EQ(counts[0].worn, 0) << Tried(counts[0], log);
  // The same without the debounce: the bounce reaches the game.
  EXPECT_GT(counts[1].presses, 25) << Tried(counts[1], log);
  EXPECT_EQ(counts[1].releases, counts[1].presses) << log;
  // Clean taps of 10 ms, 10 ms apart: not one lost to the hold.
  EXPECT_EQ(counts[2].presses, 20) << Tried(counts[2], log);
  EXPECT_EQ(counts[2].releases, 20) << Tried(counts[2], log);
  EXPECT_EQ(counts[2].worn, 0) << Tried(counts[2], log);
  // Bouncing for up to 15 ms: named once, though it bounces past its hold again.
  EXPECT_EQ(counts[3].worn, 1) << log;
  EXPECT_NE(log.find("kavrojoy: joystick 1's fire (address 4, paper-end line) keeps bouncing "
                     "past its hold of 5 ms: a worn contact or a loose wire; clean or mend it, "
                     "or raise --debounce\n"),
            std::string::npos)
      << log;
  printf(
      "bouncing, debounced: %d and %d; not debounced: %d and %d; clean taps: %d and %d; "
      "bouncing for up to 15 ms: %d and %d; tries: %d, %d, %d, %d\n",
      counts[0].presses, counts[0].releases, counts[1].presses, counts[1].releases,
      counts[2].presses, counts[2].releases, counts[3].presses, counts[3].releases, counts[0].tries,
      counts[1].tries, counts[2].tries, counts[3].tries);
}

// SIGHUP without pause from another process for 6 s while 100 clean taps of 10 ms
// are made: every one reaches the device, polls go on, and stderr holds a bounded
// number of lines that say how many were left out. (The sender runs at the lowest
// priority: what is tested is the signals, not a second program that wants the one
// emulated processor.)
TEST(KernelSwitches, ASighupStormLosesNoSwitchChangeAndFloodsNoLog) {
  std::string log = RunGuest(
      "BEFORE='joyprobe storm $k 6 >/tmp/storm & s=$!; sleep 0.5' AFTER='wait $s'; "
      "tries 'presses 100 releases 100 worn 0 ' '' --bounce 0 --press 10 --gap 10 /tmp/k.sim 4p "
      "100; cat /tmp/storm; "
      "echo \"stderr lines: $(wc -l </tmp/kj)\"; cat /tmp/kj");
  std::vector<Counts> counts = ReadCounts(log);
  ASSERT_EQ(counts.size(), 1u) << log;
  EXPECT_EQ(counts[0].presses, 100) << Tried(counts[0], log);
  EXPECT_EQ(counts[0].releases, 100) << Tried(counts[0], log);
  EXPECT_EQ(counts[0].worn, 0) << Tried(counts[0], log);
  EXPECT_NE(log.find("kavrojoy: stopped by SIGTERM\n"), std::string::npos) << log;
  std::smatch sent, lines;
  ASSERT_TRUE(std::regex_search(log, sent, std::regex(R"(storm: (\d+) SIGHUPs in 6 s)"))) << log;
  ASSERT_TRUE(std::regex_search(log, lines, std::regex(R"(stderr lines: (\d+))"))) << log;
  // The start, what the example leaves out (said once, not at each reading of the
  // same file), the stop, and for each second of the storm at most one "read again"
  // and one line of those left out.
  EXPECT_LE(std::stoi(lines[1]), 3 + 2 * 7) << log;
  size_t note = log.find("extra button is left out");
  EXPECT_NE(note, std::string::npos) << log;
  EXPECT_EQ(log.find("extra button is left out", note + 1), std::string::npos) << log;
  std::regex leftOut(R"(the message above came (\d+) more times? within a second; left out)");
  long reloads = 0, leftOutLines = 0;
  for (std::sregex_iterator at(log.begin(), log.end(), leftOut), end; at != end; ++at) {
    reloads += std::stol((*at)[1]);
    ++leftOutLines;
  }
  EXPECT_GT(leftOutLines, 0) << log;
  for (size_t at = 0;
       (at = log.find("/tmp/J.cfg read again: 6 joysticks", at)) != std::string::npos; ++at) {
    ++reloads;
  }
  printf(
      "SIGHUPs sent: %s; switch changes: %d presses and %d releases of 100 each; reloads: "
      "%ld; stderr lines: %s; tries: %d\n",
      sent[1].str().c_str(), counts[0].presses, counts[0].releases, reloads, lines[1].str().c_str(),
      counts[0].tries);
}

}  // namespace
