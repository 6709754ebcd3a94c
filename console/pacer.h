// How fast frames go to the terminal: at most 60 a second, each waiting for the
// terminal's answer to a status query written after the last, in pieces no larger
// than the terminal takes in in a frame's time. The pacer holds that state and its
// rules; it reads no clock and writes nothing: the caller hands it the time and
// writes the queries it asks for. Not for the programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

// The time of one frame: 60 a second.
constexpr int64_t kFrameNs = 1'000'000'000 / 60;

// How long a frame waits for the terminal's answer to the status query that ended
// the last one; an answer later than this is given up on, and once it comes after
// all the terminal is asked no more.
constexpr int64_t kAnswerWaitNs = 500'000'000;

// How often a live view's look for a key reads the terminal: well inside the 50 ms
// a key is answered in.
constexpr int64_t kInputCheckNs = 5'000'000;

// Whether the terminal has shown that it answers the status query.
enum class TerminalAnswers { kUnknown, kYes, kNo };

struct Pacer {
  // When the next frame is due: one frame time after the last one was due, so that
  // a frame drawn late (the clock's grain, a sweep in the way) does not delay the
  // ones after it and the rate holds at 60 a second.
  int64_t nextFrameNs = 0;
  int64_t nextInputCheckNs = 0;  // a look for a key reads the terminal from then on
  // Whether the terminal answers the status query, and the queries on their way:
  // one after each piece of a frame, and one more before a piece that is measured.
  TerminalAnswers answers = TerminalAnswers::kUnknown;
  int queriesOut = 0;
  int64_t queryNs = 0;    // when the last query went out
  int missedAnswers = 0;  // queries in a row whose answer did not come in time
  int lateQueries = 0;    // queries given up on whose answers have not come since
  // How fast the terminal takes in what it is sent, measured between the answers to
  // the two queries around a piece: a frame larger than the terminal takes in a
  // frame's time goes in pieces, each waiting for the answer to the last, so that
  // a key's answer never queues behind more than one piece.
  size_t measuredBytes = 0;   // the piece between the two queries on their way, if measured
  int64_t firstAnswerNs = 0;  // when the first of those two answers came (fine clock)
  // The terminal's time per byte of output in the last pieces measured, oldest
  // first; all 0 while it keeps up (or is not yet measured).
  std::array<double, 4> recentNsPerByte{};
};

// The frame clock: CLOCK_MONOTONIC_COARSE in nanoseconds.
int64_t NowNs();

// The clock the terminal's pace is measured by: its pieces take milliseconds, the
// coarse clock's grain.
int64_t FineNowNs();

// Takes |count| answers to the status query (none: nothing happens) that came at
// |fineNowNs| (FineNowNs): the queries on their way are answered, and a piece
// between two of them is measured. The terminal answers in order, so an answer
// while a query given up on is still unanswered is that query's, late: pacing by
// answers would then hold every frame, and the terminal is asked no more.
void TakeStatusAnswers(Pacer* pacer, int count, int64_t fineNowNs);

// Takes |count| replies of another form (none: nothing happens): a terminal that
// answers the status query oddly is asked no more, and nothing waits for it.
void TakeOtherReplies(Pacer* pacer, int count);

// Whether a reply the terminal sends now may be the answer to a status query: one
// is on its way, or one given up on has not been answered.
inline bool AnswerAwaited(const Pacer& pacer) {
  return pacer.queriesOut > 0 || pacer.lateQueries > 0;
}

// Whether a frame (or the rest of one) waits at |now| for the answer to the last
// query. An answer overdue at |now| is given up on here, and a terminal that leaves
// its first query, or several in a row, unanswered is asked no more.
bool AwaitsAnswer(Pacer* pacer, int64_t now);

// When the answer on its way is overdue (meaningful while queriesOut > 0).
inline int64_t AnswerDeadlineNs(const Pacer& pacer) { return pacer.queryNs + kAnswerWaitNs; }

// The bytes of rows one piece may hold: what the terminal takes in in a frame's
// time, and no limit while it keeps up.
size_t PieceBudget(const Pacer& pacer);

// Whether a piece of |bytes| goes between two queries, to measure the terminal's
// pace: the first query then goes ahead of the piece.
bool MeasuresPiece(const Pacer& pacer, size_t bytes);

// A piece of |bytes| went out at |now|, after a query when |measured|; it began a
// new frame when |newFrame|. Returns whether a query follows it (the caller writes
// kStatusQuery).
bool PieceSent(Pacer* pacer, size_t bytes, bool measured, bool newFrame, int64_t now);

// What a live view's look for a key, made once a sweep, does at |now|.
enum class LookStep {
  kNothing,    // neither a frame nor a read of the terminal is due
  kFrameDue,   // a frame is due: draw it, and read the terminal only if it is held
  kReadInput,  // the terminal is due to be read (every kInputCheckNs), then drawn
};
inline LookStep NextLook(const Pacer& pacer, int64_t now) {
  if (now >= pacer.nextInputCheckNs) return LookStep::kReadInput;
  return now < pacer.nextFrameNs ? LookStep::kNothing : LookStep::kFrameDue;
}

// The terminal was read at |now| for a look: the next read is due kInputCheckNs on.
inline void InputLooked(Pacer* pacer, int64_t now) {
  pacer->nextInputCheckNs = now + kInputCheckNs;
}

// The queries on their way are forgotten: their answers are not waited for.
void ForgetQueries(Pacer* pacer);

}  // namespace console
