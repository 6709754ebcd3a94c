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
// vendor, a product for each joystick of each printer port, and the version of the
// devices' event codes. Programs that recognise a controller by these (a game
// controller library among them) need them non-zero. A product of its own keeps
// each joystick its own controller: a game controller library that has made a
// mapping for one device takes it, name and all, for every other device of the same
// vendor and product, also for one on another interface.
constexpr uint16_t kJoyVendor = 0x6b76;
constexpr uint16_t kJoyVersion = 0x0200;

// Joystick |joystick|'s product on printer port |portNumber|: 0x0001 to 0x0006 on
// port 1, 0x0007 to 0x000c on port 2, 0x000d to 0x0012 on port 3.
constexpr uint16_t JoyProduct(uint8_t portNumber, int joystick) {
  return static_cast<uint16_t>(configformat::kJoysticks * (portNumber - 1) + joystick);
}

// Joystick |joystick|'s device name on printer port |portNumber|: "kavro joystick N"
// on port 1, "kavro port P joystick N" on the others, so that a game that tells its
// controllers apart by name (or by an identity made from the name) tells all
// eighteen apart.
std::string JoyName(uint8_t portNumber, int joystick);

// The devices made, by joystick; null where a joystick has none. |portNumber| is
// the printer port they were made for.
struct JoyDevices {
  libevdev_uinput* devices[configformat::kJoysticks] = {};
  uint8_t portNumber = 1;
};

// Makes a device for every joystick of |config| that exists (JoystickConfigured), in ascending
// order: named as JoyName says, at "parportP/inputJ" (P the printer port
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
