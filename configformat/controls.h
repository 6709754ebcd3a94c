// The controls of a joystick and the map of which matrix position each one
// occupies: what kavrocfg learns, the configuration file states, kavrosim closes
// and kavrojoy reports.
#pragma once

#include <cstdint>

#include "portio/portio.h"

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

// The documented example: joysticks 1 to 3 on the paper-end line at addresses 0 to
// 14 and joysticks 4 to 6 likewise on the busy line, each as left, right, up, down,
// fire; joystick 3's extra at (15, busy); no other extra.
ControlMap ExampleControlMap();

}  // namespace configformat
