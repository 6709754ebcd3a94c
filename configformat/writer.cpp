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

// Where a name cut at |at| bytes must end so that no UTF-8 character is split: at
// the start of a character that |at| would cut, else at |at|.
size_t CutBeforeCharacter(std::string_view line, size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  if (at >= line.size() || !util::IsUtf8Continuation(bytes[at])) return at;
  size_t lead = at;
  while (lead > 0 && at - lead < 3 && util::IsUtf8Continuation(bytes[lead])) --lead;
  uint32_t code;
  size_t size = static_cast<size_t>(util::Utf8Character(bytes + lead, line.size() - lead, &code));
  return lead + size > at ? lead : at;
}

}  // namespace

bool ConfigNameFromLine(std::string_view line, std::string* name) {
  std::string_view candidate = line.substr(0, CutBeforeCharacter(line, kMaxConfigName));
  // A '/' would place the file outside the configuration directory; control
  // characters (Tab included) make names that are unsafe to pass around.
  if (candidate.empty() || candidate.find_first_of("./") != std::string_view::npos) {
    return false;
  }
  for (char ch : candidate) {
    if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) return false;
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
