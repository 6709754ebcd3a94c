// The key bytes the programs read, and the decoder that makes them from the bytes
// a terminal sends for keystrokes: plain characters as they are, cursor and
// function keys as 0 and their PC scan code; what the terminal sends of its own
// (the answer to the status query, and any other report or string) is counted,
// never a key. Pure: bytes in, key bytes out; the caller owns the clock.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Keys as the programs read them: one byte per read. A key without a character
// of its own reads as kKeyExtended and then its PC scan code.
constexpr uint8_t kKeyExtended = 0;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77;
constexpr uint8_t kScanHome = 71, kScanEnd = 79, kScanPageUp = 73, kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82, kScanDelete = 83;
constexpr uint8_t kScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr uint8_t kScanF11 = 133, kScanF12 = 134;
// Keys the programs do not name: keypad 5, Shift-Tab and Ctrl-@.
constexpr uint8_t kScanCenter = 76, kScanBackTab = 15, kScanCtrlAt = 3;
// Alt with a letter: the PC's three rows of letters, each numbered on from its
// first key (Alt-Q to Alt-P are 16 to 25, Alt-A to Alt-L 30 to 38, Alt-Z to Alt-M
// 44 to 50); Alt with 1 to 9 is 120 to 128, then Alt-0, Alt-minus and Alt-equals.
constexpr uint8_t kScanAltQ = 16, kScanAltA = 30, kScanAltZ = 44;
constexpr uint8_t kScanAlt1 = 120, kScanAlt0 = 129, kScanAltMinus = 130, kScanAltEquals = 131;

struct KeyDecoder {
  std::string partial;        // an escape sequence begun and not yet ended
  bool overlong = false;      // |partial| grew past any key's length: dropped at its end
  bool inString = false;      // inside a terminal string (DCS, OSC, ...): dropped to its end
  bool stringEscape = false;  // inside a string, an ESC that may begin its terminator
  int skipContinuation = 0;   // UTF-8 continuation bytes of a dropped character to come
  int utf8Continuation = 0;   // UTF-8 continuation bytes to come of the character begun
  // Set by the caller: a status query has gone out whose answer has not come, so a
  // sequence that reads both as a key and as a report (CSI 1 ; 2 R is Shift-F3 and
  // the cursor at row 1, column 2) is the terminal's report.
  bool answerAwaited = false;
  int statusAnswers = 0;  // answers to kStatusQuery decoded; the caller takes and zeroes it
  int otherReplies = 0;   // reports and strings of the terminal's own; taken the same way
};

// Asks the terminal whether it is ready (device status); it answers ESC [ 0 n
// (ESC [ 3 n: not ready) once it has taken in everything written before.
constexpr char kStatusQuery[] = "\x1b[5n";

// Feeds one byte from the terminal and appends the key bytes it completes to
// |keys|. A sequence the decoder does not know, or one broken off, is dropped
// whole, never read as Escape. ESC and a letter or digit (Alt held) reads as
// kKeyExtended and the key's scan code; Backspace (8 or 127) reads as 8. What only
// a terminal sends is no key, the keys around it kept in order: an answer to
// kStatusQuery adds to statusAnswers; a report no key sends (a cursor report, a
// private-marked sequence, a final no key ends with) and a terminal string (DCS,
// SOS, OSC, PM, APC) add to otherReplies. A C1 control byte that no UTF-8
// character continues is the terminal's: 0x9B begins a sequence as ESC [ does,
// 0x90, 0x98, 0x9D, 0x9E and 0x9F a string, and the others are dropped.
void DecodeKeyByte(KeyDecoder* decoder, uint8_t byte, std::string* keys);

// True while the bytes fed so far may still begin a longer sequence: the caller
// waits briefly for more, then calls FlushKeyDecoder.
bool KeyDecoderPending(const KeyDecoder& decoder);

// No more bytes came: a lone ESC is the Escape key, ESC O, ESC P and ESC X are Alt
// with that letter (Shift held), and any other sequence or string held is dropped.
void FlushKeyDecoder(KeyDecoder* decoder, std::string* keys);

}  // namespace console
