// kavrojoy's messages: a storm of the same one printed once a second, with the count
// of those left out before the next line; and what it says of a poll's news.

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

TEST(NewsMessages, EachNewsInWordsControlsNamedFlickerOnceAMinute) {
  const configformat::ControlMap config = configformat::ExampleControlMap();
  switchread::SwitchReader reader;
  reader.wholeLines = switchread::kPaperEndWhole | switchread::kBusyWhole;
  // Joystick 4's left sits at (0, busy); nothing holds (15, paper-end).
  const int left4 = portio::PositionNumber(0, portio::kBusyLine);
  const int nothing = portio::PositionNumber(15, portio::kPaperEndLine);
  reader.closedAtStart = 1u << left4;
  MessageLog log;
  switchread::ReadNews news;
  news.lost = true;
  news.stuck = (1u << left4) | (1u << nothing);
  news.worn = 1u << portio::PositionNumber(4, portio::kPaperEndLine);
  news.flickerBegan = 1 << (portio::kBusyLine - 1);
  const int64_t start = 1000 * kMs;
  EXPECT_EQ(NewsMessages(news, reader, config, "/dev/parport0", 5, &log, start),
            (std::vector<std::string>{
                "/dev/parport0: " + switchread::NoInterfaceWords(reader),
                "joystick 1's fire (address 4, paper-end line) keeps bouncing past its hold of "
                "5 ms: a worn contact or a loose wire; clean or mend it, or raise --debounce",
                "joystick 4's left (address 0, busy line) has been closed since the start: a "
                "switch stuck closed, or a hand resting on the stick; it is sent as held",
                "/dev/parport0: " + switchread::FlickerWords(portio::kBusyLine),
            }));
  // The line flickers again within the minute: not said; after it, said again.
  switchread::ReadNews flicker;
  flicker.flickerBegan = news.flickerBegan;
  EXPECT_EQ(NewsMessages(flicker, reader, config, "p", 5, &log, start + 59000 * kMs).size(), 0u);
  EXPECT_EQ(NewsMessages(flicker, reader, config, "p", 5, &log, start + 60000 * kMs).size(), 1u);
  switchread::ReadNews answered;
  answered.answered = true;
  EXPECT_EQ(NewsMessages(answered, reader, config, "p", 5, &log, start),
            std::vector<std::string>{"p: " + switchread::AnsweredWords()});
}

}  // namespace

}  // namespace kavrojoy
