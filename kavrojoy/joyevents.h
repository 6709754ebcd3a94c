// From closed switches to input events: the state of each joystick that a set of
// closed matrix positions makes, and the events between two such sets.
#pragma once

#include <cstdint>
#include <linux/input-event-codes.h>

#include "configformat/configformat.h"

namespace kavrojoy {

// The codes each joystick's device reports: the axes take -1, 0 and 1 (left and
// up are -1), the buttons 0 and 1. The buttons are a gamepad's first two (south and
// east): a desktop's input classification counts a device with ABS_X and ABS_Y as a
// joystick only with two joystick or gamepad buttons, and games that want a gamepad
// find its first button there. Every device has both, whatever the file gives it.
constexpr uint16_t kFireButton = BTN_SOUTH;
constexpr uint16_t kExtraButton = BTN_EAST;

// One joystick as its device shows it.
struct JoyState {
  int8_t x = 0;
  int8_t y = 0;
  bool fire = false;
  bool extra = false;
};

// One event for one joystick's device: EV_ABS (ABS_X, ABS_Y) or EV_KEY
// (kFireButton, kExtraButton) and the new value.
struct JoyEvent {
  uint8_t joystick = 0;  // 1 to 6
  uint16_t type = 0;
  uint16_t code = 0;
  int32_t value = 0;
};
constexpr int kMaxJoyEvents = configformat::kJoysticks * 4;

// The state of every joystick (index joystick - 1) while exactly the positions in
// |closed| (SwitchBit layout) are closed. A control is held while its position is
// closed; a position that configformat::ControlAt gives no control counts for
// nothing; an axis with both of its directions held, or neither, is centred.
void ReadJoysticks(const configformat::ControlMap& config, uint32_t closed,
                   JoyState states[configformat::kJoysticks]);

// Writes to |events| what takes the devices from the states |before| to |after|:
// only what changed, joystick by joystick in ascending order, each in the order X,
// Y, fire, extra. Returns the count. Allocates nothing.
int DiffStates(const JoyState before[configformat::kJoysticks],
               const JoyState after[configformat::kJoysticks], JoyEvent events[kMaxJoyEvents]);

// DiffStates between the states that the closed positions |before| and |after| make.
int DiffJoysticks(const configformat::ControlMap& config, uint32_t before, uint32_t after,
                  JoyEvent events[kMaxJoyEvents]);

// What the devices are sent when configuration |after| takes over from |before|
// while the positions |closed| are held: from what |before| makes of them to what
// |after| makes of them. A joystick that only |after| makes (JoystickConfigured)
// starts from rest (its device is new); one that |after| does not make sends
// nothing (its device goes). Returns the count.
int DiffConfigs(const configformat::ControlMap& before, const configformat::ControlMap& after,
                uint32_t closed, JoyEvent events[kMaxJoyEvents]);

}  // namespace kavrojoy
