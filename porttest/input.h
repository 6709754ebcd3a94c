// What the port test program reads from outside: its command-line words and the
// number typed for a write. Pure procedures, no console and no port.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace porttest {

// The settings the command line chooses, fixed for the whole run.
struct TestSettings {
  uint8_t portNumber = 1;  // 1 to 3
  bool inverted = false;   // A and M read the status register complemented
};

// Fills the settings from the command-line words. Each argument is split further at
// bytes 0x20 and below, so one argument may hold several words. Words "1", "2" and
// "3" choose the port (the last one wins), "i" turns inversion on; every other word,
// compared whole and case-sensitively, changes nothing.
TestSettings ParseCommandLine(std::span<const std::string_view> args);

// Runtime error codes of the number input.
constexpr int kNotANumber = 106;
constexpr int kOutOfRange = 201;

// The outcome of one typed line in the number input.
struct TypedNumber {
  bool blank = true;  // nothing but blanks and tabs: read the next line, no new prompt
  int error = 0;      // 0, kNotANumber or kOutOfRange
  uint8_t value = 0;  // the byte to write, when neither blank nor error
};

// Reads a byte value from one typed line: blanks and tabs are skipped, then the word
// up to the next blank or control character must be an integer: an optional sign,
// then decimal digits in the signed 32-bit range, or "$" and one to eight hex digits
// taken as a signed 32-bit pattern. The rest of the line is ignored. A word that is
// no such integer gives kNotANumber; one outside 0 to 255, kOutOfRange.
TypedNumber ParseTypedNumber(std::string_view line);

}  // namespace porttest
