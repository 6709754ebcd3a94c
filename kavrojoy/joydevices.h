// The joysticks' input devices, made through uinput: one per joystick that the
// configuration makes, each named for its joystick.
#pragma once

#include <cstdint>
#include <string>

#include "configformat/configformat.h"
#include "kavrojoy/joyevents.h"
#include "portio/portio.h"

struct libevdev_uinput;
struct udev;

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
// the printer port they were made for. The devices still to be made wait on handles
// opened, and so numbered by the kernel, in the joysticks' order; each is made once
// udev has finished the one before, so that udev announces them in that order.
struct JoyDevices {
  libevdev_uinput* devices[configformat::kJoysticks] = {};
  uint8_t portNumber = 1;
  uint8_t wanted = 0;  // the joysticks that are to have a device (bit joystick - 1)
  uint8_t toMake = 0;  // those of them still without one
  int handles[configformat::kJoysticks] = {-1, -1, -1, -1, -1, -1};  // toMake's, or all -1
  int last = 0;             // the joystick made last, which udev is to finish first; 0 none
  int64_t lastNs = 0;       // when it was made, on CLOCK_MONOTONIC
  bool undoing = false;     // |last| goes once udev has it: its batch is numbered again
  int numberings = 0;       // how often the batch was numbered again
  long toBurn = 0;          // input numbers still to be used up before the next batch
  udev* context = nullptr;  // where udev runs, once looked for
  bool udevLooked = false;
};
static_assert(configformat::kJoysticks == 6);

// Opens, in ascending order, a uinput handle for every joystick of |config| that
// exists (JoystickConfigured) and has no device yet; the devices are made on them by
// MakeDueJoyDevice, at "parportP/inputJ" (P the printer port |portNumber| - 1, J the
// joystick - 1, as the kernel's own parallel-port joystick drivers name theirs),
// named as JoyName says, with axes ABS_X and ABS_Y from -1 to 1 and both buttons.
// Destroys at once the device of each joystick that exists no more; a device that
// stays is untouched, so a program holding it open keeps it. False and a message
// that says what to do (load the uinput module, give the user /dev/uinput), for
// |remedy|'s reader, when a handle cannot be opened: then nothing has changed.
bool MatchJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                     JoyDevices* devices, std::string* error,
                     portio::Remedy remedy = portio::Remedy::kTerminal);

// MatchJoyDevices on no devices.
bool CreateJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                      JoyDevices* devices, std::string* error,
                      portio::Remedy remedy = portio::Remedy::kTerminal);

// Makes the next device MatchJoyDevices waits on, when it is due, and returns its
// joystick; 0 when none is due yet. Never waits: a device is due once udev has
// finished the one made before it (at most a few seconds; where no udev runs, at
// once), so that udev announces them in the joysticks' order. Where the kernel's
// numbers would have udev list a device out of its place (input10 before input9)
// among the kavro joysticks of every printer port, ports in order and each port's
// in the joysticks' order, that device is undone and it and the rest of the batch
// numbered again where their places hold, as often as kernel numbers are used up
// meanwhile by others (another port's kavrojoy starting too), a few times at most;
// the devices there, this port's and the others', stay as they are. -1 and a
// message as MatchJoyDevices gives when a device cannot be made.
int MakeDueJoyDevice(JoyDevices* devices, std::string* error,
                     portio::Remedy remedy = portio::Remedy::kTerminal);

// Whether MatchJoyDevices left devices to be made, or the last one made waits for
// udev to finish it (as MakeDueJoyDevice waits, at most a few seconds).
bool JoyDevicesPending(const JoyDevices& devices);

// |config| with the joysticks that have no device yet left out: the mapping whose
// events |devices| can take.
configformat::ControlMap MappingWithDevices(const configformat::ControlMap& config,
                                            const JoyDevices& devices);

// Sends |events| (as DiffJoysticks orders them), closing each joystick's group
// with a SYN_REPORT. False and a message when the kernel refuses one.
bool SendJoyEvents(const JoyDevices& devices, const JoyEvent* events, int count,
                   std::string* error);

// Destroys every device and closes the handles still waiting; the kernel releases
// what they held. Safe when none exist.
void DestroyJoyDevices(JoyDevices* devices);

}  // namespace kavrojoy
