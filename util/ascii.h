// ASCII case, the same in every locale: command keys, file names and panel letters
// are told apart by their bytes, never by the user's language settings.
#pragma once

#include <cstdint>

namespace util {

// |ch| with a to z upper-cased; every other byte as it is.
constexpr uint8_t AsciiUpper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// |ch| with A to Z lower-cased; every other byte as it is.
constexpr uint8_t AsciiLower(uint8_t ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<uint8_t>(ch - 'A' + 'a') : ch;
}

}  // namespace util
