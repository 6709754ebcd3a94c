// Fuzz target for what the port test program reads from outside: the command-line
// words and the typed number. Each result is checked against a second, plainer
// reading of the same bytes, so a wrong answer fails as surely as a crash.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "porttest/input.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// The command line read the plain way: every separator made a blank, words split
// at blanks, the last port word and any "i" taken.
void CheckCommandLine(std::string_view bytes) {
  std::vector<std::string_view> args;
  std::string joined;
  size_t start = 0;
  for (size_t at = 0; at <= bytes.size(); ++at) {
    if (at == bytes.size() || bytes[at] == '\0') {
      args.push_back(bytes.substr(start, at - start));
      joined += std::string(bytes.substr(start, at - start)) + " ";
      start = at + 1;
    }
  }
  for (char& ch : joined) {
    if (static_cast<uint8_t>(ch) <= 0x20) ch = ' ';
  }
  int port = 1;
  bool inverted = false;
  size_t from = 0;
  while (from < joined.size()) {
    size_t blank = joined.find(' ', from);
    std::string word = joined.substr(from, blank - from);
    if (word == "1" || word == "2" || word == "3") port = word[0] - '0';
    if (word == "i") inverted = true;
    from = blank + 1;
  }
  porttest::TestSettings settings = porttest::ParseCommandLine(args);
  Check(settings.portNumber == port && settings.inverted == inverted);
}

// The typed number read the plain way, through std::from_chars.
void CheckTypedNumber(std::string_view line) {
  porttest::TypedNumber number = porttest::ParseTypedNumber(line);
  size_t first = line.find_first_not_of(" \t");
  Check(number.blank == (first == std::string_view::npos));
  if (number.blank) return;
  size_t end = first;
  while (end < line.size() && static_cast<uint8_t>(line[end]) > 0x20 &&
         static_cast<uint8_t>(line[end]) != 0x7F) {
    ++end;
  }
  std::string_view word = line.substr(first, end - first);
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  bool valid = false;
  int64_t value = 0;
  // from_chars takes no sign of its own here: an unsigned target refuses one.
  if (!word.empty() && word[0] == '$') {
    word.remove_prefix(1);
    uint32_t pattern = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), pattern, 16);
    valid =
        !word.empty() && word.size() <= 8 && ec == std::errc() && ptr == word.data() + word.size();
    value = static_cast<int32_t>(pattern);
  } else {
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude, 10);
    valid = !word.empty() && ec == std::errc() && ptr == word.data() + word.size() &&
            magnitude <= (negative ? 2147483648u : 2147483647u);
    value = static_cast<int64_t>(magnitude);
  }
  if (negative) value = -value;
  if (!valid) {
    Check(number.error == porttest::kNotANumber);
  } else if (value < 0 || value > 255) {
    Check(number.error == porttest::kOutOfRange);
  } else {
    Check(number.error == 0 && number.value == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckCommandLine(bytes);
  CheckTypedNumber(bytes);
  return 0;
}
