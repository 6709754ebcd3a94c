// The settings the programs take from their environment. Only a program's main
// reads them; the libraries are handed what they need.
#pragma once

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace util {

// The value of the environment variable |name|; a missing one reads as empty.
inline std::string_view EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Whether the program runs as a systemd service: systemd gives every process it
// starts for a unit INVOCATION_ID, and a service's standard error is no terminal
// (it goes to the journal). A program started from a terminal inside a desktop's
// own units has the variable too, but writes to that terminal.
inline bool RunsAsService() { return !EnvironmentValue("INVOCATION_ID").empty() && !isatty(2); }

}  // namespace util
