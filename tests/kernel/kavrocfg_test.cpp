// kavrocfg on the real kernel's ppdev: start-up on port 1, one learning attempt that
// finds no switch closed (QEMU's port has no line active) and answers with the
// three-tone pattern, then the break key.

#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/guest.h"

namespace {

TEST(KernelKavrocfg, AttemptFindsNothingThenBreakKeyEnds) {
  Guest guest;
  std::string error;
  // The tone log goes to the second serial line, which the test reads as it grows.
  ASSERT_TRUE(BootGuest(&guest,
                        "KAVROPATH=/tmp KAVROTONE=log:/dev/ttyS1 kavrocfg; "
                        "echo \"kavrocfg exit $?\"",
                        &error))
      << error;
  TermSession* term = &guest.term;

  ASSERT_TRUE(WaitForRowIs(&guest, 4, "     left", kGuestBootMs)) << GuestContext(&guest);
  // A frame larger than the serial line takes in at once comes in pieces, the rows
  // nearest the cursor first: the top row may follow the prompt's.
  EXPECT_TRUE(WaitForRowIs(
      &guest, 1, "Press any key when you have moved the joystick as requested!", kGuestBootMs))
      << GuestContext(&guest);
  EXPECT_EQ(RowText(term, 2), "");
  EXPECT_EQ(RowText(term, 3), "Joystick #1");
  // The cursor waits at the start of the row below the prompt.
  EXPECT_TRUE(WaitForCursor(&guest, 1, 5)) << GuestContext(&guest);

  SendKeys(term, "x");
  ASSERT_TRUE(WaitForLog(&guest, "880 50\n440 50\n880 50\n")) << GuestContext(&guest);
  // Nothing found is answered by the tones alone; left is asked for again.
  EXPECT_EQ(RowText(term, 4), "     left");
  EXPECT_EQ(RowText(term, 5), "");

  SendKeys(term, "\x03");
  ASSERT_NE(WaitForOutput(&guest, "kavrocfg exit 255"), std::string::npos) << GuestContext(&guest);
  EXPECT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  EXPECT_TRUE(WaitForRowIs(&guest, 5, "^C")) << GuestContext(&guest);
  EXPECT_EQ(GuestLog(guest), "880 50\n440 50\n880 50\n");
  StopGuest(&guest);
}

}  // namespace
