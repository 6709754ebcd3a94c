// Joystick states from the closed switches, and the events between two of them.

#include "kavrojoy/joyevents.h"

#include <bit>

namespace kavrojoy {

namespace {

// Equal flags, both held or both released, leave the axis centred. Past that check exactly one is
// set, so towardsMinus alone decides the sign.
int8_t Axis(bool towardsMinus, bool towardsPlus) {
  if (towardsMinus == towardsPlus) return 0;
  return towardsMinus ? -1 : 1;
}

// The array's room rests on DiffStates, which calls this at most four times a joystick, the number
// kMaxJoyEvents is sized for.
void AddEvent(JoyEvent events[], int* count, int joystick, uint16_t type, uint16_t code,
              int32_t value) {
  events[(*count)++] = JoyEvent{static_cast<uint8_t>(joystick), type, code, value};
}

}  // namespace

void ReadJoysticks(const configformat::ControlMap& config, uint32_t closed,
                   JoyState states[configformat::kJoysticks]) {
  // Collected in full before any state is made, since an axis can't be settled until both of its
  // directions are known.
  bool held[configformat::kJoysticks][configformat::kControlKinds] = {};
  // Each round clears the lowest set bit, so only closed positions cost a lookup: 0b10010 gives
  // position 1, then 4, then ends.
  for (uint32_t left = closed; left != 0; left &= left - 1) {
    configformat::JoyControl control;
    if (configformat::ControlAt(config, portio::PositionSwitch(std::countr_zero(left)), &control)) {
      held[control.joystick - 1][configformat::ControlIndex(control.kind)] = true;
    }
  }
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    states[j].x = Axis(held[j][configformat::ControlIndex(configformat::ControlKind::kLeft)],
                       held[j][configformat::ControlIndex(configformat::ControlKind::kRight)]);
    states[j].y = Axis(held[j][configformat::ControlIndex(configformat::ControlKind::kUp)],
                       held[j][configformat::ControlIndex(configformat::ControlKind::kDown)]);
    states[j].fire = held[j][configformat::ControlIndex(configformat::ControlKind::kFire)];
    states[j].extra = held[j][configformat::ControlIndex(configformat::ControlKind::kExtra)];
  }
}

int DiffStates(const JoyState old[configformat::kJoysticks],
               const JoyState now[configformat::kJoysticks], JoyEvent events[kMaxJoyEvents]) {
  int count = 0;
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    // The new value is sent as it stands: left to right in one poll is a single event from -1 to
    // 1, with no stop at 0.
    if (now[j].x != old[j].x) AddEvent(events, &count, j + 1, EV_ABS, ABS_X, now[j].x);
    if (now[j].y != old[j].y) AddEvent(events, &count, j + 1, EV_ABS, ABS_Y, now[j].y);
    if (now[j].fire != old[j].fire)
      AddEvent(events, &count, j + 1, EV_KEY, kFireButton, now[j].fire);
    if (now[j].extra != old[j].extra) {
      AddEvent(events, &count, j + 1, EV_KEY, kExtraButton, now[j].extra);
    }
  }
  return count;
}

int DiffJoysticks(const configformat::ControlMap& config, uint32_t before, uint32_t after,
                  JoyEvent events[kMaxJoyEvents]) {
  if (before == after) return 0;  // the usual poll: nothing moved
  JoyState old[configformat::kJoysticks], now[configformat::kJoysticks];
  // Both states are worked out afresh from the bit sets, so nothing has to be remembered between
  // polls but the closed positions.
  ReadJoysticks(config, before, old);
  ReadJoysticks(config, after, now);
  return DiffStates(old, now, events);
}

int DiffConfigs(const configformat::ControlMap& before, const configformat::ControlMap& after,
                uint32_t closed, JoyEvent events[kMaxJoyEvents]) {
  JoyState old[configformat::kJoysticks], now[configformat::kJoysticks];
  // The same held switches go through both maps, so one that changes from left to right moves x
  // from -1 to 1.
  ReadJoysticks(before, closed, old);
  ReadJoysticks(after, closed, now);
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (!configformat::JoystickConfigured(before, j + 1)) old[j] = JoyState{};
    // Equal states yield no events. Without this, a held fire button of a joystick that goes would
    // send a release, though ReloadConfig has its device destroyed before the events are sent.
    if (!configformat::JoystickConfigured(after, j + 1)) now[j] = old[j];
  }
  return DiffStates(old, now, events);
}

}  // namespace kavrojoy
