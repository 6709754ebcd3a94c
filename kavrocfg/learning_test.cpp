// Which positions the control map holds, and when a watched switch is due an
// attempt.

#include "kavrocfg/learning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrocfg {

namespace {

TEST(IsPositionFree, AddressAndLineTogetherNameAPosition) {
  configformat::ControlMap map;
  // Every unassigned cell is (0, 0), yet address 0 is free on both lines.
  EXPECT_TRUE(IsPositionFree(map, 0, portio::kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 0, portio::kBusyLine));

  configformat::MapCell(&map, 2, configformat::ControlKind::kUp) =
      portio::SwitchId{5, portio::kPaperEndLine};
  configformat::MapCell(&map, 6, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kBusyLine};
  EXPECT_FALSE(IsPositionFree(map, 5, portio::kPaperEndLine));
  EXPECT_TRUE(IsPositionFree(map, 5, portio::kBusyLine));
  EXPECT_TRUE(IsPositionFree(map, 4, portio::kPaperEndLine));
  EXPECT_FALSE(IsPositionFree(map, 15, portio::kBusyLine));  // the last cell of the map counts
  EXPECT_TRUE(IsPositionFree(map, 15, portio::kPaperEndLine));
}

// Hands-free: the matrix read every 5 ms through a run of states, each held for a
// time, a step marked |newPrompt| beginning a new prompt; a position due an attempt
// is learned into the map when free, as the dialogue does. Answers "TIME free|taken
// ADDRESS/LINE" for each, and "TIME let go" or "TIME two closed" for the notes, the
// time in ms since the run began. 3/1 is taken from the start.
class WatchedRun {
 public:
  struct Step {
    int ms;
    uint32_t closed;
    bool newPrompt = false;
  };

  std::vector<std::string> Run(const std::vector<Step>& steps) {
    std::vector<std::string> due;
    int now = 0;
    for (const Step& step : steps) {
      if (step.newPrompt) AwaitAllOpen(&watch_);
      for (int end = now + step.ms; now < end; now += kavrocfg::kWatchPeriodMs) {
        portio::SwitchId found;
        WatchEvent event =
            WatchMatrix(&watch_, map_, step.closed, int64_t{now} * 1'000'000, &found);
        if (event == WatchEvent::kLetGoFirst) due.push_back(std::to_string(now) + " let go");
        if (event == WatchEvent::kTwoClosed) due.push_back(std::to_string(now) + " two closed");
        if (event != WatchEvent::kAttempt) continue;
        bool free = IsPositionFree(map_, found.address, found.line);
        if (free) configformat::MapCell(&map_, 2, configformat::ControlKind::kLeft) = found;
        due.push_back(std::to_string(now) + (free ? " free " : " taken ") +
                      std::to_string(found.address) + "/" + std::to_string(found.line));
      }
    }
    return due;
  }

  WatchedRun() {
    configformat::MapCell(&map_, 1, configformat::ControlKind::kLeft) =
        portio::SwitchId{3, portio::kPaperEndLine};
  }

 private:
  SwitchWatch watch_;
  configformat::ControlMap map_;
};

constexpr uint32_t kTaken = portio::SwitchBit(3, portio::kPaperEndLine);
constexpr uint32_t kFreeA = portio::SwitchBit(7, portio::kBusyLine);
constexpr uint32_t kFreeB = portio::SwitchBit(0, portio::kPaperEndLine);

TEST(WatchMatrix, ASwitchClosedAloneAndSettledIsDueOnce) {
  struct Case {
    const char* name;
    std::vector<WatchedRun::Step> steps;
    std::vector<std::string> due;
  } cases[] = {
      {"held: due once, 150 ms after it closed", {{20, 0}, {600, kFreeA}}, {"170 free 7/2"}},
      {"let go before it settled", {{20, 0}, {140, kFreeA}, {300, 0}}, {}},
      {"bouncing: the settle time counts from the last change",
       {{20, 0}, {5, kFreeA}, {5, 0}, {10, kFreeA}, {5, 0}, {400, kFreeA}},
       {"195 free 7/2"}},
      {"two closed: never due, told once settled",
       {{20, 0}, {600, kFreeA | kFreeB}},
       {"170 two closed"}},
      {"two closed only in passing: not told", {{20, 0}, {100, kFreeA | kFreeB}, {300, 0}}, {}},
      {"two closed, then one let go: the other settles alone",
       {{20, 0}, {300, kFreeA | kFreeB}, {300, kFreeB}},
       {"170 two closed", "470 free 0/1"}},
      {"two closed, let go and closed again: told again",
       {{20, 0}, {200, kFreeA | kFreeB}, {10, 0}, {200, kFreeA | kFreeB}},
       {"170 two closed", "380 two closed"}},
      {"closed before the first read: not until seen open, told to let go",
       {{600, kFreeA}, {10, 0}, {200, kFreeA}},
       {"150 let go", "760 free 7/2"}},
      {"learned, then straight to another: not until all open, told to let go",
       {{20, 0}, {200, kFreeA}, {300, kFreeB}, {10, 0}, {200, kFreeB}},
       {"170 free 7/2", "370 let go", "680 free 0/1"}},
      {"learned, another closed beside it: told to let go",
       {{20, 0}, {200, kFreeA}, {300, kFreeA | kFreeB}},
       {"170 free 7/2", "370 let go"}},
      {"a new prompt while a switch is held: quiet, due once let go and closed again",
       {{20, 0}, {100, kFreeA}, {300, kFreeA, true}, {10, 0}, {200, kFreeA}},
       {"580 free 7/2"}},
      {"closed while the last prompt's tones sounded: told to let go at the new one",
       {{20, 0}, {300, kFreeA, true}, {10, 0}, {200, kFreeA}},
       {"170 let go", "480 free 7/2"}},
      {"learned and held: nothing more, taken or not", {{20, 0}, {1000, kFreeA}}, {"170 free 7/2"}},
      {"taken and held: answered once", {{20, 0}, {1000, kTaken}}, {"170 taken 3/1"}},
      {"taken, let go and closed again: answered again",
       {{20, 0}, {300, kTaken}, {10, 0}, {300, kTaken}},
       {"170 taken 3/1", "480 taken 3/1"}},
      {"taken, another closed beside it meanwhile: still answered",
       {{20, 0}, {300, kTaken}, {100, kTaken | kFreeA}, {300, kTaken}},
       {"170 taken 3/1"}},
      {"taken, then straight to a free one: that one is due",
       {{20, 0}, {300, kTaken}, {300, kFreeA}},
       {"170 taken 3/1", "470 free 7/2"}},
  };
  for (const Case& c : cases) {
    WatchedRun run;
    EXPECT_EQ(run.Run(c.steps), c.due) << c.name;
  }
}

}  // namespace

}  // namespace kavrocfg
