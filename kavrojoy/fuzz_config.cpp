// Fuzz target for what kavrojoy reads from outside: the configuration file and the
// command line. The file's verdict and every position read are checked against a
// second, plainer reading of the same bytes, so a wrong answer fails as surely as a
// crash; the command line's settings against their stated ranges, and its messages
// for a control character that would reach the terminal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "kavrojoy/settings.h"
#include "tests/harness/configs.h"
#include "util/utf8.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

struct PlainEntry {
  int joystick = 0;
  char letter = 0;
};

// The file read the plain way: the layout byte by byte, then every entry; a
// " 1 *" on paper-end or " 2 *" on busy is never a control, and any other entry
// twice refuses the file. A joystick counts with all five of l r u d f; the
// doubtful texts are kept for joysticks 1 and 2 where such a joystick counts,
// names no extra and fewer than two counting joysticks name one.
void CheckConfig(std::string_view bytes) {
  configformat::ConfigReading reading;
  std::string error;
  bool accepted = configformat::ParseConfiguration(bytes, &reading, &error);
  Check(accepted || !error.empty());

  bool valid = bytes.size() == 190;
  PlainEntry entries[32];
  for (int address = 0; valid && address < 16; ++address) {
    std::string_view line = bytes.substr(static_cast<size_t>(address) * 12, 10);
    char number[4];
    snprintf(number, sizeof number, "%-2d", address);
    valid = line.substr(0, 2) == number &&
            (address == 15 || bytes.substr(address * 12 + 10, 2) == "\r\n");
    for (int side = 0; valid && side < 2; ++side) {
      std::string_view e = line.substr(2 + 4 * side, 4);
      valid = e[0] == ' ' && e[2] == ' ' && e[1] >= '1' && e[1] <= '6' && e[3] != '\0' &&
              strchr("lrudf*", e[3]) != nullptr;
      entries[2 * address + side] = PlainEntry{e[1] - '0', e[3]};
    }
  }
  auto doubtful = [&](int position) {
    return entries[position].letter == '*' && entries[position].joystick == position % 2 + 1;
  };
  auto named = [&](int joystick, char letter, int except) {
    for (int other = 0; other < 32; ++other) {
      if (other != except && !doubtful(other) && entries[other].joystick == joystick &&
          entries[other].letter == letter) {
        return true;
      }
    }
    return false;
  };
  for (int position = 0; valid && position < 32; ++position) {
    if (!doubtful(position)) {
      valid = !named(entries[position].joystick, entries[position].letter, position);
    }
  }
  Check(accepted == valid);
  if (!accepted) return;
  bool counts[7] = {};
  int extras = 0;
  for (int joystick = 1; joystick <= 6; ++joystick) {
    counts[joystick] = true;
    for (char letter : std::string_view("lrudf")) counts[joystick] &= named(joystick, letter, -1);
    extras += counts[joystick] && named(joystick, '*', -1);
    uint8_t partial = 0;
    for (int kind = 0; kind < 6 && !counts[joystick]; ++kind) {
      if (named(joystick, "lrudf*"[kind], -1)) partial |= static_cast<uint8_t>(1 << kind);
    }
    Check(reading.partial[joystick - 1] == partial);
  }
  for (int joystick = 1; joystick <= 6; ++joystick) {
    uint32_t maybe = 0;
    for (int position = joystick - 1; joystick <= 2 && position < 32; position += 2) {
      if (doubtful(position)) maybe |= 1u << position;
    }
    bool room = joystick <= 2 && counts[joystick] && !named(joystick, '*', -1) && extras < 2;
    Check(reading.doubtfulExtra[joystick - 1] == (room ? maybe : 0));
  }
  for (int position = 0; position < 32; ++position) {
    configformat::JoyControl control;
    bool held = configformat::ControlAt(reading.map, portio::PositionSwitch(position), &control);
    if (doubtful(position) || !counts[entries[position].joystick]) {
      Check(!held);
    } else {
      Check(held && control.joystick == entries[position].joystick &&
            configformat::ControlLetter(control.kind) == entries[position].letter);
    }
  }
}

// The example file with bytes of it overwritten as the fuzzer's pairs say (an
// offset, then a character from those the format is made of and a few others), so
// that files near a good one, which random bytes would rarely make, are read too.
std::string NearExample(std::string_view bytes) {
  static const char kAlphabet[] = " 0123456789lrudf*L\r\n\t";
  std::string file = kWorkedExampleFile;
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    file[static_cast<uint8_t>(bytes[at]) % file.size()] =
        kAlphabet[static_cast<uint8_t>(bytes[at + 1]) % (sizeof kAlphabet - 1)];
  }
  return file;
}

// The bytes as command-line words, split at zero bytes.
void CheckCommandLine(std::string_view bytes) {
  std::vector<std::string_view> args;
  size_t start = 0;
  for (size_t at = 0; at <= bytes.size(); ++at) {
    if (at == bytes.size() || bytes[at] == '\0') {
      args.push_back(bytes.substr(start, at - start));
      start = at + 1;
    }
  }
  kavrojoy::JoySettings settings;
  std::string error;
  kavrojoy::SettingsResult result = kavrojoy::ParseJoySettings(args, "", "", &settings, &error);
  Check((result == kavrojoy::SettingsResult::kUsageError) == !error.empty());
  // Whatever was typed, the message reaches the terminal as visible characters only.
  for (size_t at = 0; at < error.size();) {
    auto byte = static_cast<uint8_t>(error[at]);
    uint32_t code = 0;
    int length = util::Utf8Character(reinterpret_cast<const uint8_t*>(error.data()) + at,
                                     error.size() - at, &code);
    Check(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || (length > 0 && code >= 0xA0)));
    at += length > 0 ? static_cast<size_t>(length) : 1;
  }
  if (result != kavrojoy::SettingsResult::kRun) return;
  Check(settings.pollRate >= 1 && settings.pollRate <= kavrojoy::kMaxPollRate);
  Check(settings.debounceMs <= switchread::kMaxDebounceMs);
  Check(!settings.config.empty() && settings.portNumber == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckConfig(bytes);
  CheckConfig(NearExample(bytes));
  CheckCommandLine(bytes);
  return 0;
}
