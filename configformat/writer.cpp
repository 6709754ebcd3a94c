// Writing the configuration file, and the rules for its name and path.

#include "configformat/configformat.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace configformat {

std::string AddressLabel(portio::SwitchAddress address) {
  std::string label = std::to_string(address);
  if (label.size() < 2) label += ' ';
  return label;
}

bool WriteSwitchEntry(std::string* out, const ControlMap& map, uint8_t address,
                      portio::SenseLine line) {
  JoyControl control;
  if (!FindCell(map, portio::SwitchId{address, line}, &control)) return false;
  *out += ' ';
  *out += static_cast<char>('0' + control.joystick);
  *out += ' ';
  *out += ControlLetter(control.kind);
  return true;
}

std::string FormatConfiguration(const ControlMap& map) {
  std::string out;
  out.reserve(kConfigFileBytes);
  for (uint8_t address = 0; address < portio::kSwitchAddresses; ++address) {
    out += AddressLabel(address);
    if (!WriteSwitchEntry(&out, map, address, portio::kPaperEndLine)) out += " 1 *";
    if (!WriteSwitchEntry(&out, map, address, portio::kBusyLine)) out += " 2 *";
    if (address < portio::kSwitchAddresses - 1) out += "\r\n";
  }
  return out;
}

namespace {

// Whether |code|, a character of several bytes, shows as something a person can
// see: not an invisible one (the soft hyphen, zero-width and direction marks, the
// line and paragraph separators, the byte-order mark) nor a noncharacter.
bool Visible(uint32_t code) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x206F}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
  };
  for (const Range& range : kInvisible) {
    if (code >= range.first && code <= range.last) return false;
  }
  return (code & 0xFFFE) != 0xFFFE;
}

// The bytes of the character at |at| in |line| (1 for ASCII; 0 for a byte that
// makes no well-formed UTF-8 character, or the start of one the line cuts short),
// its code point in |code|, and in |shown| whether the screen shows it as typed:
// printable ASCII, or a visible character of several bytes.
size_t CharacterAt(std::string_view line, size_t at, uint32_t* code, bool* shown) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data()) + at;
  *code = bytes[0];
  if (bytes[0] < 0x80) {
    *shown = bytes[0] >= 0x20 && bytes[0] != 0x7F;
    return 1;
  }
  int size = util::Utf8Character(bytes, line.size() - at, code);
  *shown = size > 0 && Visible(*code);
  return static_cast<size_t>(size);
}

// Whether a character of no columns begins at |at| in |line|: one that would
// stand on the character before it.
bool JoinsTheOneBefore(std::string_view line, size_t at, CharacterColumns columns) {
  if (at >= line.size()) return false;
  uint32_t code = 0;
  bool shown = false;
  size_t size = CharacterAt(line, at, &code, &shown);
  return size > 1 && columns(code) == 0;
}

// Where the character that ends |line|'s first |end| bytes begins.
size_t LastCharacterStart(std::string_view line, size_t end) {
  do {
    --end;
  } while (end > 0 && util::IsUtf8Continuation(static_cast<uint8_t>(line[end])));
  return end;
}

}  // namespace

bool ConfigNameFromLine(std::string_view line, std::string* name, CharacterColumns columns) {
  // A name holds only what the screen showed and the user can type again: a byte
  // that makes no character shows as a glyph no key types, and a control
  // character (Tab included) or an invisible one makes a name that is unsafe to
  // pass around or cannot be seen.
  size_t end = 0;
  while (end < kMaxConfigName && end < line.size()) {
    bool shown = false;
    uint32_t code = 0;
    size_t size = CharacterAt(line, end, &code, &shown);
    if (size == 0) return false;
    if (end + size > kMaxConfigName) break;  // a character the cut would split
    if (!shown) return false;
    if (columns != nullptr) {
      // The console shows its bytes as glyphs; or, first in the name, it has no
      // character of the name to stand on.
      int width = size > 1 ? columns(code) : 1;
      if (width < 0 || (width == 0 && end == 0)) return false;
    }
    end += size;
  }
  // An accent past the cut would leave the character it stands on changed: that
  // character goes too, with the accents before it.
  if (columns != nullptr) {
    bool cutOff = JoinsTheOneBefore(line, end, columns);
    while (cutOff && end > 0) {
      size_t start = LastCharacterStart(line, end);
      cutOff = JoinsTheOneBefore(line, start, columns);
      end = start;
    }
  }
  std::string_view candidate = line.substr(0, end);
  // A '/' would place the file outside the configuration directory.
  if (candidate.empty() || candidate.find_first_of("./") != std::string_view::npos) {
    return false;
  }
  name->clear();
  for (char ch : candidate) name->push_back(static_cast<char>(util::AsciiUpper(ch)));
  return true;
}

std::string ConfigPathFor(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  path += ".cfg";
  return path;
}

}  // namespace configformat
