// Key decoding: the escape sequences of xterm (both cursor-key modes), the Linux
// console, rxvt, screen and tmux, with or without modifiers, mapped to PC scan codes.

#include "console/keys.h"

#include <algorithm>

#include "util/utf8.h"

namespace console {

namespace {

constexpr uint8_t kEsc = 27;
// A sequence longer than this is no key; it is dropped.
constexpr size_t kLongestSequence = 24;

void AddScan(uint8_t scan, std::string* keys) {
  keys->push_back('\0');
  keys->push_back(static_cast<char>(scan));
}

void AddPlain(uint8_t byte, std::string* keys) {
  if (byte == 0) {
    // Ctrl-@ (Ctrl-Space) sends NUL; the PC reads it as a two-byte key, scan code
    // 3, so a 0 is always followed by its scan code.
    AddScan(kScanCtrlAt, keys);
    return;
  }
  keys->push_back(static_cast<char>(byte == 127 ? 8 : byte));
}

// The numbers of a sequence's parameter part ("1;5" gives 1 and 5); a missing
// number reads as 0.
int Parameter(const std::string& params, int index) {
  int value = 0;
  int at = 0;
  for (char ch : params) {
    if (ch == ';' || ch == ':') {
      if (at == index) return value;
      ++at;
      value = 0;
    } else if (ch >= '0' && ch <= '9' && value < 100000) {
      value = value * 10 + (ch - '0');
    }
  }
  return at == index ? value : 0;
}

int ParameterCount(const std::string& params) {
  if (params.empty()) return 0;
  int count = 1;
  for (char ch : params) count += (ch == ';' || ch == ':');
  return count;
}

// The scan code of a "CSI number ~" key (rxvt ends them with $, ^ or @ when
// Shift or Ctrl is held); 0 for numbers that name no key.
uint8_t TildeKey(int number) {
  switch (number) {
    case 1:
    case 7: return kScanHome;  // 7: rxvt
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4:
    case 8: return kScanEnd;  // 8: rxvt
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kScanF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kScanF1 + 5 + (number - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
  }
  return 0;
}

// Whether |params| begin with a private marker (< = > ?), which no key sends and
// reports do.
bool PrivateMarked(const std::string& params) {
  return !params.empty() && params[0] >= '<' && params[0] <= '?';
}

// The modifier of a key sequence: Shift, Alt, Ctrl and Meta in any mix, 2 to 16.
bool IsModifier(int value) { return value >= 2 && value <= 16; }

// Ends a complete sequence: ESC, |introducer| ('[' or 'O'), |params|, |final|.
// Modifiers (Shift, Ctrl, Alt) are not told apart: Ctrl-Up reads as Up. A report
// of the terminal's, which no key sends, counts in otherReplies.
void EndSequence(KeyDecoder* decoder, char introducer, const std::string& params, uint8_t final,
                 std::string* keys) {
  const bool csi = introducer == '[';
  if (csi && PrivateMarked(params)) {
    ++decoder->otherReplies;
    return;
  }
  switch (final) {
    case 'A':
    case 'a': AddScan(kScanUp, keys); return;  // a-d: rxvt Shift and Ctrl
    case 'B':
    case 'b': AddScan(kScanDown, keys); return;
    case 'C': AddScan(kScanRight, keys); return;
    case 'c':
      // A device attributes report ends in c as well, with numbers before it.
      if (csi && !params.empty()) break;
      AddScan(kScanRight, keys);
      return;
    case 'D':
    case 'd': AddScan(kScanLeft, keys); return;
    case 'H': AddScan(kScanHome, keys); return;
    case 'F': AddScan(kScanEnd, keys); return;
    case 'E':
    case 'G': AddScan(kScanCenter, keys); return;  // keypad 5
    case 'R':
      // F3 is CSI R or CSI 1 ; modifier R; a cursor report is CSI row ; column R,
      // which on row 1 reads the same: then the answer awaited decides.
      if (csi && !params.empty() &&
          (ParameterCount(params) != 2 || Parameter(params, 0) != 1 ||
           !IsModifier(Parameter(params, 1)) || decoder->answerAwaited)) {
        break;
      }
      AddScan(kScanF1 + 2, keys);
      return;
    case 'P':
    case 'Q':
    case 'S': AddScan(kScanF1 + (final - 'P'), keys); return;
    case 'Z': AddScan(kScanBackTab, keys); return;
    case '~':
    case '$':
    case '^':
    case '@': {
      int number = Parameter(params, 0);
      // xterm's modifyOtherKeys form: CSI 27 ; modifier ; code ~
      if (number == 27 && ParameterCount(params) == 3) {
        int code = Parameter(params, 2);
        if (code < 256) AddPlain(static_cast<uint8_t>(code), keys);
        return;
      }
      uint8_t scan = TildeKey(number);
      if (scan != 0) AddScan(scan, keys);
      return;
    }
    case 'u': {  // CSI code u: the key's character code, sent by some terminals
      int code = Parameter(params, 0);
      if (csi && code > 0 && code < 256) AddPlain(static_cast<uint8_t>(code), keys);
      return;
    }
    case 'n':
      if (!csi) break;
      // No key sends CSI 0 n or CSI 3 n; only a terminal answering the status query.
      if (params == "0" || params == "3") {
        ++decoder->statusAnswers;
      } else {
        ++decoder->otherReplies;
      }
      return;
    case 'I':
    case 'O':
      // Focus reports: the terminal's, but no answer to anything asked.
      if (csi && params.empty()) return;
      break;
  }
  if (csi) {
    // Any other final: a report (cursor, attributes, modes, window), never a key.
    ++decoder->otherReplies;
    return;
  }
  // The keypad in application mode sends its characters as ESC O x.
  if (final == 'M') {
    keys->push_back(13);
  } else if (final >= 'p' && final <= 'y') {
    keys->push_back(static_cast<char>('0' + (final - 'p')));
  } else if (final >= 'j' && final <= 'o') {
    keys->push_back("*+,-./"[final - 'j']);
  } else if (final == 'X') {
    keys->push_back('=');
  }
  // Any other ESC O sequence is an unknown key: no key.
}

// The PC scan code of the key that sends |byte| with Alt held (ESC and the byte);
// 0 for a byte no such key sends.
uint8_t AltKey(uint8_t byte) {
  static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t kFirstScan[] = {kScanAltQ, kScanAltA, kScanAltZ};
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte - 'A' + 'a');  // Shift held
  for (int row = 0; row < 3; ++row) {
    for (const char* at = kRows[row]; *at != 0; ++at) {
      if (*at == byte) return static_cast<uint8_t>(kFirstScan[row] + (at - kRows[row]));
    }
  }
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(kScanAlt1 + (byte - '1'));
  if (byte == '0') return kScanAlt0;
  if (byte == '-') return kScanAltMinus;
  if (byte == '=') return kScanAltEquals;
  return 0;
}

// Ends the sequence held without a key: a byte that cannot belong to it broke it
// off. ESC and other control characters are keys of their own and begin anew; a
// high byte is dropped with the rest of its UTF-8 character.
void BreakSequence(KeyDecoder* decoder, uint8_t byte, std::string* keys) {
  decoder->partial.clear();
  decoder->overlong = false;
  if (byte < 0x80) {
    DecodeKeyByte(decoder, byte, keys);
    return;
  }
  decoder->skipContinuation = std::max(util::Utf8Length(byte) - 1, 0);
}

// Whether |byte| continues the UTF-8 character the bytes before it began; keeps
// count of the continuation bytes still to come.
bool ContinuesCharacter(KeyDecoder* decoder, uint8_t byte) {
  if (decoder->utf8Continuation > 0 && util::IsUtf8Continuation(byte)) {
    --decoder->utf8Continuation;
    return true;
  }
  decoder->utf8Continuation = std::max(util::Utf8Length(byte) - 1, 0);
  return false;
}

// A terminal string begins: a report of the terminal's, dropped to its end.
void BeginString(KeyDecoder* decoder) {
  decoder->inString = true;
  decoder->utf8Continuation = 0;
  ++decoder->otherReplies;
}

// A byte inside a terminal string, which ends at BEL, at ESC \ or at ST (0x9C).
void InString(KeyDecoder* decoder, uint8_t byte, std::string* keys) {
  if (decoder->stringEscape) {
    decoder->stringEscape = false;
    decoder->inString = false;
    if (byte == '\\') return;
    // Any other ESC ends the string as well and begins a sequence of its own.
    decoder->partial.push_back(static_cast<char>(kEsc));
    DecodeKeyByte(decoder, byte, keys);
    return;
  }
  // A character of a title may hold the byte 0x9C; it ends nothing there.
  if (ContinuesCharacter(decoder, byte)) return;
  if (byte == 7 || byte == 0x9C) {
    decoder->inString = false;
    decoder->utf8Continuation = 0;
  } else if (byte == kEsc) {
    decoder->stringEscape = true;
  }
}

// A byte outside any sequence: a key, or ESC or a C1 control beginning one. A C1
// byte no UTF-8 character continues comes from the terminal (no keyboard types
// one); 0x9B continuing a typed character, as in U+011B, is that character's.
void DecodePlain(KeyDecoder* decoder, uint8_t byte, std::string* keys) {
  bool continues = ContinuesCharacter(decoder, byte);
  if (byte == kEsc) {
    decoder->partial.push_back(static_cast<char>(kEsc));
    return;
  }
  if (continues || byte < 0x80 || byte >= 0xA0) {
    AddPlain(byte, keys);
    return;
  }
  switch (byte) {
    case 0x9B: decoder->partial = "\x1b["; return;  // CSI
    case 0x90:                                      // DCS
    case 0x98:                                      // SOS
    case 0x9D:                                      // OSC
    case 0x9E:                                      // PM
    case 0x9F: BeginString(decoder); return;        // APC
  }
  // Any other C1 control: no key.
}

// Whether |byte| ends the sequence held as rxvt's Shift-PgUp and the like do
// (CSI number $), rather than standing inside a report (CSI ? 1 ; 2 $ y).
bool EndsRxvtKey(const std::string& partial, uint8_t byte) {
  return byte == '$' && partial.find_first_not_of("0123456789", 2) == std::string::npos;
}

}  // namespace

bool KeyDecoderPending(const KeyDecoder& decoder) {
  return !decoder.partial.empty() || decoder.inString;
}

void FlushKeyDecoder(KeyDecoder* decoder, std::string* keys) {
  std::string held;
  held.swap(decoder->partial);
  decoder->inString = false;
  decoder->stringEscape = false;
  if (decoder->overlong) {
    decoder->overlong = false;
    return;
  }
  if (held == "\x1b") {
    AddPlain(kEsc, keys);
  } else if (held == "\x1bO" || held == "\x1bP" || held == "\x1bX") {
    AddScan(AltKey(static_cast<uint8_t>(held[1])), keys);
  }
}

void DecodeKeyByte(KeyDecoder* decoder, uint8_t byte, std::string* keys) {
  if (decoder->skipContinuation > 0) {
    --decoder->skipContinuation;
    if (byte >= 0x80 && byte < 0xC0) return;
    decoder->skipContinuation = 0;
  }
  if (decoder->inString) {
    InString(decoder, byte, keys);
    return;
  }
  std::string& partial = decoder->partial;
  if (partial.empty()) {
    DecodePlain(decoder, byte, keys);
    return;
  }
  decoder->utf8Continuation = 0;
  if (partial.size() == 1) {
    // ESC O, ESC P and ESC X alone are Alt with the letter; more after them make a
    // sequence (ESC O) or a string (ESC P, ESC X) of the terminal's.
    if (byte == '[' || byte == 'O' || byte == 'P' || byte == 'X') {
      partial.push_back(static_cast<char>(byte));
      return;
    }
    partial.clear();
    if (byte == kEsc) {
      // Escape typed twice: the first is the key, the second may begin a sequence.
      AddPlain(kEsc, keys);
      partial.push_back(static_cast<char>(kEsc));
    } else if (byte == ']' || byte == '^' || byte == '_') {
      BeginString(decoder);
    } else if (uint8_t scan = AltKey(byte); scan != 0) {
      AddScan(scan, keys);
    } else if (byte >= 0x80) {
      BreakSequence(decoder, byte, keys);
    }
    // Alt with any other key has no PC key code: dropped.
    return;
  }
  const char introducer = partial[1];
  if (introducer == 'P' || introducer == 'X') {
    partial.clear();
    BeginString(decoder);
    InString(decoder, byte, keys);
    return;
  }
  // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
  if (introducer == '[' && partial.size() == 2 && byte == '[') {
    partial.push_back(static_cast<char>(byte));
    return;
  }
  if (byte < 0x20 || byte >= 0x7F) {
    BreakSequence(decoder, byte, keys);
    return;
  }
  if (partial.size() == 3 && partial[2] == '[' && introducer == '[') {
    partial.clear();
    if (byte >= 'A' && byte <= 'E') AddScan(kScanF1 + (byte - 'A'), keys);
    return;
  }
  bool parameter = byte >= 0x20 && byte <= 0x3F && !EndsRxvtKey(partial, byte);
  if (parameter) {
    if (partial.size() < kLongestSequence) {
      partial.push_back(static_cast<char>(byte));
    } else {
      decoder->overlong = true;
    }
    return;
  }
  std::string params = partial.substr(2);
  partial.clear();
  if (decoder->overlong) {
    decoder->overlong = false;
    return;
  }
  EndSequence(decoder, introducer, params, byte, keys);
}

}  // namespace console
