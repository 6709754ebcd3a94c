// Every way the configuration program ends other than a normal end: the kinds of
// error report with their messages and exit statuses, and the exit statuses of the
// ends that are no report. The one place that says which status means what.
#pragma once

#include <cstdint>
#include <string_view>

#include "configsave/configsave.h"
#include "console/console.h"

namespace kavrocfg {

// The kinds of error report; each report's message and exit status (the kind's
// number) are in the table of errors.cpp.
enum class ErrorKind : int16_t {
  kNone = 0,
  kNoConfigDirectory = 1,
  kInvalidPortDigit = 2,
  kPortNotOneDigit = 3,
  kConfigWriteError = 4,
  kPortNotBound = 5,
};

// The ends that are no error report.
constexpr int kUsageStatus = 2;         // a command line that cannot be read
constexpr int kConsoleFaultStatus = 1;  // no terminal, or one that cannot be driven
constexpr int kToneFaultStatus = 1;     // KAVROTONE names no speaker that can sound
constexpr int kPortFaultStatus = 1;     // the port fails or goes away after it was bound
constexpr int kDiskWriteError =
    configsave::kDiskWriteError;  // a failed write, flush, close or rename of the file:
                                  // the runtime error's code and exit status

// Writes "KAVROCFG error message:" and the kind's message line at the cursor, then
// ends the program with the kind's exit status. |value| is shown where the kind's
// message has a value (the offending character, the create error's code); |detail|
// is the whole message of a kPortNotBound report.
[[noreturn]] void ReportError(console::Console* console, ErrorKind kind, int16_t value,
                              std::string_view detail = {});

}  // namespace kavrocfg
