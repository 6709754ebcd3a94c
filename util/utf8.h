// UTF-8 in typed text: where a character of several bytes begins and ends, so that
// it is shown, removed and cut whole. Bytes that make no such character stay
// single bytes, as everywhere else in the programs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace util {

// True for a byte that continues a UTF-8 character (10xxxxxx).
constexpr bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the UTF-8 character that |lead| begins, 2 to 4; 0 for a byte that
// begins no character of several bytes.
constexpr int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;
}

// The length of the well-formed UTF-8 character of several bytes that |bytes|
// (|length| of them) begins with, its code point in |code|; 0 when there is none
// (overlong forms and surrogates are none, and neither are the C1 controls
// U+0080 to U+009F: a terminal acts on them, U+009B as a CSI, so they stay single
// bytes and show as glyphs, as the C0 controls do).
inline int Utf8Character(const uint8_t* bytes, size_t length, uint32_t* code) {
  int size = length > 0 ? Utf8Length(bytes[0]) : 0;
  if (size == 0 || static_cast<size_t>(size) > length) return 0;
  uint32_t value = bytes[0] & (0x7F >> size);
  for (int i = 1; i < size; ++i) {
    if (!IsUtf8Continuation(bytes[i])) return 0;
    value = value << 6 | (bytes[i] & 0x3F);
  }
  constexpr uint32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
  if (value < kLeast[size] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) return 0;
  *code = value;
  return size;
}

}  // namespace util
