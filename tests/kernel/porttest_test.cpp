// porttest on the real kernel's ppdev: the start-up lines and the menu, R showing the
// status register as QEMU's port reads it (0xD8, no line active), A sweeping all 16
// addresses, W read back through ppdev, Escape writing 0; and the ports a user
// cannot have, each refused at once with its message.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/kernel/guest.h"
#include "tests/porttest_menu.h"

namespace {

// Waits until the screen holds the menu from |firstRow| on.
void ExpectMenuAt(Guest* guest, int firstRow) {
  for (int i = 0; i < static_cast<int>(kPorttestMenu.size()); ++i) {
    EXPECT_TRUE(WaitForRowIs(guest, firstRow + i, kPorttestMenu[i]))
        << "row " << firstRow + i << "\n"
        << GuestContext(guest);
  }
}

// Two runs on one machine. The first: menu, R, A, W 165, then the break key, which
// skips the final write, so the next process reads 165 back through ppdev. The
// second: Escape alone, which writes 0 over it and ends with status 0.
TEST(KernelPorttest, MenuReadSweepWriteAndEscape) {
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        "porttest 1; echo \"porttest exit $?\"; portprobe bind 1; read line; "
                        "clear; porttest 1; echo \"porttest exit $?\"; portprobe bind 1",
                        &error))
      << error;
  TermSession* term = &guest.term;

  ASSERT_TRUE(WaitForRow(term, 9, " ESC - GAME OVER", kGuestBootMs)) << GuestContext(&guest);
  EXPECT_EQ(RowText(term, 1), "");
  EXPECT_TRUE(WaitForRowIs(&guest, 2, "parallel port #1")) << GuestContext(&guest);
  ExpectMenuAt(&guest, 3);

  // A serial line delivers the screen a few bytes at a time: each wait is for the
  // whole of what should show.
  SendKeys(term, "r");
  EXPECT_TRUE(WaitForRowIs(&guest, 11, "actual value:216")) << GuestContext(&guest);  // 0xD8
  ASSERT_TRUE(WaitForRow(term, 18, " ESC - GAME OVER", kGuestStepMs)) << GuestContext(&guest);

  SendKeys(term, "a");
  ASSERT_TRUE(WaitForRow(term, 17, "  15 --", kGuestStepMs)) << GuestContext(&guest);
  for (int address = 0; address < 16; ++address) {
    char expected[16];
    snprintf(expected, sizeof expected, "%4d --", address);
    EXPECT_TRUE(WaitForRowIs(&guest, address + 2, expected)) << "address " << address << "\n"
                                                             << GuestContext(&guest);
  }
  EXPECT_EQ(RowText(term, 1), "");
  SendKeys(term, " ");
  // The menu from row 18: its last line end scrolls the screen up by one row.
  ASSERT_TRUE(WaitForRow(term, 23, " ESC - GAME OVER", kGuestStepMs)) << GuestContext(&guest);
  ExpectMenuAt(&guest, 17);

  SendKeys(term, "w");
  ASSERT_TRUE(WaitForText(term, "value to write :", kGuestStepMs)) << GuestContext(&guest);
  SendKeys(term, "165\r");
  // The menu again, below the line typed.
  ASSERT_TRUE(WaitForText(term,
                          "value to write : 165\n\n  A  - read All\n  W  - Write port\n"
                          "  R  - Read port\n  C  - read Continuous\n  M  - read Masked\n"
                          " ESC - GAME OVER\n",
                          kGuestStepMs))
      << GuestContext(&guest);

  SendKeys(term, "\x03");
  size_t at = WaitForOutput(&guest, "porttest exit 255");
  ASSERT_NE(at, std::string::npos) << GuestContext(&guest);
  EXPECT_NE(ScreenText(term).find("^C"), std::string::npos) << GuestContext(&guest);
  at = WaitForOutput(&guest, "portprobe: port 1 base 888 data 165 status 0xD8", at);
  ASSERT_NE(at, std::string::npos) << GuestContext(&guest);

  SendKeys(term, "\r");
  ASSERT_TRUE(WaitForRow(term, 9, " ESC - GAME OVER", kGuestStepMs)) << GuestContext(&guest);
  EXPECT_TRUE(WaitForRowIs(&guest, 2, "parallel port #1")) << GuestContext(&guest);
  SendKeys(term, "\x1b");
  at = WaitForOutput(&guest, "porttest exit 0", at);
  ASSERT_NE(at, std::string::npos) << GuestContext(&guest);
  EXPECT_NE(WaitForOutput(&guest, "portprobe: port 1 base 888 data 0 status 0xD8", at),
            std::string::npos)
      << GuestContext(&guest);
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  StopGuest(&guest);
}

// What a user meets when the port cannot be had: after the port's line, the message
// naming the device, the cause and the remedy, and status 1 at once.
struct Refusal {
  const char* name;
  const char* command;
  int port;
  const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class KernelPorttestRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(KernelPorttestRefusal, EndsAtOnceWithItsMessage) {
  const Refusal& refusal = GetParam();
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest, refusal.command, &error)) << error;
  EXPECT_EQ(GuestExit(&guest), 1) << GuestContext(&guest);
  EXPECT_EQ(RowText(&guest.term, 2), "parallel port #" + std::to_string(refusal.port));
  EXPECT_NE(WrappedText(&guest.term, 3, 8).find(refusal.message), std::string::npos)
      << GuestContext(&guest);
  StopGuest(&guest);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, KernelPorttestRefusal,
    ::testing::Values(
        Refusal{"NoSuchPort", "porttest 2", 2,
                "/dev/parport1: printer port 2 does not exist (no "
                "/proc/sys/dev/parport/parport1/base-addr). Ports present: parport0 (port 1). "
                "The parport_pc driver is loaded and found no such port"},
        Refusal{"PpdevNotLoaded", "rmmod ppdev && porttest 1", 1,
                "/dev/parport0: no such device (No such file or directory). "
                "Load the driver with 'modprobe ppdev'."},
        Refusal{"RootsNodeOnly", "su -s /bin/sh kavro -c 'porttest 1'", 1,
                "/dev/parport0: permission denied (owner root, group root, mode 0600): "
                "only root may open it. Give it to group lp: 'sudo chgrp lp /dev/parport0 && "
                "sudo chmod 0660 /dev/parport0'"},
        Refusal{"GroupLpMayOpen",
                "chgrp lp /dev/parport0 && chmod 0660 /dev/parport0 && "
                "su -s /bin/sh kavro -c 'porttest 1'",
                1,
                "/dev/parport0: permission denied (owner root, group lp, mode 0660). "
                "Add your user to group lp"},
        Refusal{"LpHoldsThePort", "insmod /lib/modules/lp.ko && porttest 1", 1,
                "/dev/parport0: busy: another driver (such as lp: 'rmmod lp') or another "
                "program holds the port."},
        Refusal{"AnotherProgramHoldsThePort",
                "portprobe hold 1 >/tmp/hold & "
                "until grep -q holding /tmp/hold; do sleep 0.1; done; porttest 1",
                1,
                "/dev/parport0: busy: another driver (such as lp: 'rmmod lp') or another "
                "program holds the port."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
