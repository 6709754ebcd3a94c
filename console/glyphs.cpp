// The PC's character set as Unicode, and the columns of rows that hold typed UTF-8,
// measured as the terminal measures them: by the locale's wcwidth.

#include "console/glyphs.h"

#include <cwchar>

#include "console/capabilities.h"
#include "console/console.h"
#include "util/utf8.h"

namespace console {

namespace {

// The glyphs of the PC's character set, by byte.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, ' ',    '!',    '"',    '#',
    '$',    '%',    '&',    '\'',   '(',    ')',    '*',    '+',    ',',    '-',    '.',    '/',
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    ':',    ';',
    '<',    '=',    '>',    '?',    '@',    'A',    'B',    'C',    'D',    'E',    'F',    'G',
    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',    'P',    'Q',    'R',    'S',
    'T',    'U',    'V',    'W',    'X',    'Y',    'Z',    '[',    '\\',   ']',    '^',    '_',
    '`',    'a',    'b',    'c',    'd',    'e',    'f',    'g',    'h',    'i',    'j',    'k',
    'l',    'm',    'n',    'o',    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',
    'x',    'y',    'z',    '{',    '|',    '}',    '~',    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t Glyph(bool utf8, uint8_t byte) {
  if (utf8) return kCp437[byte];
  if (byte == 0) return ' ';
  return (byte >= 0x20 && byte < 0x7F) ? byte : '?';
}

// The columns the terminal gives |code|, a character of several bytes, in the
// locale's reading: wcwidth's.
int Columns(uint32_t code) { return wcwidth(static_cast<wchar_t>(code)); }

// How the row's bytes from |at| (of |length|) are shown: as the typed character
// of several bytes they begin (its bytes in |size|) where the terminal places it,
// else the byte alone as its glyph in one column; returns the columns. A
// character of no column stands on the one before it, so it is placed only after
// something written in the same row: first in it, it would join whatever the
// terminal shows there.
int ShownAt(bool utf8, const uint8_t* cells, size_t length, size_t at, int* size) {
  uint32_t code = 0;
  *size = utf8 ? util::Utf8Character(cells + at, length - at, &code) : 0;
  if (*size > 0) {
    int columns = Columns(code);
    if (columns > 0 || (columns == 0 && at > 0)) return columns;
  }
  *size = 1;
  return 1;
}

}  // namespace

int CharacterColumns(uint32_t code) { return LocaleWritesUtf8() ? Columns(code) : -1; }

void AppendGlyph(bool utf8, uint8_t byte, std::string* out) {
  uint32_t code = Glyph(utf8, byte);
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

int AppendText(bool utf8, const uint8_t* cells, size_t length, int limit, std::string* out) {
  int shown = 0;
  for (size_t at = 0; at < length;) {
    int size = 0;
    int columns = ShownAt(utf8, cells, length, at, &size);
    // A character of two columns with one left would wrap onto the next row.
    if (shown + columns > limit) break;
    if (size > 1) {
      out->append(reinterpret_cast<const char*>(cells + at), static_cast<size_t>(size));
    } else {
      AppendGlyph(utf8, cells[at], out);
    }
    at += static_cast<size_t>(size);
    shown += columns;
  }
  return shown;
}

int ShownColumn(bool utf8, const uint8_t* cells, size_t length, int col) {
  int shown = 0;
  for (size_t at = 0; at < static_cast<size_t>(col) && at < length;) {
    int size = 0;
    shown += ShownAt(utf8, cells, length, at, &size);
    at += static_cast<size_t>(size);
  }
  return shown;
}

bool HasSeveralByteText(bool utf8, const uint8_t* cells, int cols) {
  if (!utf8) return false;
  uint32_t code;
  for (int col = 0; col < cols; ++col) {
    if (cells[col] >= 0xC2 &&
        util::Utf8Character(cells + col, static_cast<size_t>(cols - col), &code) > 1) {
      return true;
    }
  }
  return false;
}

}  // namespace console
