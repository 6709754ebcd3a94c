// The pacer's rules, with the clock handed in: the frame clock, the wait for the
// terminal's answer, the terminal that stops answering, and the piece budget
// measured between two answers.

#include "console/pacer.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace console {

namespace {

constexpr int64_t kMs = 1'000'000;

// A pacer that has seen the terminal answer.
Pacer AnsweredPacer() {
  Pacer pacer;
  pacer.answers = TerminalAnswers::kYes;
  return pacer;
}

// Sends a measured piece of |bytes| at |now| that the terminal takes in |takesNs|,
// as the console does: a query, the piece, a query; then both answers.
void MeasurePiece(Pacer* pacer, size_t bytes, int64_t now, int64_t takesNs) {
  ASSERT_TRUE(MeasuresPiece(*pacer, bytes));
  ASSERT_TRUE(PieceSent(pacer, bytes, true, true, now));
  EXPECT_EQ(pacer->queriesOut, 2);
  EXPECT_TRUE(AwaitsAnswer(pacer, now + 1 * kMs));
  TakeStatusAnswers(pacer, 1, now + 1 * kMs);
  EXPECT_TRUE(AwaitsAnswer(pacer, now + 2 * kMs));  // the piece's own answer is due
  TakeStatusAnswers(pacer, 1, now + 1 * kMs + takesNs);
  EXPECT_FALSE(AwaitsAnswer(pacer, now + 2 * kMs));
}

TEST(Pacer, FramesAreDueSixtyASecondAndALateOneDoesNotDelayTheRest) {
  Pacer pacer;
  pacer.answers = TerminalAnswers::kNo;
  int64_t start = 1000 * kMs;
  EXPECT_FALSE(
      PieceSent(&pacer, 100, false, true, start));  // no query to a terminal that never answers
  EXPECT_EQ(pacer.nextFrameNs, start + kFrameNs);
  // Drawn 5 ms late: the next is due a frame after this one was due.
  PieceSent(&pacer, 100, false, true, pacer.nextFrameNs + 5 * kMs);
  EXPECT_EQ(pacer.nextFrameNs, start + 2 * kFrameNs);
  // A piece that goes on with a frame does not move the frame clock.
  PieceSent(&pacer, 100, false, false, start + 2 * kFrameNs);
  EXPECT_EQ(pacer.nextFrameNs, start + 2 * kFrameNs);
  // Drawn after a long pause: the clock starts again from now.
  int64_t late = start + 1000 * kMs;
  PieceSent(&pacer, 100, false, true, late);
  EXPECT_EQ(pacer.nextFrameNs, late + kFrameNs);
}

TEST(Pacer, ALiveViewReadsTheTerminalEveryFewMillisecondsAndDrawsWhenAFrameIsDue) {
  Pacer pacer;
  int64_t start = 1000 * kMs;
  EXPECT_EQ(NextLook(pacer, start), LookStep::kReadInput);
  InputLooked(&pacer, start);
  pacer.nextFrameNs = start + 2 * kMs;
  EXPECT_EQ(NextLook(pacer, start + 1 * kMs), LookStep::kNothing);
  EXPECT_EQ(NextLook(pacer, start + 2 * kMs), LookStep::kFrameDue);
  EXPECT_EQ(NextLook(pacer, start + kInputCheckNs), LookStep::kReadInput);
  // A key is looked for well inside the 50 ms it is answered in.
  EXPECT_LE(kInputCheckNs, 10 * kMs);
}

TEST(Pacer, AFrameWaitsForTheAnswerOnlyOnceTheTerminalHasAnswered) {
  Pacer pacer;
  int64_t now = 1000 * kMs;
  EXPECT_TRUE(PieceSent(&pacer, 100, false, true, now));
  // Not yet known to answer: nothing waits for the first answer.
  EXPECT_FALSE(AwaitsAnswer(&pacer, now + kMs));
  TakeStatusAnswers(&pacer, 1, now + 2 * kMs);
  EXPECT_EQ(pacer.answers, TerminalAnswers::kYes);
  EXPECT_TRUE(PieceSent(&pacer, 100, false, true, now + 20 * kMs));
  // A second piece while the query is out adds no query of its own.
  EXPECT_FALSE(PieceSent(&pacer, 100, false, false, now + 21 * kMs));
  EXPECT_TRUE(AwaitsAnswer(&pacer, now + 21 * kMs));
  EXPECT_EQ(AnswerDeadlineNs(pacer), now + 20 * kMs + kAnswerWaitNs);
  EXPECT_TRUE(AwaitsAnswer(&pacer, AnswerDeadlineNs(pacer) - 1));
  // Overdue: given up on, and drawing goes on.
  EXPECT_FALSE(AwaitsAnswer(&pacer, AnswerDeadlineNs(pacer)));
  EXPECT_EQ(pacer.queriesOut, 0);
  EXPECT_EQ(pacer.answers, TerminalAnswers::kYes);
}

TEST(Pacer, ATerminalThatFallsSilentIsAskedNoMoreAndItsFramesGoWhole) {
  struct Case {
    const char* name;
    TerminalAnswers before;
    int missesToGiveUp;
  };
  const Case cases[] = {
      {"never answered", TerminalAnswers::kUnknown, 1},
      {"answered before", TerminalAnswers::kYes, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Pacer pacer;
    pacer.answers = test.before;
    pacer.recentNsPerByte = {0, 0, 0, 60'000};  // measured slow before it fell silent
    int64_t now = 1000 * kMs;
    for (int miss = 1; miss <= test.missesToGiveUp; ++miss) {
      EXPECT_NE(pacer.answers, TerminalAnswers::kNo);
      ASSERT_TRUE(PieceSent(&pacer, 100, false, true, now));
      now += kAnswerWaitNs;
      EXPECT_FALSE(AwaitsAnswer(&pacer, now));
    }
    EXPECT_EQ(pacer.answers, TerminalAnswers::kNo);
    EXPECT_FALSE(PieceSent(&pacer, 100, false, true, now));
    EXPECT_EQ(PieceBudget(pacer), SIZE_MAX);
    // The answers coming late after all: still asked no more.
    TakeStatusAnswers(&pacer, test.missesToGiveUp, now);
    EXPECT_EQ(pacer.answers, TerminalAnswers::kNo);
    EXPECT_FALSE(PieceSent(&pacer, 100, false, true, now + kMs));
    EXPECT_FALSE(AnswerAwaited(pacer));
  }
}

TEST(Pacer, ALateOrOddAnswerEndsTheWaitingForAnswers) {
  // Each case sends a frame to a terminal that has answered before, and then it
  // answers: late (the query of a frame given up on, answered while the next is
  // out), or with something other than the answer.
  struct Case {
    const char* name;
    bool lateAnswer;
  } cases[] = {{"late answer", true}, {"odd answer", false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Pacer pacer = AnsweredPacer();
    pacer.recentNsPerByte = {0, 0, 0, 60'000};
    int64_t now = 1000 * kMs;
    ASSERT_TRUE(PieceSent(&pacer, 100, false, true, now));
    if (test.lateAnswer) {
      now += kAnswerWaitNs;
      EXPECT_FALSE(AwaitsAnswer(&pacer, now));  // given up on, not yet known to be late
      ASSERT_TRUE(PieceSent(&pacer, 100, false, true, now));
      EXPECT_TRUE(AwaitsAnswer(&pacer, now + kMs));
      TakeStatusAnswers(&pacer, 1, now + 2 * kMs);
    } else {
      EXPECT_TRUE(AnswerAwaited(pacer));
      TakeOtherReplies(&pacer, 1);
    }
    EXPECT_EQ(pacer.answers, TerminalAnswers::kNo);
    EXPECT_FALSE(AwaitsAnswer(&pacer, now + 3 * kMs));
    EXPECT_EQ(PieceBudget(pacer), SIZE_MAX);
    // No frame is held from here: none asks, and whatever answers come later
    // change nothing.
    for (int frame = 0; frame < 3; ++frame) {
      now += kFrameNs;
      EXPECT_FALSE(PieceSent(&pacer, 100, false, true, now));
      TakeStatusAnswers(&pacer, 1, now);
      EXPECT_FALSE(AwaitsAnswer(&pacer, now));
      EXPECT_EQ(pacer.answers, TerminalAnswers::kNo);
    }
    EXPECT_FALSE(AnswerAwaited(pacer));
  }
}

TEST(Pacer, TheBudgetIsWhatTheSlowestOfTheLastPiecesTakesInAFrame) {
  Pacer pacer = AnsweredPacer();
  EXPECT_EQ(PieceBudget(pacer), SIZE_MAX);  // keeping up: frames go whole
  EXPECT_FALSE(MeasuresPiece(pacer, 63));   // too small to time
  int64_t now = 1000 * kMs;
  // 16 KiB/s: a frame's time takes in about 273 bytes.
  MeasurePiece(&pacer, 1600, now, 1600 * 1'000'000'000LL / 16384);
  EXPECT_NEAR(static_cast<double>(PieceBudget(pacer)), 16384.0 / 60, 2);
  // Three fast pieces after it: the slow one still sets the pace.
  for (int i = 0; i < 3; ++i) MeasurePiece(&pacer, 1600, now += 100 * kMs, 0);
  EXPECT_NEAR(static_cast<double>(PieceBudget(pacer)), 16384.0 / 60, 2);
  // A fourth: the slow one has gone, and the terminal keeps up.
  MeasurePiece(&pacer, 1600, now += 100 * kMs, 0);
  EXPECT_EQ(PieceBudget(pacer), SIZE_MAX);
  // However slow the terminal seems, no piece is cut below 128 bytes.
  MeasurePiece(&pacer, 100, now += 100 * kMs, 1000 * kMs);
  EXPECT_EQ(PieceBudget(pacer), 128u);
}

TEST(Pacer, BothAnswersInOneReadMeasureNoTime) {
  Pacer pacer = AnsweredPacer();
  int64_t now = 1000 * kMs;
  ASSERT_TRUE(PieceSent(&pacer, 2000, true, true, now));
  TakeStatusAnswers(&pacer, 2, now + 50 * kMs);
  EXPECT_EQ(pacer.queriesOut, 0);
  EXPECT_EQ(PieceBudget(pacer), SIZE_MAX);
}

}  // namespace

}  // namespace console
