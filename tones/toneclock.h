// The clock every speaker keeps time by, the speakers of tone.cpp and the sound
// card's player alike: its time now in nanoseconds, and a sleep until such a time.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "util/clock.h"

namespace tones {

constexpr clockid_t kToneClock = CLOCK_MONOTONIC;
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

inline int64_t ToneNowNs() { return util::ClockNs(kToneClock); }

// Sleeps until |deadline| of kToneClock; a signal does not cut the sleep short.
inline void SleepUntilNs(int64_t deadline) {
  timespec at{static_cast<time_t>(deadline / kNsPerSecond),
              static_cast<long>(deadline % kNsPerSecond)};
  while (clock_nanosleep(kToneClock, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace tones
