// Fuzz target for kavrocfg's command line: its answer is compared with the rules
// read the plain way, argument by argument.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kavrocfg/options.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// The plain reading, argument by argument: "--" ends the options, and anything
// after it is refused; a word of one dash and letters is read letter by letter,
// where -h answers and any other letter is refused; the first --help or --version
// answers; --hands-free turns hands-free learning on wherever it stands;
// --joysticks takes the next argument, whatever it is, and --joysticks= the rest,
// one digit 1 to 6, the last count given winning; anything else is refused,
// beginnings of the long names and "--help=x" alike.
kavrocfg::OptionsResult PlainReading(const std::vector<std::string_view>& args, int* joysticks,
                                     bool* handsFree) {
  *joysticks = 6;
  *handsFree = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") {
      return i + 1 == args.size() ? kavrocfg::OptionsResult::kRun
                                  : kavrocfg::OptionsResult::kUsageError;
    }
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
      if (arg[1] == 'h') return kavrocfg::OptionsResult::kHelp;
      return kavrocfg::OptionsResult::kUsageError;
    }
    if (arg == "--help") return kavrocfg::OptionsResult::kHelp;
    if (arg == "--version") return kavrocfg::OptionsResult::kVersion;
    if (arg == "--hands-free") {
      *handsFree = true;
      continue;
    }
    std::string_view count;
    if (arg == "--joysticks") {
      if (i + 1 == args.size()) return kavrocfg::OptionsResult::kUsageError;
      count = args[++i];
    } else if (arg.size() >= 12 && arg.substr(0, 12) == "--joysticks=") {
      count = arg.substr(12);
    } else {
      return kavrocfg::OptionsResult::kUsageError;
    }
    if (count.size() != 1 || count[0] < '1' || count[0] > '6')
      return kavrocfg::OptionsResult::kUsageError;
    *joysticks = count[0] - '0';
  }
  return kavrocfg::OptionsResult::kRun;
}

}  // namespace

// The input is the arguments, each ended by a NUL (as argv holds them).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (size_t end; (end = bytes.find('\0')) != std::string_view::npos;) {
    args.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  kavrocfg::ConfigOptions options;
  std::string error;
  kavrocfg::OptionsResult result = kavrocfg::ParseConfigOptions(args, &options, &error);
  int joysticks = 0;
  bool handsFree = false;
  Check(result == PlainReading(args, &joysticks, &handsFree));
  Check(result == kavrocfg::OptionsResult::kUsageError
            ? !error.empty()
            : options.joysticks == joysticks && options.handsFree == handsFree);
  Check(options.joysticks >= 1 && options.joysticks <= 6);
  return 0;
}
