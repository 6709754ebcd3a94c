// The joysticks' place in udev's list, from their input numbers.

#include "kavrojoy/numbering.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kavrojoy {

bool ListedInOrder(const long numbers[configformat::kJoysticks]) {
  std::string last;
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (numbers[j] < 0) continue;
    // The paths differ only in the number's text.
    std::string name = std::to_string(numbers[j]);
    if (!last.empty() && name <= last) return false;
    last = name;
  }
  return true;
}

long OrderedNumbering(const long numbers[configformat::kJoysticks], uint8_t batch, long from) {
  long trial[configformat::kJoysticks];
  // One digit more always leaves room after a number that stands before the batch
  // (9 then 90); the search ends there.
  for (long first = from; first <= 10 * from + 10; ++first) {
    long next = first;
    for (int j = 0; j < configformat::kJoysticks; ++j) {
      trial[j] = (batch & (1u << j)) != 0 ? next++ : numbers[j];
    }
    if (ListedInOrder(trial)) return first;
  }
  return -1;
}

long InputNumber(const char* syspath) {
  const char* input = syspath != nullptr ? strrchr(syspath, '/') : nullptr;
  if (input == nullptr || strncmp(input, "/input", 6) != 0) return -1;
  char* end = nullptr;
  long number = strtol(input + 6, &end, 10);
  if (end == input + 6 || *end != '\0' || number < 0) return -1;
  return number;
}

}  // namespace kavrojoy
