// Fuzz target for what kavrocfg takes from outside: KAVROPATH and KAVROPORT, and
// the typed line that names the configuration file. The settings check is compared
// with the rules read the plain way; the name must keep the file in its directory,
// hold only characters the screen shows as typed and end where a character ends,
// typed on a console also where its accents end.

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "kavrocfg/startup.h"
#include "util/ascii.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

void CheckSettingsRules(std::string_view path, std::string_view port) {
  kavrocfg::SettingsCheck check = kavrocfg::CheckSettings(path, port);
  if (path.empty()) {
    Check(check.error == kavrocfg::ErrorKind::kNoConfigDirectory && check.value == 0);
  } else if (port.size() >= 2) {
    Check(check.error == kavrocfg::ErrorKind::kPortNotOneDigit && check.value == 0);
  } else if (port.empty()) {
    Check(check.error == kavrocfg::ErrorKind::kNone && check.portNumber == 1);
  } else if (port == "1" || port == "2" || port == "3") {
    Check(check.error == kavrocfg::ErrorKind::kNone && check.portNumber == port[0] - '0');
  } else {
    Check(check.error == kavrocfg::ErrorKind::kInvalidPortDigit &&
          check.value == static_cast<uint8_t>(port[0]));
  }
}

// The well-formed UTF-8 character |bytes| begins with, read the plain way: the
// lead byte's high ones give its length (110xxxxx two, 1110xxxx three, 11110xxx
// four), each byte after it is 10xxxxxx, and its value needs that length, is no
// surrogate and is at most U+10FFFF. The C1 controls (U+0080 to U+009F) make none
// either: the screen shows their two bytes as two glyphs. Returns its length and
// puts its value in |code|; 0 when there is none.
size_t PlainUtf8(std::string_view bytes, uint32_t* code) {
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = (lead & 0xE0) == 0xC0   ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
  if (length == 0 || length > bytes.size()) return 0;
  uint32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  uint32_t least = length == 2 ? 0xA0 : length == 3 ? 0x800 : 0x10000;
  if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

// Whether the screen shows |code| as typed: printable, neither a control (C0,
// DEL) nor an invisible format character nor a noncharacter.
bool ShownAsTyped(uint32_t code) {
  if (code < 0x20 || code == 0x7F) return false;
  bool invisible = code == 0xAD || code == 0x61C || code == 0x180E ||
                   (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
                   (code >= 0x2060 && code <= 0x206F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
                   code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) ||
                   (code & 0xFFFF) >= 0xFFFE;
  return !invisible;
}

// The first kMaxConfigName bytes of |line|, read forward character by character
// (a byte that begins none is one) and cut before a UTF-8 character that would
// reach past them; in |shown| whether every character there is shown as typed.
std::string_view NameBytes(std::string_view line, bool* shown) {
  size_t at = 0;
  *shown = true;
  while (at < configformat::kMaxConfigName && at < line.size()) {
    uint32_t code = static_cast<uint8_t>(line[at]);
    size_t size = code < 0x80 ? 1 : PlainUtf8(line.substr(at), &code);
    if (at + std::max<size_t>(size, 1) > configformat::kMaxConfigName) break;
    *shown = *shown && size > 0 && ShownAsTyped(code);
    at += std::max<size_t>(size, 1);
  }
  return line.substr(0, at);
}

void CheckName(std::string_view directory, std::string_view line) {
  std::string name;
  bool shown = false;
  std::string_view first = NameBytes(line, &shown);
  bool taken = configformat::ConfigNameFromLine(line, &name);
  Check(taken == (!first.empty() && first.find('.') == std::string_view::npos &&
                  first.find('/') == std::string_view::npos && shown));
  if (!taken) return;
  Check(name.size() == first.size());
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t typed = static_cast<uint8_t>(first[i]);
    Check(static_cast<uint8_t>(name[i]) == util::AsciiUpper(typed));
  }
  if (directory.empty()) return;
  // The file lands in the directory itself: the path is the directory, one '/'
  // where it had none, and the name with ".cfg".
  std::string path = configformat::ConfigPathFor(directory, name);
  Check(path.starts_with(directory));
  std::string_view rest = std::string_view(path).substr(directory.size());
  if (directory.back() != '/') {
    Check(!rest.empty() && rest[0] == '/');
    rest.remove_prefix(1);
  }
  Check(rest == name + ".cfg");
  Check(rest.find('/') == std::string_view::npos);
}

// The columns a UTF-8 console gives |code|: the locale's wcwidth.
int LocaleColumns(uint32_t code) { return wcwidth(static_cast<wchar_t>(code)); }

// The columns of the character of several bytes at |at| in |line|; 1 for ASCII
// and for a byte that begins no character.
int PlainColumns(std::string_view line, size_t at) {
  uint32_t code = 0;
  return static_cast<uint8_t>(line[at]) < 0x80 || PlainUtf8(line.substr(at), &code) == 0
             ? 1
             : LocaleColumns(code);
}

// A name typed on a console: the longest run of the bytes-only name's first
// characters after which no character of no columns follows in the line; none
// of those first characters one the console cannot place, and the first not one
// of no columns.
void CheckConsoleName(std::string_view line) {
  std::string name;
  bool taken = configformat::ConfigNameFromLine(line, &name, LocaleColumns);
  bool shown = false;
  std::string_view first = NameBytes(line, &shown);
  std::vector<size_t> starts;  // where each of its characters begins
  bool placed = shown;
  for (size_t at = 0; at < first.size(); ++at) {
    if ((static_cast<uint8_t>(first[at]) & 0xC0) == 0x80) continue;
    starts.push_back(at);
    int columns = PlainColumns(line, at);
    placed = placed && columns >= 0 && (columns > 0 || at > 0);
  }
  starts.push_back(first.size());
  // The last place among them where no character of no columns follows.
  size_t end = 0;
  for (size_t boundary : starts) {
    if (boundary == line.size() || PlainColumns(line, boundary) != 0) end = boundary;
  }
  std::string_view kept = line.substr(0, end);
  Check(taken == (placed && !kept.empty() && kept.find_first_of("./") == std::string_view::npos));
  if (!taken) return;
  Check(name.size() == kept.size());
  for (size_t i = 0; i < name.size(); ++i) {
    Check(static_cast<uint8_t>(name[i]) == util::AsciiUpper(static_cast<uint8_t>(kept[i])));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Check(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  return 0;
}

// The input is the path, a NUL, the port text, a NUL and the typed line (the
// environment holds no NUL; typed lines carry none).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t first = bytes.find('\0');
  std::string_view path = bytes.substr(0, first);
  std::string_view rest =
      first == std::string_view::npos ? std::string_view() : bytes.substr(first + 1);
  size_t second = rest.find('\0');
  std::string_view port = rest.substr(0, second);
  std::string_view line =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
  if (line.find('\0') != std::string_view::npos) return 0;
  CheckSettingsRules(path, port);
  CheckName(path, line);
  CheckConsoleName(line);
  return 0;
}
