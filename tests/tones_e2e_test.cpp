// A tone goes with what the screen shows: kavrocfg sounds an attempt's tone only
// once the terminal has been sent the screen the tone answers, also when that
// screen's frame is held back for a terminal that is slow to answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

// A cursor key is two key bytes at once: the first learns "left" (440 Hz) and
// "right" is asked for; the second finds the same switch, now taken, and its tone
// (880 Hz) answers the screen that asks for "right". When that tone starts, the
// terminal must already have been sent that screen.
TEST(TonesE2e, TheScreenATypedAheadKeyAnswersIsShownBeforeItsTone) {
  struct Case {
    const char* name;
    bool answering;  // false: the last frame's status query stays unanswered
  } cases[] = {{"terminal answering", true}, {"frame held for an answer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    ASSERT_FALSE(run.dir.empty()) << run.error;
    ASSERT_TRUE(run.Start(Program::kKavrocfg, {}, false)) << run.error;
    ASSERT_TRUE(WaitForRow(&run.session, 4, "     left")) << ScreenText(&run.session);
    if (!c.answering) {
      // A resize makes the program draw its screen again, ending with a status
      // query that now goes unanswered: the next frame is held for the answer.
      SetAnswering(&run.session, false);
      ResizeTerm(&run.session, 81, 25);
      Pump(&run.session, 200);
    }
    portio::SimStore(run.Port()->closedSwitches, portio::SwitchBit(7, portio::kPaperEndLine));
    SendKeys(&run.session, "\x1b[A");
    ASSERT_TRUE(run.WaitSpeaker(3, true)) << ScreenText(&run.session);
    // A slow run may already have ended the second tone (its 0) by the time the
    // events are read.
    std::vector<int> events = ReadSpeakerEvents(run.speakerEvents);
    if (events.size() == 4 && events[3] == 0) events.pop_back();
    ASSERT_EQ(events, (std::vector<int>{440, 0, 880}));
    // Only what the program wrote before it started the tone: what is waiting
    // on the terminal now.
    for (int pass = 0; pass < 4; ++pass) Pump(&run.session, 0);
    EXPECT_NE(RowText(&run.session, 5).find("     right"), std::string::npos)
        << ScreenText(&run.session);
    SetAnswering(&run.session, true);
  }
}

}  // namespace
