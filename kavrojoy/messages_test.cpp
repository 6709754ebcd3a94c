// kavrojoy's messages: a storm of the same one printed once a second, with the count
// of those left out before the next line.

#include "kavrojoy/messages.h"

#include <gtest/gtest.h>

namespace kavrojoy {

namespace {

constexpr int64_t kMs = 1000000;

TEST(LogMessage, TheSameMessageOnceASecondWithTheCountLeftOut) {
  MessageLog log;
  const int64_t start = 5000 * kMs;
  EXPECT_EQ(LogMessage(&log, "a read again", start), "kavrojoy: a read again\n");
  for (int i = 1; i <= 999; ++i) EXPECT_EQ(LogMessage(&log, "a read again", start + i * kMs), "");
  // A second after the last printed: printed again, after the count.
  EXPECT_EQ(LogMessage(&log, "a read again", start + 1000 * kMs),
            "kavrojoy: the message above came 999 more times within a second; left out\n"
            "kavrojoy: a read again\n");
  EXPECT_EQ(LogMessage(&log, "a read again", start + 1001 * kMs), "");
  // Another message is printed at once.
  EXPECT_EQ(LogMessage(&log, "a: refused", start + 1002 * kMs),
            "kavrojoy: the message above came 1 more time within a second; left out\n"
            "kavrojoy: a: refused\n");
  EXPECT_EQ(LogMessage(&log, "a read again", start + 1003 * kMs), "kavrojoy: a read again\n");
  EXPECT_EQ(LeftOutLine(&log), "");
  EXPECT_EQ(LogMessage(&log, "a read again", start + 1004 * kMs), "");
  EXPECT_EQ(LeftOutLine(&log),
            "kavrojoy: the message above came 1 more time within a second; left out\n");
  EXPECT_EQ(LeftOutLine(&log), "");
}

}  // namespace

}  // namespace kavrojoy
