// The order udev lists the joysticks' devices in, from the numbers the kernel gives
// them (inputK): games number their players in that order.
#pragma once

#include <cstdint>

#include "configformat/configformat.h"

namespace kavrojoy {

// udev lists input devices by their sysfs paths as text, so input10 comes before
// input9. Whether the devices numbered |numbers| (index joystick - 1; -1 where a
// joystick has none) are listed in the joysticks' order.
bool ListedInOrder(const long numbers[configformat::kJoysticks]);

// The least number from |from| on such that the joysticks of |batch| (bit joystick
// - 1), numbered from it one after another in ascending order, and the devices
// |numbers| already there (-1 where none; none of |batch|'s) are listed in the
// joysticks' order; -1 where no number up to ten times |from| gives that order.
long OrderedNumbering(const long numbers[configformat::kJoysticks], uint8_t batch, long from);

// The kernel's number of the input device at sysfs path |syspath| (its last part
// "inputK"); -1 where it has none.
long InputNumber(const char* syspath);

}  // namespace kavrojoy
