// The answer a terminal gives the console's status query, for readers that take a
// program's output from the pseudo-terminal themselves (the benchmarks), and the
// frames the queries mark.
#pragma once

#include <cstddef>
#include <string_view>

// For a reader that takes a program's output from the terminal itself instead of
// through the emulator: finds the console's status queries (kStatusQuery) in what
// it reads, a query split between two reads included, and answers each as a
// terminal does, ready.
struct StatusAnswerer {
  size_t matched = 0;  // bytes of a query seen at the end of the last read
};

// The answer to a status query: ready.
constexpr char kStatusReady[] = "\x1b[0n";

// Writes kStatusReady to |fd| once for each query that |bytes| completes; false
// when a write fails (the terminal is gone).
bool AnswerStatusQueries(StatusAnswerer* answerer, int fd, const char* bytes, size_t length);

// The frames the console drew in |output| from |from| on: each ends with a status
// query. A query straight after another opens a piece that the console times, and
// ends no frame.
int CountFrames(std::string_view output, size_t from = 0);
