// The joysticks' place in udev's list, from their input numbers, and the other
// printer ports' joysticks found in sysfs.

#include "kavrojoy/numbering.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kavrojoy/joydevices.h"

namespace kavrojoy {

namespace {

// Whether the devices numbered |a| and |b| (of slots a before b) are listed in
// that order: the paths differ only in the number's text.
bool ListedBefore(long a, long b) { return std::to_string(a) < std::to_string(b); }

// The first line of file |path|, without its newline; empty where it cannot be read.
std::string FirstLine(const std::string& path) {
  char line[128] = {};
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return "";
  if (fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
  fclose(file);
  line[strcspn(line, "\n")] = '\0';
  return line;
}

// The slot of the kavro joystick whose sysfs folder is |folder|; -1 where it is none.
int KavroSlot(const std::string& folder) {
  int port = 1, joystick = 0;
  char rest = '\0';
  std::string name = FirstLine(folder + "/name");
  bool named = sscanf(name.c_str(), "kavro joystick %d%c", &joystick, &rest) == 1 ||
               sscanf(name.c_str(), "kavro port %d joystick %d%c", &port, &joystick, &rest) == 2;
  if (!named) {
    // A device renamed by a rule, or of another version, still carries the vendor
    // and the phys that the kernel's own parallel-port joysticks' drivers would give.
    if (strtol(FirstLine(folder + "/id/vendor").c_str(), nullptr, 16) != kJoyVendor ||
        sscanf(FirstLine(folder + "/phys").c_str(), "parport%d/input%d%c", &port, &joystick,
               &rest) != 2) {
      return -1;
    }
    ++port;
    ++joystick;
  }
  if (port < 1 || port > kPorts || joystick < 1 || joystick > configformat::kJoysticks) return -1;
  return Slot(port, joystick);
}

}  // namespace

bool BatchInPlace(const long numbers[kSlots], uint32_t batch) {
  for (int b = 0; b < kSlots; ++b) {
    if ((batch & (1u << b)) == 0 || numbers[b] < 0) continue;
    for (int s = 0; s < kSlots; ++s) {
      if (s == b || numbers[s] < 0) continue;
      if (s < b ? !ListedBefore(numbers[s], numbers[b]) : !ListedBefore(numbers[b], numbers[s]))
        return false;
    }
  }
  return true;
}

long OrderedNumbering(const long numbers[kSlots], uint32_t batch, long from) {
  long trial[kSlots];
  // One digit more always leaves room after a number that stands before the batch
  // (9 then 90); the search ends there, or sooner where that many numbers would have
  // to be used up: a port started again and again before another port's devices
  // would add a digit each time.
  long last = std::min(10 * from + 10, from + kFurthestNumbering);
  for (long first = from; first <= last; ++first) {
    long next = first;
    for (int s = 0; s < kSlots; ++s) trial[s] = (batch & (1u << s)) != 0 ? next++ : numbers[s];
    if (BatchInPlace(trial, batch)) return first;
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

void OtherPortsNumbers(const char* classInput, uint8_t portNumber, long numbers[kSlots]) {
  for (int s = 0; s < kSlots; ++s) numbers[s] = -1;
  DIR* dir = opendir(classInput);
  if (dir == nullptr) return;
  for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
    std::string path = std::string(classInput) + "/" + entry->d_name;
    long number = InputNumber(path.c_str());
    int slot = number >= 0 ? KavroSlot(path) : -1;
    if (slot < 0 || slot / configformat::kJoysticks == portNumber - 1) continue;
    numbers[slot] = number;
  }
  closedir(dir);
}

}  // namespace kavrojoy
