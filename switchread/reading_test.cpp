// What a read means, as tables of reads and times: the whole-line rule at each byte
// an empty port reads, the second read's agreement, no interface lost and found,
// a printer, one-read noise and one spike, flickering lines, stuck switches, quiet.

#include "switchread/reading.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace switchread {

namespace {

using portio::kBusyLine;
using portio::kPaperEndLine;
using portio::SwitchBit;

constexpr int64_t kMs = 1'000'000;
constexpr uint32_t kBusyAll = 0xAAAAAAAAu;
constexpr uint32_t kPaperEndAll = 0x55555555u;

// The read of a port whose status byte is |status| at every address, decoded as
// portio::ReadMatrix decodes it.
uint32_t EveryAddress(uint8_t status) {
  uint32_t read = 0;
  for (unsigned address = 0; address < 16; ++address) {
    if (portio::PaperEndActive(status)) read |= SwitchBit(address, kPaperEndLine);
    if (portio::BusyActive(status)) read |= SwitchBit(address, kBusyLine);
  }
  return read;
}

TEST(WholeLines, ALineActiveAtEveryAddressIsNoSwitches) {
  struct Case {
    uint32_t read;
    uint8_t whole;
  } cases[] = {
      {EveryAddress(0x7F), kPaperEndWhole | kBusyWhole},  // nothing plugged in
      {EveryAddress(0x78), kPaperEndWhole | kBusyWhole},
      {EveryAddress(0xFF), kPaperEndWhole},      // paper-end everywhere
      {EveryAddress(0x00), kBusyWhole},          // busy everywhere; a port taken away
      {EveryAddress(0x5F), kBusyWhole},          // a printer at rest
      {EveryAddress(0xDF), 0},                   // an interface at rest
      {kBusyAll & ~SwitchBit(9, kBusyLine), 0},  // 15 switches held on one line
      {(kBusyAll & 0x0000FFFFu) | (kPaperEndAll & 0xFFFF0000u), 0},  // half of each
      {SwitchBit(0, kBusyLine) | SwitchBit(3, kPaperEndLine), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeLines(c.read), c.whole) << std::hex << c.read;
}

TEST(ConfirmRead, TakesOnlyWhatBothReadsAgreeOn) {
  const uint32_t a = SwitchBit(2, kBusyLine);
  const uint32_t b = SwitchBit(7, kPaperEndLine);
  const uint32_t noise = SwitchBit(11, kBusyLine);
  struct Case {
    const char* what;
    uint32_t accepted, first, second, result, refused;
  } cases[] = {
      {"a press both reads see", 0, a, a, a, 0},
      {"a press the second read misses", 0, a, 0, 0, a},
      {"one read's noise beside a held switch", a, a | noise, a, a, noise},
      {"noise in the second read only: the first agreed", a, a | b, a | b | noise, a | b, 0},
      {"a release both see, a press one sees", a, b, 0, 0, b},
      {"a spike: one whole read", a, kBusyAll, a, a, a},
      {"a line turning whole halfway through the first", 0, kBusyAll & 0xFFFF0000u, kBusyAll, 0,
       kBusyAll & 0xFFFF0000u},
      {"both whole: kept as read", a, EveryAddress(0x7F), EveryAddress(0x78), EveryAddress(0x78),
       0},
      {"the interface back at once", EveryAddress(0x00), a, a, a, 0},
  };
  for (const Case& c : cases) {
    uint32_t refused = 99;
    EXPECT_EQ(ConfirmRead(c.accepted, c.first, c.second, &refused), c.result) << c.what;
    EXPECT_EQ(refused, c.refused) << c.what;
  }
}

// One poll as a test gives it: at |ms|, |first| read, then |second| (the same when
// not given) if the reader asks for it.
struct Poll {
  int64_t ms;
  uint32_t first;
  int64_t second = -1;
};

struct Watch {
  SwitchReader reader;
  std::vector<ReadNews> news;
  int lost = 0, answered = 0, quietBegan = 0, quietEnded = 0;
  uint32_t stuck = 0, everClosed = 0;
  int stuckNamed = 0;
  uint8_t flickerBegan = 0;
  int flickerNamed = 0;
  int changes = 0;  // positions that changed between polls, as a device would be sent
};

void Take(Watch* run, const Poll& poll) {
  ReadNews news;
  uint32_t before = run->reader.closed;
  uint32_t second = poll.second < 0 ? poll.first : static_cast<uint32_t>(poll.second);
  int64_t ns = 1000 * kMs + poll.ms * kMs;
  TakeRead(&run->reader, poll.first, second, ns - 1, ns, &news);
  run->changes += std::popcount(before ^ run->reader.closed);
  run->everClosed |= run->reader.closed;
  run->lost += news.lost;
  run->answered += news.answered;
  run->quietBegan += news.quietBegan;
  run->quietEnded += news.quietEnded;
  run->stuck |= news.stuck;
  run->stuckNamed += std::popcount(news.stuck);
  run->flickerBegan |= news.flickerBegan;
  run->flickerNamed += std::popcount(news.flickerBegan);
}

void Take(Watch* run, const std::vector<Poll>& polls) {
  for (const Poll& poll : polls) Take(run, poll);
}

// Polls every 10 ms from |fromMs| to |toMs| (not included), each reading |read|.
void Hold(Watch* run, int64_t fromMs, int64_t toMs, uint32_t read) {
  for (int64_t ms = fromMs; ms < toMs; ms += 10) Take(run, Poll{ms, read});
}

TEST(TakeRead, NoInterfaceReleasesAtOnceSendsNothingAndAnswersAgain) {
  const uint32_t held = SwitchBit(0, kBusyLine) | SwitchBit(4, kPaperEndLine);
  for (uint8_t status : {0x7F, 0x78, 0xFF, 0x00}) {
    Watch run;
    run.reader.debounce.holdNs = 5 * kMs;
    Hold(&run, 0, 1000, held);
    ASSERT_EQ(run.reader.closed, held);
    // Pulled out for 4 s, back with the same switches held.
    Take(&run, Poll{1000, EveryAddress(status)});
    EXPECT_TRUE(run.reader.noInterface) << int{status};
    EXPECT_EQ(run.reader.closed, 0u) << "released at the read that began it, " << int{status};
    int changesOut = run.changes;
    Hold(&run, 1010, 5000, EveryAddress(status));
    EXPECT_EQ(run.changes, changesOut) << int{status};
    EXPECT_EQ(NoInterfaceWords(run.reader).find("the port reads "), 0u);
    Hold(&run, 5000, 5490, held);
    EXPECT_EQ(run.reader.closed, 0u) << "not yet answering, " << int{status};
    Hold(&run, 5490, 6000, held);
    EXPECT_FALSE(run.reader.noInterface);
    EXPECT_EQ(run.reader.closed, held);
    EXPECT_EQ(run.lost, 1) << int{status};
    EXPECT_EQ(run.answered, 1) << int{status};
    EXPECT_EQ(run.changes, 3 * std::popcount(held)) << "pressed, released, pressed again";
  }
  // No interface from the start: nothing is ever closed.
  Watch run;
  Hold(&run, 0, 3000, EveryAddress(0x7F));
  EXPECT_EQ(run.everClosed, 0u);
  EXPECT_EQ(run.lost, 1);
  EXPECT_EQ(run.quietBegan, 0) << "no interface is not quiet";
}

TEST(TakeRead, WordsNameTheWholeLines) {
  struct Case {
    uint8_t status;
    const char* lines;
  } cases[] = {{0x7F, "reads paper-end and busy active"},
               {0xFF, "reads paper-end active"},
               {0x00, "reads busy active"}};
  for (const Case& c : cases) {
    Watch run;
    Take(&run, Poll{0, EveryAddress(c.status)});
    EXPECT_NE(NoInterfaceWords(run.reader).find(c.lines), std::string::npos)
        << NoInterfaceWords(run.reader);
  }
}

TEST(TakeRead, OneReadNoiseAndASpikeAreNotChanges) {
  // 1 % of the status reads wrong, each on the busy line at a random address, alone
  // (the second read at once reads right); one switch held throughout.
  std::mt19937 random(34);
  const uint32_t held = SwitchBit(5, kPaperEndLine);
  Watch run;
  run.reader.debounce.holdNs = 5 * kMs;
  int glitches = 0;
  for (int64_t ms = 0; ms < 60000; ms += 10) {
    uint32_t first = held;
    for (unsigned address = 0; address < 16; ++address) {
      if (random() % 100 == 0) first |= SwitchBit(address, kBusyLine);
    }
    glitches += first != held;
    Take(&run, Poll{ms, first, held});
  }
  ASSERT_GT(glitches, 600);
  EXPECT_EQ(run.changes, 1) << "the held switch's press only";
  EXPECT_EQ(run.flickerBegan, 1u << (kBusyLine - 1));
  EXPECT_EQ(run.flickerNamed, 1);
  EXPECT_GT(run.reader.refusedCount[portio::PositionNumber(9, kBusyLine)], 0u);
  EXPECT_EQ(run.reader.refusedCount[portio::PositionNumber(9, kPaperEndLine)], 0u);

  // One spike: every address busy for one read, and a single wrong status.
  Watch spike;
  Hold(&spike, 0, 1000, held);
  Take(&spike, {{1000, held | kBusyAll, held}, {1010, held | SwitchBit(3, kBusyLine), held}});
  Hold(&spike, 1020, 2000, held);
  EXPECT_EQ(spike.changes, 1);
  EXPECT_EQ(spike.lost, 0);
  EXPECT_EQ(spike.flickerNamed, 0) << "once is no flicker";
}

TEST(TakeRead, APrinterTogglingBusySendsNothingAndNamesTheLine) {
  // Busy every 3 ms for 1.5 ms; a poll every 10 ms sees it whole, not at all, or
  // turning halfway through the first read.
  Watch run;
  run.reader.debounce.holdNs = 5 * kMs;
  std::mt19937 random(3);
  for (int64_t ms = 0; ms < 12000; ms += 10) {
    uint32_t from = random() % 16;
    uint32_t part = kBusyAll & (0xFFFFFFFFu << (2 * from));
    switch (random() % 4) {
      case 0: Take(&run, Poll{ms, kBusyAll}); break;
      case 1: Take(&run, Poll{ms, 0}); break;
      case 2: Take(&run, Poll{ms, part, kBusyAll}); break;       // turning busy
      case 3: Take(&run, Poll{ms, kBusyAll & ~part, 0}); break;  // turning idle
    }
  }
  EXPECT_EQ(run.everClosed, 0u);
  EXPECT_TRUE(run.reader.noInterface);
  EXPECT_EQ(run.lost, 1);
  EXPECT_EQ(run.flickerNamed, 1);
  EXPECT_EQ(run.reader.flickering, 1u << (kBusyLine - 1));
  EXPECT_NE(FlickerWords(kBusyLine).find("busy line"), std::string::npos);
}

TEST(TakeRead, BouncesAroundRealPressesAreNoFlicker) {
  // Players pressing switch after switch on the busy line, every press caught mid
  // bounce by a second read that disagrees, then taken at the next poll.
  Watch run;
  run.reader.debounce.holdNs = 5 * kMs;
  uint32_t closed = 0;
  for (int64_t ms = 0; ms < 10000; ms += 20) {
    // Twelve addresses: all 16 held would be a whole line.
    uint32_t bit = SwitchBit(static_cast<unsigned>(ms / 20 % 12), kBusyLine);
    uint32_t next = closed ^ bit;
    Take(&run, {{ms, next, closed}, {ms + 10, next}});
    closed = next;
  }
  EXPECT_GT(run.reader.refusedReads, 400u);
  EXPECT_EQ(run.flickerNamed, 0);
  EXPECT_GT(run.changes, 400);
}

TEST(TakeRead, StuckSwitchesAreNamedOnceForEachClosing) {
  const uint32_t left = SwitchBit(6, kBusyLine);
  const uint32_t fire = SwitchBit(8, kPaperEndLine);
  Watch run;
  Hold(&run, 0, 4990, left);
  EXPECT_EQ(run.stuck, 0u);
  Hold(&run, 4990, 5010, left);
  EXPECT_EQ(run.stuck, left) << "closed since the start, for kStuckAtStartNs";
  EXPECT_EQ(StuckWords(run.reader, portio::PositionNumber(6, kBusyLine), "joystick 4's left"),
            "joystick 4's left (address 6, busy line) has been closed since the start: a "
            "switch stuck closed, or a hand resting on the stick");
  // Fire closes later and stays: named after kStuckNs, not before; left stays named once.
  Hold(&run, 5010, 65010, left | fire);
  EXPECT_EQ(run.stuck, left);
  Hold(&run, 65010, 66010, left | fire);
  EXPECT_EQ(run.stuck, left | fire);
  EXPECT_EQ(run.stuckNamed, 2);
  EXPECT_NE(StuckWords(run.reader, portio::PositionNumber(8, kPaperEndLine), "")
                .find("the switch at address 8, paper-end line has been closed for 60 s"),
            std::string::npos);
  // Let go and closed again: a new closing, named again once it lasts.
  Hold(&run, 66010, 66100, fire);
  Hold(&run, 66100, 66100 + 60000, left | fire);
  EXPECT_EQ(run.stuckNamed, 2);
  Hold(&run, 126100, 126200, left | fire);
  EXPECT_EQ(run.stuckNamed, 3);
}

TEST(TakeRead, QuietUntilASwitchCloses) {
  const uint32_t up = SwitchBit(12, kPaperEndLine);
  Watch run;
  Hold(&run, 0, 9990, 0);
  EXPECT_FALSE(run.reader.quiet);
  Hold(&run, 9990, 12000, 0);
  EXPECT_TRUE(run.reader.quiet);
  EXPECT_EQ(run.quietBegan, 1);
  Hold(&run, 12000, 12100, up);
  EXPECT_FALSE(run.reader.quiet);
  EXPECT_EQ(run.quietEnded, 1);
  EXPECT_EQ(run.reader.firstClosed.address, 12);
  EXPECT_EQ(run.reader.firstClosed.line, kPaperEndLine);
  Hold(&run, 12100, 30000, 0);
  EXPECT_EQ(run.quietBegan, 1) << "something has closed: no longer quiet";
}

}  // namespace

}  // namespace switchread
