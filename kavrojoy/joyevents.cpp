// Joystick states from the closed switches, and the events between two of them.

#include "kavrojoy/joyevents.h"

namespace {

int8_t Axis(bool towardsMinus, bool towardsPlus) {
  if (towardsMinus == towardsPlus) return 0;
  return towardsMinus ? -1 : 1;
}

void AddEvent(JoyEvent events[], int* count, int joystick, uint16_t type, uint16_t code,
              int32_t value) {
  events[(*count)++] = JoyEvent{static_cast<uint8_t>(joystick), type, code, value};
}

}  // namespace

void ReadJoysticks(const JoyConfig& config, uint32_t closed, JoyState states[kJoysticks]) {
  bool held[kJoysticks][kControlKinds] = {};
  for (int position = 0; position < kMatrixPositions; ++position) {
    const JoyControl& control = config.positions[position];
    if (control.joystick != 0 && (closed >> position & 1) != 0) {
      held[control.joystick - 1][ControlIndex(control.kind)] = true;
    }
  }
  for (int j = 0; j < kJoysticks; ++j) {
    states[j].x = Axis(held[j][ControlIndex(ControlKind::kLeft)], held[j][ControlIndex(ControlKind::kRight)]);
    states[j].y = Axis(held[j][ControlIndex(ControlKind::kUp)], held[j][ControlIndex(ControlKind::kDown)]);
    states[j].fire = held[j][ControlIndex(ControlKind::kFire)];
    states[j].extra = held[j][ControlIndex(ControlKind::kExtra)];
  }
}

int DiffStates(const JoyState old[kJoysticks], const JoyState now[kJoysticks],
               JoyEvent events[kMaxJoyEvents]) {
  int count = 0;
  for (int j = 0; j < kJoysticks; ++j) {
    if (now[j].x != old[j].x) AddEvent(events, &count, j + 1, EV_ABS, ABS_X, now[j].x);
    if (now[j].y != old[j].y) AddEvent(events, &count, j + 1, EV_ABS, ABS_Y, now[j].y);
    if (now[j].fire != old[j].fire) AddEvent(events, &count, j + 1, EV_KEY, kFireButton, now[j].fire);
    if (now[j].extra != old[j].extra) {
      AddEvent(events, &count, j + 1, EV_KEY, kExtraButton, now[j].extra);
    }
  }
  return count;
}

int DiffJoysticks(const JoyConfig& config, uint32_t before, uint32_t after,
                  JoyEvent events[kMaxJoyEvents]) {
  if (before == after) return 0;  // the usual poll: nothing moved
  JoyState old[kJoysticks], now[kJoysticks];
  ReadJoysticks(config, before, old);
  ReadJoysticks(config, after, now);
  return DiffStates(old, now, events);
}

int DiffConfigs(const JoyConfig& before, const JoyConfig& after, uint32_t closed,
                JoyEvent events[kMaxJoyEvents]) {
  JoyState old[kJoysticks], now[kJoysticks];
  ReadJoysticks(before, closed, old);
  ReadJoysticks(after, closed, now);
  for (int j = 0; j < kJoysticks; ++j) {
    if (!JoystickConfigured(before, j + 1)) old[j] = JoyState{};
    if (!JoystickConfigured(after, j + 1)) now[j] = old[j];
  }
  return DiffStates(old, now, events);
}
