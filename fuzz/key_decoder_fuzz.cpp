// Fuzz target for the key decoder: any bytes a terminal (or a user pasting into
// it) may send. Checks what the programs rely on: a 0 is always followed by a
// scan code of a key the PC has, what is held stays short, a flush empties it, and
// bytes with no ESC and no C1 control (0x80 to 0x9F) among them come out as they
// went in.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// The PC's scan codes of the keys a terminal can send: Ctrl-@ (3), Shift-Tab (15),
// the function and cursor keys, and Alt with a letter (the three rows of letters,
// 16-25, 30-38, 44-50) or with a digit, '-' or '=' (120-131).
bool KnownScanCode(uint8_t scan) {
  return scan == 3 || scan == 15 || (scan >= console::kScanF1 && scan <= console::kScanF1 + 9) ||
         (scan >= console::kScanHome && scan <= console::kScanDelete) ||
         scan == console::kScanF11 || scan == console::kScanF12 || (scan >= 16 && scan <= 25) ||
         (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) || (scan >= 120 && scan <= 131);
}

void CheckKeys(std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    Check(i + 1 < keys.size());
    Check(KnownScanCode(static_cast<uint8_t>(keys[i + 1])));
    ++i;
  }
}

}  // namespace

// The first byte says how often the input pauses (the console flushes the decoder
// when no byte follows an ESC in time): after every |stride| bytes, 0 for never.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned stride = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  console::KeyDecoder decoder;
  std::string keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    console::DecodeKeyByte(&decoder, static_cast<uint8_t>(bytes[i]), &keys);
    Check(decoder.partial.size() <= 32);
    if (stride != 0 && (i + 1) % stride == 0) {
      console::FlushKeyDecoder(&decoder, &keys);
      Check(!console::KeyDecoderPending(decoder));
    }
  }
  console::FlushKeyDecoder(&decoder, &keys);
  Check(!console::KeyDecoderPending(decoder));
  CheckKeys(keys);

  bool c1 = false;
  for (char ch : bytes)
    c1 = c1 || (static_cast<uint8_t>(ch) >= 0x80 && static_cast<uint8_t>(ch) < 0xA0);
  if (bytes.find('\x1b') == std::string_view::npos && !c1) {
    std::string plain;
    for (char ch : bytes) {
      if (ch == 0) {
        plain += std::string(1, '\0') + '\x03';
      } else {
        plain.push_back(ch == 127 ? 8 : ch);
      }
    }
    Check(keys == plain);
  }
  return 0;
}
