// Debouncing the matrix's switches: a switch's first change is taken at once and its
// further changes are ignored for a hold time, so a contact's bounce reaches no
// device; a switch that still changes once its hold is over is noticed as worn.
#pragma once

#include <cstdint>

#include "portio/portio.h"

namespace switchread {

constexpr unsigned kDefaultDebounceMs = 5;
constexpr unsigned kMaxDebounceMs = 1000;

// A worn switch is noticed again at most this often.
constexpr int64_t kWornNoticeEveryNs = 60'000'000'000;

// What the debouncing remembers from one poll to the next. Times are CLOCK_MONOTONIC
// nanoseconds; a zero-initialised record is a matrix at rest since long ago.
struct Debounce {
  int64_t holdNs = 0;                                // 0: every change is taken as it is read
  uint32_t read = 0;                                 // the positions read closed at the last poll
  int64_t takenNs[portio::kMatrixPositions] = {};    // each position's last change taken
  int64_t changedNs[portio::kMatrixPositions] = {};  // each position's last change read
  int64_t noticedNs[portio::kMatrixPositions] = {};  // each position last noticed as worn
  uint8_t changes[portio::kMatrixPositions] = {};    // changes read since the last taken, to 255
};

// The positions to report closed after a poll read |read| between |startNs| and
// |endNs|, when |reported| were reported before. A position whose reading differs
// from |reported| changes at once unless it changed less than the hold time before
// |startNs| (the read may have been made any time between the two); a change is
// taken at |endNs|, so that its hold lasts at least the hold time from the read that
// saw it. Once the hold is over, a reading that still differs is taken at the first
// poll, so no change is lost and the first one is never late. |*worn| gets the
// positions whose reading went back and forth after a change was taken and still
// moved less than a hold time before the next is taken (a contact that bounces past
// its hold; a tap shorter than the hold is one change, and no bounce), each at most
// once every kWornNoticeEveryNs. Allocates nothing.
uint32_t DebounceSwitches(Debounce* debounce, uint32_t reported, uint32_t read, int64_t startNs,
                          int64_t endNs, uint32_t* worn);

}  // namespace switchread
