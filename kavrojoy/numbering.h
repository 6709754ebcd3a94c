// The order udev lists the joysticks' devices in, from the numbers the kernel gives
// them (inputK): games number their players in that order, the joysticks of every
// printer port's kavrojoy in one list.
#pragma once

#include <cstdint>

#include "configformat/configformat.h"

namespace kavrojoy {

// The printer ports whose joysticks share udev's list, and each joystick's slot in
// it: port 1's six first, then port 2's, then port 3's.
constexpr int kPorts = 3;
constexpr int kSlots = kPorts * configformat::kJoysticks;
constexpr int Slot(int portNumber, int joystick) {
  return configformat::kJoysticks * (portNumber - 1) + joystick - 1;
}

// udev lists input devices by their sysfs paths as text, so input10 comes before
// input9. Whether each device of |batch| (bit slot) is listed in its place beside
// every other device numbered |numbers| (by slot; -1 where a joystick has none); the
// order of two devices outside the batch is theirs.
bool BatchInPlace(const long numbers[kSlots], uint32_t batch);

// How far past the kernel's next number a batch may begin: the numbers between are
// used up first, a few microseconds each, and the search for the beginning looks at
// each of them. Beyond it the batch is left where the kernel numbers it.
constexpr long kFurthestNumbering = 20000;

// The least number from |from| on such that the joysticks of |batch| (bit slot),
// numbered from it one after another in ascending slot order, are listed in their
// places (BatchInPlace) beside the devices |numbers| already there (-1 where none;
// none of |batch|'s); -1 where no number up to ten times |from|, nor up to
// kFurthestNumbering past it, gives that. Devices there are never renumbered: a game
// may hold them open.
long OrderedNumbering(const long numbers[kSlots], uint32_t batch, long from);

// The kernel's number of the input device at sysfs path |syspath| (its last part
// "inputK"); -1 where it has none.
long InputNumber(const char* syspath);

// Sets |numbers| (by slot) to the input numbers of the kavro joysticks of printer
// ports other than |portNumber| that the folder |classInput| (sysfs's class/input)
// lists, found by their names ("kavro port P joystick N", "kavro joystick N" on
// port 1) or by the project's vendor and their phys ("parportP-1/inputN-1"); -1
// elsewhere, |portNumber|'s own slots among them.
void OtherPortsNumbers(const char* classInput, uint8_t portNumber, long numbers[kSlots]);

}  // namespace kavrojoy
