// The joysticks' input devices, made through uinput: one per joystick that the
// configuration gives any control, each named for its joystick.
#pragma once

#include <string>

#include "configformat/configformat.h"
#include "kavrojoy/joyevents.h"

struct libevdev_uinput;

// The devices made, by joystick; null where a joystick has none.
struct JoyDevices {
  libevdev_uinput* devices[kJoysticks] = {};
};

// Makes a device for every joystick of |config| that has a control, in ascending
// order: named "kavro joystick N", with axes ABS_X and ABS_Y from -1 to 1, the
// fire button, and the extra button where the configuration has one. All or
// nothing: on failure destroys what it made and returns false and a message that
// says what to do (load the uinput module, give the user /dev/uinput).
bool CreateJoyDevices(const JoyConfig& config, JoyDevices* devices, std::string* error);

// The number of devices made.
int JoyDeviceCount(const JoyDevices& devices);

// Sends |events| (as DiffJoysticks orders them), closing each joystick's group
// with a SYN_REPORT. False and a message when the kernel refuses one.
bool SendJoyEvents(const JoyDevices& devices, const JoyEvent* events, int count,
                   std::string* error);

// Destroys every device; the kernel releases what they held. Safe when none exist.
void DestroyJoyDevices(JoyDevices* devices);
