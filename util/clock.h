// Reading a clock, for every place in the programs that times what it does: frame
// pacing, the terminal's pace, a simulated port's quiet gaps, the panel's rates,
// the tones and the joysticks' poll. The programs read every clock through here.
//
// Two clocks serve. CLOCK_MONOTONIC is fine to the nanosecond; a read took about
// 23 ns on the development machine (the tsc clock source). CLOCK_MONOTONIC_COARSE
// is the time of the kernel's last tick: about 7 ns a read there, but its grain is
// the tick, 1 to 10 ms by the kernel's build (4 ms there). So the coarse clock
// serves code that reads the clock in a hot loop and measures far longer spans than
// its grain (the frame clock, a simulated port's quiet gap); the rest, and anything
// timed to the millisecond (a tone, a piece of a frame on its way to the terminal,
// a poll), reads the fine one.
#pragma once

#include <cstdint>
#include <ctime>

namespace util {

// |clock|'s time now as the kernel gives it, as clock_nanosleep takes a deadline.
inline timespec ClockTime(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now;
}

// |time| in nanoseconds.
inline int64_t TimeNs(const timespec& time) {
  return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// |time| plus |ns| (not negative) nanoseconds.
inline timespec TimeAfter(timespec time, int64_t ns) {
  int64_t total = time.tv_nsec + ns;
  time.tv_sec += static_cast<time_t>(total / 1'000'000'000);
  time.tv_nsec = static_cast<long>(total % 1'000'000'000);
  return time;
}

// |clock|'s time now in nanoseconds.
inline int64_t ClockNs(clockid_t clock) { return TimeNs(ClockTime(clock)); }

}  // namespace util
