// Debouncing: a switch's first change at once, its bounce ignored for the hold time,
// the state after the hold never lost, and a switch that bounces on noticed.

#include "switchread/debounce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace switchread {

namespace {

constexpr int64_t kMs = 1000000;
constexpr uint32_t kFire = 1u << 8;  // one switch; which one does not matter
constexpr uint32_t kLeft = 1u << 0;

struct Poll {
  int64_t ms;          // when the poll has read
  uint32_t read;       // what it read
  uint32_t reported;   // what it must report
  uint32_t worn = 0;   // what it must say is worn
  int64_t readMs = 0;  // how long before |ms| the read may have been made
};

// Runs |polls| through one record with a hold of |holdMs|; the report of each poll
// is the one before it went on.
void Expect(const char* what, unsigned holdMs, const std::vector<Poll>& polls) {
  Debounce debounce;
  debounce.holdNs = holdMs * kMs;
  uint32_t reported = 0;
  for (const Poll& poll : polls) {
    uint32_t worn = 0;
    int64_t end = 1000 * kMs + poll.ms * kMs;
    int64_t start = end - poll.readMs * kMs;
    reported = DebounceSwitches(&debounce, reported, poll.read, start, end, &worn);
    EXPECT_EQ(reported, poll.reported) << what << ", at " << poll.ms << " ms";
    EXPECT_EQ(worn, poll.worn) << what << ", at " << poll.ms << " ms";
  }
}

TEST(DebounceSwitches, FirstChangeAtOnceBounceIgnoredNothingLost) {
  // At 1000 Hz unless the case says otherwise.
  Expect("a press that bounces for 3 ms, a release that bounces for 2 ms", 5,
         {{0, kFire, kFire},
          {1, 0, kFire},
          {2, kFire, kFire},
          {3, 0, kFire},
          {4, kFire, kFire},
          {5, kFire, kFire},
          {40, 0, 0},
          {41, kFire, 0},
          {42, 0, 0},
          {45, 0, 0},
          {60, 0, 0}});
  Expect("without a hold, every change read is reported", 0,
         {{0, kFire, kFire}, {1, 0, 0}, {2, kFire, kFire}, {3, kFire, kFire}});
  Expect("a clean tap longer than the hold", 5,
         {{0, kFire, kFire}, {6, 0, 0}, {12, kFire, kFire}, {18, 0, 0}});
  Expect("a tap shorter than the hold: the release when the hold ends", 5,
         {{0, kFire, kFire}, {3, 0, kFire}, {4, 0, kFire}, {5, 0, 0}, {6, 0, 0}});
  Expect("a bounce that ends exactly as the hold does", 5,
         {{0, kFire, kFire}, {4, 0, kFire}, {5, kFire, kFire}, {6, kFire, kFire}, {30, 0, 0}});
  Expect("each switch has its own hold", 5,
         {{0, kFire, kFire},
          {2, kLeft, kFire | kLeft},  // fire bounced open and is held; left at once
          {3, kFire | kLeft, kFire | kLeft},
          {7, kFire, kFire}});
  // A poll held up around its read: the read may have been made at any time in it.
  Expect("a read that may have come before the end of the hold", 5,
         {{0, kFire, kFire}, {2, 0, kFire}, {6, 0, kFire, 0, 2}, {7, kFire, kFire}, {40, 0, 0}});
  Expect("a change taken at the end of a long read is held from there", 5,
         {{3, kFire, kFire, 0, 3}, {7, 0, kFire}, {8, kFire, kFire}});
  Expect("at 100 Hz a poll is past any hold", 5,
         {{0, kFire, kFire}, {10, 0, 0}, {20, kFire, kFire}, {30, 0, 0}});
}

TEST(DebounceSwitches, ASwitchThatBouncesPastItsHoldIsNoticedOnceAMinute) {
  // Bouncing for 8 ms on every press, against a hold of 5.
  std::vector<Poll> polls;
  for (int64_t start : {0, 100, 70000, 130000}) {
    polls.push_back({start, kFire, kFire});
    polls.push_back({start + 1, 0, kFire});
    polls.push_back({start + 2, kFire, kFire});
    polls.push_back({start + 4, 0, kFire});
    // The hold ends on a reading that went back and forth, the last time a
    // millisecond ago: a release that is a bounce. Said at the first and third
    // presses only: the second is less than a minute after the first.
    polls.push_back({start + 5, 0, 0, start == 100 ? 0u : kFire});
    polls.push_back({start + 6, kFire, 0});
    polls.push_back({start + 7, 0, 0});
    polls.push_back({start + 8, kFire, 0});
    polls.push_back({start + 10, kFire, kFire});  // bounced past the hold again
    polls.push_back({start + 50, 0, 0});          // a clean release
  }
  Expect("worn", 5, polls);
  Expect("a healthy switch: bounce within the hold, then a 40 ms press", 5,
         {{0, kFire, kFire},
          {1, 0, kFire},
          {3, kFire, kFire},
          {43, 0, 0},
          {44, kFire, 0},
          {45, 0, 0},
          {90, kFire, kFire}});
}

}  // namespace

}  // namespace switchread
