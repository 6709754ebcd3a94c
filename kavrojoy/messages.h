// kavrojoy's messages on stderr, bounded: the same message again and again (a storm
// of SIGHUP reading the file again each time) is printed at most once a second, and
// the next line printed says how many were left out; and what it says of its reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configformat/configformat.h"
#include "switchread/reading.h"

namespace kavrojoy {

constexpr int64_t kRepeatEveryNs = 1'000'000'000;

struct MessageLog {
  std::string last;               // the message printed last
  int64_t lastNs = 0;             // when, on CLOCK_MONOTONIC
  long leftOut = 0;               // the same message since, not printed
  int64_t flickerSaidNs[2] = {};  // when each line (line - 1) was last said to flicker
};

// A flickering line is said again at most this often.
constexpr int64_t kFlickerSayEveryNs = 60'000'000'000;

// What to print for |message| (one line, no newline) at |nowNs|: nothing when it is
// the message printed last and that was less than kRepeatEveryNs ago (it is counted
// instead); otherwise the line that says how many were left out, if any, and the
// message, each with "kavrojoy: " before it and a newline after it.
std::string LogMessage(MessageLog* log, const std::string& message, int64_t nowNs);

// The line that says how many were left out, if any, for the program's end; none are
// then left to count.
std::string LeftOutLine(MessageLog* log);

// What kavrojoy says of a poll's |news|, read through |reader| from the port named
// |portName| with |config| in force and a hold of |holdMs|, at |nowNs|, in this
// order: the port reads no interface (what it reads, what to check); it answers
// again; each worn and each stuck switch that a control holds (the control and
// its position); each line that began to flicker, unless |log| says it was said
// less than kFlickerSayEveryNs ago. One line each, without "kavrojoy: ".
std::vector<std::string> NewsMessages(const switchread::ReadNews& news,
                                      const switchread::SwitchReader& reader,
                                      const configformat::ControlMap& config,
                                      const std::string& portName, unsigned holdMs, MessageLog* log,
                                      int64_t nowNs);

}  // namespace kavrojoy
