// kavrojoy's messages on stderr, bounded: the same message again and again (a storm
// of SIGHUP reading the file again each time) is printed at most once a second, and
// the next line printed says how many were left out.
#pragma once

#include <cstdint>
#include <string>

namespace kavrojoy {

constexpr int64_t kRepeatEveryNs = 1'000'000'000;

struct MessageLog {
  std::string last;    // the message printed last
  int64_t lastNs = 0;  // when, on CLOCK_MONOTONIC
  long leftOut = 0;    // the same message since, not printed
};

// What to print for |message| (one line, no newline) at |nowNs|: nothing when it is
// the message printed last and that was less than kRepeatEveryNs ago (it is counted
// instead); otherwise the line that says how many were left out, if any, and the
// message, each with "kavrojoy: " before it and a newline after it.
std::string LogMessage(MessageLog* log, const std::string& message, int64_t nowNs);

// The line that says how many were left out, if any, for the program's end; none are
// then left to count.
std::string LeftOutLine(MessageLog* log);

}  // namespace kavrojoy
