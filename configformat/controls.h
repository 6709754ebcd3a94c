// The controls of a joystick and the map of which matrix position each one
// occupies: what kavrocfg learns, the configuration file states, kavrosim closes
// and kavrojoy reports.
#pragma once

#include <cstdint>

#include "portio/matrix.h"

namespace configformat {

// The six controls of a joystick, in the order they are learned and written.
enum class ControlKind : uint8_t { kLeft = 1, kRight, kUp, kDown, kFire, kExtra };
constexpr int kJoysticks = 6;
constexpr int kControlKinds = 6;

// Every control, in order, for loops over them.
constexpr ControlKind kAllControls[kControlKinds] = {ControlKind::kLeft, ControlKind::kRight,
                                                     ControlKind::kUp,   ControlKind::kDown,
                                                     ControlKind::kFire, ControlKind::kExtra};

// |kind|'s place in that order, from 0.
constexpr int ControlIndex(ControlKind kind) { return static_cast<int>(kind) - 1; }

// The word shown while a control is learned ("left" ... "extra"), and its letter in
// the configuration file ("lrudf*").
const char* ControlWord(ControlKind kind);
char ControlLetter(ControlKind kind);

// The control whose file letter is |letter|; false for any other byte.
bool ControlFromLetter(char letter, ControlKind* kind);

// Which matrix position each control occupies; (0, kNoLine) where none does.
struct ControlMap {
  portio::SwitchId cells[kJoysticks][kControlKinds] = {};  // [joystick - 1][ControlIndex(kind)]
};

// The cell of joystick |joystick| (1 to 6) and control |kind|.
inline portio::SwitchId& MapCell(ControlMap* map, int joystick, ControlKind kind) {
  return map->cells[joystick - 1][ControlIndex(kind)];
}
inline const portio::SwitchId& MapCell(const ControlMap& map, int joystick, ControlKind kind) {
  return map.cells[joystick - 1][ControlIndex(kind)];
}

// The control at one matrix position: its joystick and kind; joystick 0 where none.
struct JoyControl {
  uint8_t joystick = 0;               // 1 to 6
  ControlKind kind = ControlKind{0};  // none while joystick is 0
  bool operator==(const JoyControl&) const = default;
};

// The first cell of |map|, joystick-major and in ControlKind order within a
// joystick, that holds |position| (line 1 or 2); false when no cell does. An
// unassigned cell holds nothing. Says what the map states, whether or not the
// joystick is complete: what learning and writing need.
bool FindCell(const ControlMap& map, portio::SwitchId position, JoyControl* control);

// What a map means in use, for every program that acts on or shows a configuration.
//
// A joystick exists only when all five of its main controls (left, right, up, down
// and fire) hold a position: only then does it get a device or a picture, and only
// then does its extra button count.
bool JoystickConfigured(const ControlMap& map, int joystick);

// The control that closing the switch at |position| operates: the cell that holds
// it (FindCell), when that cell's joystick exists (JoystickConfigured). False for
// every other position: a position no control of an existing joystick holds
// presses nothing.
bool ControlAt(const ControlMap& map, portio::SwitchId position, JoyControl* control);

// The documented example: joysticks 1 to 3 on the paper-end line at addresses 0 to
// 14 and joysticks 4 to 6 likewise on the busy line, each as left, right, up, down,
// fire; joystick 3's extra at (15, busy); no other extra.
ControlMap ExampleControlMap();

}  // namespace configformat
