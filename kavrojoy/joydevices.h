// The joysticks' input devices, made through uinput: one per joystick that the
// configuration makes, each named for its joystick.
#pragma once

#include <string>

#include "configformat/configformat.h"
#include "kavrojoy/joyevents.h"
#include "portio/portio.h"

struct libevdev_uinput;

namespace kavrojoy {

// The identity every device carries, on the parallel-port bus: the project's own
// vendor, a product for each joystick, and the version of the devices' event codes.
// Programs that recognise a controller by these (a game controller library among
// them) need them non-zero. A product of its own keeps each joystick its own
// controller: a game controller library that has made a mapping for one device
// takes it, name and all, for every other device of the same vendor and product.
constexpr uint16_t kJoyVendor = 0x6b76;
constexpr uint16_t kJoyVersion = 0x0200;

// Joystick |joystick|'s product: 0x0001 to 0x0006.
constexpr uint16_t JoyProduct(int joystick) { return static_cast<uint16_t>(joystick); }

// The devices made, by joystick; null where a joystick has none.
struct JoyDevices {
  libevdev_uinput* devices[configformat::kJoysticks] = {};
};

// Makes a device for every joystick of |config| that exists (JoystickConfigured), in ascending
// order: named "kavro joystick N", at "parportP/inputJ" (P the printer port
// |portNumber| - 1, J the joystick - 1, as the kernel's own parallel-port joystick
// drivers name theirs), with axes ABS_X and ABS_Y from -1 to 1 and both buttons.
// Where udev runs, each device is made once udev has finished the one before (at
// most a few seconds each), so that udev announces them in the joysticks' order;
// and the kernel's numbers of the devices (inputK) are kept equally wide, so that
// udev lists them in that order too. All or nothing: on failure destroys what it
// made and returns false and a message that says what to do (load the uinput
// module, give the user /dev/uinput), for |remedy|'s reader.
bool CreateJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                      JoyDevices* devices, std::string* error,
                      portio::Remedy remedy = portio::Remedy::kTerminal);

// Brings |devices| in line with |config|: makes the device of each joystick that
// exists and has no device yet, then destroys the device of each that exists no
// more. A device that stays is untouched, so a program holding it open keeps it;
// those made are made as CreateJoyDevices makes them. All or nothing: on failure
// destroys only what it made, and returns false and a message as CreateJoyDevices
// does.
bool MatchJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                     JoyDevices* devices, std::string* error,
                     portio::Remedy remedy = portio::Remedy::kTerminal);

// The number of devices made.
int JoyDeviceCount(const JoyDevices& devices);

// Sends |events| (as DiffJoysticks orders them), closing each joystick's group
// with a SYN_REPORT. False and a message when the kernel refuses one.
bool SendJoyEvents(const JoyDevices& devices, const JoyEvent* events, int count,
                   std::string* error);

// Destroys every device; the kernel releases what they held. Safe when none exist.
void DestroyJoyDevices(JoyDevices* devices);

}  // namespace kavrojoy
