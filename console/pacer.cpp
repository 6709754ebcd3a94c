// Frame pacing by the terminal's answers to the status query, and the pace of a
// slow terminal measured between two of them.
//
// A key is answered only once the terminal has shown what came before it, so
// frames must not pile up between us and a slow terminal: the pseudo-terminal
// alone holds some 20 KB, over a second at 16 KiB/s. What is queued cannot be
// seen from here: a pseudo-terminal (every terminal window, every ssh session)
// reports nothing in TIOCOUTQ and tcdrain returns at once, write blocks only once
// the queue is full, and past an ssh connection the queue is in the network.
// What can be seen is the terminal's answer to a status query written after a
// frame: it comes once the terminal has taken in the frame. So each frame ends
// with the query and the next frame waits for the answer, keeping at most one
// frame on its way. The device status query is used rather than the device
// attributes one because its answer is one fixed string that no key sends.
// An answer later than kAnswerWaitNs is given up on and drawing goes on. A
// terminal that leaves its first query, or kMaxMissedAnswers in a row, unanswered
// is taken as one that does not answer and is asked no more. So is one whose
// answer comes late after all, or comes in another form: its answers no longer
// tell when it has taken in a frame, and waiting for them would only stall.

#include "console/pacer.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "util/clock.h"

namespace console {

namespace {

constexpr int kMaxMissedAnswers = 3;

// A piece smaller than kMeasuredBytes is not measured (the clock's grain would be
// most of it), and none is cut smaller than kMinPieceBytes, however slow the
// terminal seems.
constexpr size_t kMeasuredBytes = 64;
constexpr size_t kMinPieceBytes = 128;

}  // namespace

// The coarse clock (util/clock.h tells its cost and grain): a live view's look for a
// key reads it once per sweep, and its grain is enough for frames 17 ms apart.
int64_t NowNs() { return util::ClockNs(CLOCK_MONOTONIC_COARSE); }

int64_t FineNowNs() { return util::ClockNs(CLOCK_MONOTONIC); }

namespace {

// The terminal's answers no longer pace the frames: it is asked no more, and its
// frames go whole.
void StopAsking(Pacer* pacer, int replies) {
  pacer->lateQueries = std::max(0, pacer->lateQueries - replies);
  pacer->answers = TerminalAnswers::kNo;
  pacer->recentNsPerByte = {};
  ForgetQueries(pacer);
}

}  // namespace

void TakeStatusAnswers(Pacer* pacer, int count, int64_t fineNowNs) {
  if (count == 0) return;
  if (pacer->lateQueries > 0 || pacer->answers == TerminalAnswers::kNo) {
    StopAsking(pacer, count);
    return;
  }
  pacer->answers = TerminalAnswers::kYes;
  pacer->missedAnswers = 0;
  if (pacer->queriesOut == 2 && count == 1) {
    // The answer to the query before a measured piece: the terminal begins on it.
    pacer->queriesOut = 1;
    pacer->firstAnswerNs = fineNowNs;
    return;
  }
  if (pacer->queriesOut > 0 && pacer->measuredBytes > 0) {
    // Both answers in one read: the piece took no time worth measuring.
    int64_t took = pacer->queriesOut == 2 ? 0 : fineNowNs - pacer->firstAnswerNs;
    auto& paces = pacer->recentNsPerByte;
    std::move(paces.begin() + 1, paces.end(), paces.begin());
    paces.back() = static_cast<double>(took) / pacer->measuredBytes;
  }
  ForgetQueries(pacer);
}

bool AwaitsAnswer(Pacer* pacer, int64_t now) {
  if (pacer->queriesOut == 0) return false;
  if (now - pacer->queryNs < kAnswerWaitNs) {
    // Until a first answer shows that the terminal answers, nothing waits for one.
    return pacer->answers == TerminalAnswers::kYes;
  }
  pacer->lateQueries += pacer->queriesOut;
  ForgetQueries(pacer);
  if (pacer->answers == TerminalAnswers::kUnknown || ++pacer->missedAnswers >= kMaxMissedAnswers) {
    pacer->answers = TerminalAnswers::kNo;
    // Pieces wait for answers: a terminal that gives none has its frames whole.
    pacer->recentNsPerByte = {};
  }
  return false;
}

void TakeOtherReplies(Pacer* pacer, int count) {
  if (count > 0) StopAsking(pacer, count);
}

size_t PieceBudget(const Pacer& pacer) {
  // The slowest of the last few pieces sets the pace: a reader that took one in
  // a gulp after a pause has not become faster, and a key's answer must not
  // queue behind more than the terminal takes in in a frame's time.
  const auto& paces = pacer.recentNsPerByte;
  double nsPerByte = *std::max_element(paces.begin(), paces.end());
  if (nsPerByte <= 0) return SIZE_MAX;
  double bytes = static_cast<double>(kFrameNs) / nsPerByte;
  if (bytes >= static_cast<double>(SIZE_MAX)) return SIZE_MAX;
  return std::max(kMinPieceBytes, static_cast<size_t>(bytes));
}

bool MeasuresPiece(const Pacer& pacer, size_t bytes) {
  // The time between the two answers is the terminal's time for the piece alone,
  // however far away the terminal is.
  return pacer.answers == TerminalAnswers::kYes && pacer.queriesOut == 0 && bytes >= kMeasuredBytes;
}

bool PieceSent(Pacer* pacer, size_t bytes, bool measured, bool newFrame, int64_t now) {
  if (newFrame) {
    pacer->nextFrameNs += kFrameNs;
    if (pacer->nextFrameNs <= now) pacer->nextFrameNs = now + kFrameNs;
  }
  if (pacer->answers == TerminalAnswers::kNo || pacer->queriesOut > 0) return false;
  pacer->queriesOut = measured ? 2 : 1;
  pacer->measuredBytes = measured ? bytes : 0;
  pacer->queryNs = now;
  return true;
}

void ForgetQueries(Pacer* pacer) {
  pacer->queriesOut = 0;
  pacer->measuredBytes = 0;
}

}  // namespace console
