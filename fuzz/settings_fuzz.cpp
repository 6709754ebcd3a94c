// Fuzz target for kavrocfg's settings: any KAVROPATH and KAVROPORT values. The
// check's answer is compared with the rules read the plain way.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kavrocfg/startup.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

// The input is the path, a NUL, then the port text (an environment value holds no NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string_view path = bytes.substr(0, split);
  std::string_view port = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  if (port.find('\0') != std::string_view::npos) return 0;

  SettingsCheck check = CheckSettings(path, port);
  if (path.empty()) {
    Check(check.error == kNoConfigDirectory && check.value == 0);
  } else if (port.size() >= 2) {
    Check(check.error == kPortNotOneDigit && check.value == 0);
  } else if (port.empty()) {
    Check(check.error == 0 && check.portNumber == 1);
  } else if (port == "1" || port == "2" || port == "3") {
    Check(check.error == 0 && check.portNumber == port[0] - '0');
  } else {
    Check(check.error == kInvalidPortDigit && check.value == static_cast<uint8_t>(port[0]));
  }
  return 0;
}
