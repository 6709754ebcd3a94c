// Reading a clock as one count of nanoseconds, for the few places that time what
// they do: frame pacing, the terminal's pace, a simulated port's quiet gaps.
#pragma once

#include <cstdint>
#include <ctime>

namespace util {

// |clock|'s time now in nanoseconds. CLOCK_MONOTONIC_COARSE costs a fraction of
// CLOCK_MONOTONIC and has a few milliseconds of grain.
inline int64_t ClockNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace util
