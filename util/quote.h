// Text from outside the program (a path, an environment value, an argument) shown in
// a message: whatever bytes it holds reach the terminal as visible characters,
// never as a line break or a control sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace util {

// |text| between single quotes, with every byte a terminal would act on written as
// an escape: \n, \r, \t, \e and \xHH for the other C0 controls and DEL, \xHH for
// any byte of 0x80 and above that is not part of a character Utf8Character takes
// (so a C1 control, 8-bit or in UTF-8, as its bytes); a quote and a backslash as \'
// and \\. Every other character is kept as it is.
inline std::string QuotedText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (size_t i = 0; i < text.size();) {
    uint8_t byte = static_cast<uint8_t>(text[i]);
    uint32_t code = 0;
    int length =
        Utf8Character(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i, &code);
    if (length > 0) {
      quoted.append(text.substr(i, static_cast<size_t>(length)));
      i += static_cast<size_t>(length);
      continue;
    }
    switch (byte) {
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case 0x1B: quoted += "\\e"; break;
      case '\'': quoted += "\\'"; break;
      case '\\': quoted += "\\\\"; break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          quoted += "\\x";
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 15];
        } else {
          quoted += static_cast<char>(byte);
        }
    }
    ++i;
  }
  return quoted + "'";
}

// |text| as it is when QuotedText would change nothing inside the quotes and it
// holds no blank; else QuotedText(|text|). For a path in running text.
inline std::string ShownText(std::string_view text) {
  std::string quoted = QuotedText(text);
  if (quoted.size() == text.size() + 2 && text.find(' ') == std::string_view::npos &&
      !text.empty()) {
    return std::string(text);
  }
  return quoted;
}

}  // namespace util
