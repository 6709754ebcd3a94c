// The settings the programs take from their environment. Only a program's main
// reads them; the libraries are handed what they need.
#pragma once

#include <cstdlib>
#include <string_view>

namespace util {

// The value of the environment variable |name|; a missing one reads as empty.
inline std::string_view EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace util
