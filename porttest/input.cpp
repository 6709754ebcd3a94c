// The command-line words and the typed number of the port test program.

#include "porttest/input.h"

#include "portio/portio.h"

namespace porttest {

namespace {

// Blanks and all control characters separate command-line words.
bool IsWordSeparator(uint8_t ch) { return ch <= 0x20; }

// A typed number ends at a blank or any control character.
bool EndsTypedWord(uint8_t ch) { return ch <= 0x20 || ch == 0x7F; }

int HexDigit(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

void ApplyWord(std::string_view word, TestSettings* settings) {
  if (portio::ParsePortDigit(word, &settings->portNumber)) return;
  if (word == "i") {
    settings->inverted = true;
  }
}

// The integer |word| stands for, or false when it is none: an optional sign, then
// decimal digits within the signed 32-bit range, or "$" and at most eight hex digits
// read as a signed 32-bit pattern.
bool ParseInteger(std::string_view word, int64_t* value) {
  size_t at = 0;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    negative = word[at] == '-';
    ++at;
  }
  int64_t magnitude = 0;
  if (at < word.size() && word[at] == '$') {
    ++at;
    size_t digits = word.size() - at;
    if (digits == 0 || digits > 8) return false;
    uint32_t pattern = 0;
    for (; at < word.size(); ++at) {
      int digit = HexDigit(static_cast<uint8_t>(word[at]));
      if (digit < 0) return false;
      pattern = pattern << 4 | static_cast<uint32_t>(digit);
    }
    magnitude = static_cast<int32_t>(pattern);
  } else {
    if (at == word.size()) return false;
    for (; at < word.size(); ++at) {
      uint8_t ch = static_cast<uint8_t>(word[at]);
      if (ch < '0' || ch > '9') return false;
      magnitude = magnitude * 10 + (ch - '0');
      // Checked digit by digit, so any number of digits cannot overflow; the
      // negative side reaches one further.
      if (magnitude > int64_t{INT32_MAX} + (negative ? 1 : 0)) return false;
    }
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

TestSettings ParseCommandLine(std::span<const std::string_view> args) {
  TestSettings settings;
  for (std::string_view arg : args) {
    size_t at = 0;
    while (at < arg.size()) {
      while (at < arg.size() && IsWordSeparator(static_cast<uint8_t>(arg[at]))) ++at;
      size_t start = at;
      while (at < arg.size() && !IsWordSeparator(static_cast<uint8_t>(arg[at]))) ++at;
      if (at > start) ApplyWord(arg.substr(start, at - start), &settings);
    }
  }
  return settings;
}

TypedNumber ParseTypedNumber(std::string_view line) {
  TypedNumber result;
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at == line.size()) return result;
  result.blank = false;
  size_t start = at;
  while (at < line.size() && !EndsTypedWord(static_cast<uint8_t>(line[at]))) ++at;
  int64_t value = 0;
  if (!ParseInteger(line.substr(start, at - start), &value)) {
    result.error = kNotANumber;
  } else if (value < 0 || value > 255) {
    result.error = kOutOfRange;
  } else {
    result.value = static_cast<uint8_t>(value);
  }
  return result;
}

}  // namespace porttest
