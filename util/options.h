// The programs' command lines, read one way for all with the C library's
// getopt_long: options and operands in the order given, "--opt=value" and "--opt
// value" alike, "--" ending the options, long names only in full, and the messages
// the program's own.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

namespace util {

// What NextOption found.
enum class OptionKind { kOption, kOperand, kEnd, kUnknown, kMissingValue };

struct OptionFound {
  OptionKind kind = OptionKind::kEnd;
  int code = 0;            // kOption: the option's code (its short letter or long val)
  std::string_view value;  // kOption: its value, if it takes one; kOperand: the operand
  std::string_view word;   // the argument it stood in, as given, for messages
};

// The arguments after the program's name, held as getopt_long reads them.
struct OptionScan {
  std::vector<std::string> words;  // the program's name, then the arguments
  std::vector<char*> argv;         // pointers into |words|, ended by a null
  std::string shortOptions;        // "-:" and the program's short letters ("r:" ...)
  const option* longOptions = nullptr;
  int operandsFrom = 0;  // after "--": the next argument, all operands
};

// Starts reading |args| with the short letters |shortOptions| (getopt's form, "hr:")
// and |longOptions| (ended by a zeroed entry). getopt_long keeps its place in
// globals: this resets them (optind = 0 on glibc), so a parse can run again in the
// same process, as tests and fuzzers do. One scan at a time.
inline void StartOptionScan(OptionScan* scan, const std::vector<std::string_view>& args,
                            const char* shortOptions, const option* longOptions) {
  scan->words.assign(1, "program");
  scan->words.insert(scan->words.end(), args.begin(), args.end());
  scan->argv.clear();
  for (std::string& word : scan->words) scan->argv.push_back(word.data());
  scan->argv.push_back(nullptr);
  // "-": operands come back in their place, so that they are read in the order
  // given; ":": a missing value is told apart from an unknown option.
  scan->shortOptions = std::string("-:") + shortOptions;
  scan->longOptions = longOptions;
  scan->operandsFrom = 0;
  optind = 0;
  opterr = 0;
}

// True unless |word| is a long option ("--name" or "--name=value") whose name is no
// option's whole name: getopt_long takes any unambiguous beginning of a name, but
// only the whole name is documented, so only that is taken.
inline bool WholeLongName(const OptionScan& scan, std::string_view word) {
  if (!word.starts_with("--")) return true;
  size_t equals = word.find('=');
  std::string_view given =
      word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  for (const option* known = scan.longOptions; known->name != nullptr; ++known) {
    if (given == known->name) return true;
  }
  return false;
}

// The next option or operand, in the order given, or kEnd. Stops being useful
// after an error: the caller reports it and gives up.
inline OptionFound NextOption(OptionScan* scan) {
  int argc = static_cast<int>(scan->words.size());
  if (scan->operandsFrom > 0) {
    if (scan->operandsFrom >= argc) return {};
    std::string_view operand = scan->words[static_cast<size_t>(scan->operandsFrom++)];
    return {OptionKind::kOperand, 0, operand, operand};
  }
  // The argument getopt_long stands at: in a cluster of short letters, the cluster.
  int at = optind == 0 ? 1 : optind;
  std::string_view word = at < argc ? std::string_view(scan->words[static_cast<size_t>(at)]) : "";
  int code =
      getopt_long(argc, scan->argv.data(), scan->shortOptions.c_str(), scan->longOptions, nullptr);
  if (code == -1) {
    // The options are over: at "--", which getopt_long steps past, or the end.
    scan->operandsFrom = optind;
    return NextOption(scan);
  }
  if (code == 1) return {OptionKind::kOperand, 0, optarg, optarg};
  if (code == '?' || !WholeLongName(*scan, word)) return {OptionKind::kUnknown, 0, {}, word};
  if (code == ':') return {OptionKind::kMissingValue, 0, {}, word};
  return {OptionKind::kOption, code, optarg != nullptr ? optarg : std::string_view(), word};
}

}  // namespace util
