// Fuzz target for what kavrocfg takes from outside: KAVROPATH and KAVROPORT, and
// the typed line that names the configuration file. The settings check is compared
// with the rules read the plain way; the name must keep the file in its directory,
// hold no control character and end where a character ends.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configformat/configformat.h"
#include "kavrocfg/startup.h"
#include "util/ascii.h"
#include "util/utf8.h"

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

// The first kMaxConfigName bytes of |line|, read forward character by character and
// cut before a UTF-8 character that would reach past them.
std::string_view NameBytes(std::string_view line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  size_t at = 0;
  while (at < configformat::kMaxConfigName && at < line.size()) {
    uint32_t code;
    size_t size = static_cast<size_t>(util::Utf8Character(bytes + at, line.size() - at, &code));
    if (size == 0) size = 1;
    if (at + size > configformat::kMaxConfigName) break;
    at += size;
  }
  return line.substr(0, at);
}

void CheckName(std::string_view directory, std::string_view line) {
  std::string name;
  std::string_view first = NameBytes(line);
  bool taken = configformat::ConfigNameFromLine(line, &name);
  bool control = false;
  for (char ch : first) control = control || static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F;
  Check(taken == (!first.empty() && first.find('.') == std::string_view::npos &&
                  first.find('/') == std::string_view::npos && !control));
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

}  // namespace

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
  return 0;
}
