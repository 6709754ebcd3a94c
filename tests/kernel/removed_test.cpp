// The printer port taken away on the real kernel while a program drives it: its PnP
// device unbound from parport_pc, as an administrator or a card pulled does. ppdev
// then keeps the descriptor answering with 0x00 and takes /dev/parport0 away; each
// program ends with the message of a device that went away, acting on nothing that
// port read: kavrojoy and porttest's A within 0.1 s (kavrojoy's end then takes the
// input core's time to remove its six devices), kavrocfg's key dialogue at its next
// scan.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/harness/configs.h"
#include "tests/kernel/guest.h"

namespace {

constexpr char kGoneMessage[] =
    "/dev/parport0: ReadStatus failed: No such device. The port has gone away or stopped "
    "answering.";

// The shell's name for the port's PnP device, and a watcher that takes it away
// from under the program named |program| once it is |when| (see portprobe unbind),
// its words on the guest's log.
std::string UnbindWhen(const std::string& program, const std::string& when) {
  return "d=$(basename $(readlink -f /sys/class/ppdev/parport0/device)); "
         "{ until p=$(pidof " +
         program + "); do sleep 0.1; done; portprobe unbind $d $p " + when + "; } >/dev/ttyS1 & ";
}

// How long after the unbind the watcher logged |what| ("\d+ ended": the program's
// end; a path "gone"); -1 when it did not.
long AfterUnbindMs(const std::string& log, const std::string& what = "\\d+ ended") {
  std::smatch match;
  const std::regex after("portprobe: " + what + " (\\d+) ms after the unbind");
  return std::regex_search(log, match, after) ? std::stol(match[1]) : -1;
}

// kavrojoy with the example's six joysticks on the emulated port (no line active),
// evtest on each: the unbind reads busy active everywhere, which would press fire on
// joysticks 4 to 6 and more. It sends nothing, removes its devices and says why.
// Within 0.1 s it has stopped: its first device goes. Removing each device takes
// the input core two RCU grace periods under one lock (some 25 ms each in the
// emulated machine), so the whole end is told, not held to the same tenth.
TEST(KernelPortTakenAway, KavrojoySendsNothingRemovesItsDevicesAndEnds) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest,
      WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
          "; { kavrojoy /tmp/J.cfg 2>/tmp/kj & k=$!; joyprobe devices 6 >/dev/null; v=; "
          "for e in /sys/class/input/event*; do n=$(cat $e/device/name); case \"$n\" in "
          "'kavro joystick '*) evtest /dev/input/${e##*/} >/tmp/ev.${n##* } & v=\"$v $!\";; "
          "esac; done; "
          "for f in /tmp/ev.*; do until grep -q '^Testing' $f; do sleep 0.2; done; done; "
          "for e in /sys/class/input/event*; do "
          "[ \"$(cat $e/device/name)\" = 'kavro joystick 1' ] && j=$e; done; "
          "sleep 1; d=$(basename $(readlink -f /sys/class/ppdev/parport0/device)); "
          "portprobe unbind $d $k now $j; wait $k; echo \"kavrojoy exit $?\"; "
          "joyprobe devices 0; sleep 0.5; kill $v 2>/dev/null; "
          "for f in /tmp/ev.*; do echo \"events ${f##*.}: $(grep -c '^Event: time' $f)\"; done; "
          "cat /tmp/kj; } >/dev/ttyS1",
      &error))
      << error;
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  long stopped = AfterUnbindMs(log, "/sys/class/input/event\\d+ gone");
  EXPECT_GE(stopped, 0) << log;
  EXPECT_LE(stopped, 100) << log;
  long ended = AfterUnbindMs(log);
  EXPECT_GE(ended, stopped) << log;
  printf("kavrojoy's first device gone %ld ms after the unbind, its end %ld ms\n", stopped, ended);
  EXPECT_NE(log.find("kavrojoy exit 1\ndevices: 0\n"
                     "events 1: 0\nevents 2: 0\nevents 3: 0\n"
                     "events 4: 0\nevents 5: 0\nevents 6: 0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string("kavrojoy: ") + kGoneMessage), std::string::npos) << log;
  StopGuest(&guest);
}

// porttest's A sweeping: the marks it shows stay those of the port in place (no
// line active), never busy everywhere, and it ends on a row of its own.
TEST(KernelPortTakenAway, PorttestsReadAllEndsWithinATenthOfASecond) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(
      &guest, UnbindWhen("porttest", "busy") + "porttest 1; echo \"porttest exit $?\"", &error))
      << error;
  TermSession* term = &guest.term;
  ASSERT_TRUE(WaitForRow(term, 9, " ESC - GAME OVER", kGuestBootMs)) << GuestContext(&guest);
  SendKeys(term, "a");
  ASSERT_NE(WaitForOutput(&guest, "porttest exit 1"), std::string::npos) << GuestContext(&guest);
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  for (int address = 0; address < 16; ++address) {
    char expected[16];
    snprintf(expected, sizeof expected, "%4d --", address);
    EXPECT_EQ(RowText(term, address + 2), expected) << GuestContext(&guest);
  }
  EXPECT_NE(WrappedText(term, 1, 25).find(kGoneMessage), std::string::npos) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  long ms = AfterUnbindMs(log);
  EXPECT_GE(ms, 0) << log;
  EXPECT_LE(ms, 100) << log;
  printf("porttest's A ended %ld ms after the unbind\n", ms);
  StopGuest(&guest);
}

// kavrocfg waiting at the first prompt while the port goes: the key's scan ends it
// with the message, learning nothing (left is still asked for) and sounding nothing.
TEST(KernelPortTakenAway, KavrocfgsKeyDialogueEndsAtItsNextScan) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        UnbindWhen("kavrocfg", "idle") +
                            "KAVROPATH=/tmp KAVROTONE=log:/dev/ttyS1 kavrocfg; "
                            "echo \"kavrocfg exit $?\"",
                        &error))
      << error;
  TermSession* term = &guest.term;
  ASSERT_TRUE(WaitForRowIs(&guest, 4, "     left", kGuestBootMs)) << GuestContext(&guest);
  ASSERT_TRUE(WaitForLog(&guest, "portprobe: unbound ")) << GuestContext(&guest);
  SendKeys(term, "x");
  ASSERT_NE(WaitForOutput(&guest, "kavrocfg exit 1"), std::string::npos) << GuestContext(&guest);
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_EQ(RowText(term, 4), "     left") << GuestContext(&guest);
  EXPECT_NE(WrappedText(term, 1, 25).find(kGoneMessage), std::string::npos) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  EXPECT_TRUE(std::regex_match(log, std::regex("portprobe: unbound \\S+\n"
                                               "portprobe: \\d+ ended \\d+ ms after the unbind\n")))
      << log;
  StopGuest(&guest);
}

}  // namespace
