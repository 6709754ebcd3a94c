// Finding the console's status queries in a program's output and answering them.

#include "tests/harness/status_answer.h"

#include <string_view>

#include "console/keys.h"
#include "tests/harness/system.h"

bool AnswerStatusQueries(StatusAnswerer* answerer, int fd, const char* bytes, size_t length) {
  constexpr std::string_view query = console::kStatusQuery;
  for (size_t i = 0; i < length; ++i) {
    // The query's first byte comes nowhere else in it, so a mismatch can only be
    // the start of a new one.
    if (bytes[i] == query[answerer->matched]) {
      ++answerer->matched;
    } else {
      answerer->matched = bytes[i] == query[0] ? 1 : 0;
    }
    if (answerer->matched == query.size()) {
      answerer->matched = 0;
      if (!WriteAllBytes(fd, kStatusReady, sizeof kStatusReady - 1)) return false;
    }
  }
  return true;
}

int CountFrames(std::string_view output, size_t from) {
  constexpr std::string_view query = console::kStatusQuery;
  int frames = 0;
  for (size_t at = output.find(query, from); at != std::string_view::npos;
       at = output.find(query, at + 1)) {
    if (at < query.size() || output.substr(at - query.size(), query.size()) != query) ++frames;
  }
  return frames;
}
