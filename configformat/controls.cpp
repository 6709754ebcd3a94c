// The controls' words and letters, and the documented example's map.

#include "configformat/controls.h"

namespace configformat {

namespace {

// Indexed by ControlIndex, as kLetters is, so both must keep the enum's order: kUp is 3, its index
// 2, which gives "up" and 'u'.
constexpr const char* kWords[kControlKinds] = {"left", "right", "up", "down", "fire", "extra"};
// One element longer than the controls, for the null that ends the string literal.
constexpr char kLetters[kControlKinds + 1] = "lrudf*";

}  // namespace

// |kind| must be one of the six: ControlKind{0}, the kind of an empty JoyControl, would index at
// -1.
const char* ControlWord(ControlKind kind) { return kWords[ControlIndex(kind)]; }

char ControlLetter(ControlKind kind) { return kLetters[ControlIndex(kind)]; }

// Searches through ControlLetter, so the letters written and the letters read come from one table.
// |kind| is left untouched on false.
bool ControlFromLetter(char letter, ControlKind* kind) {
  for (ControlKind candidate : kAllControls) {
    if (ControlLetter(candidate) != letter) continue;
    *kind = candidate;
    return true;
  }
  return false;
}

bool FindCell(const ControlMap& map, portio::SwitchId position, JoyControl* control) {
  // Unassigned cells are (0, kNoLine) themselves, so without this test an unassigned |position|
  // would match the first of them.
  if (position.line == portio::kNoLine) return false;
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    for (ControlKind kind : kAllControls) {
      const portio::SwitchId& cell = MapCell(map, joystick, kind);
      if (cell.address != position.address || cell.line != position.line) continue;
      *control = JoyControl{static_cast<uint8_t>(joystick), kind};
      return true;
    }
  }
  return false;
}

bool JoystickConfigured(const ControlMap& map, int joystick) {
  for (ControlKind kind : kAllControls) {
    if (kind != ControlKind::kExtra && MapCell(map, joystick, kind).line == portio::kNoLine) {
      return false;
    }
  }
  return true;
}

bool ControlAt(const ControlMap& map, portio::SwitchId position, JoyControl* control) {
  JoyControl found;
  // Only FindCell's first match is judged: when its joystick is incomplete, no later cell is
  // tried. |control| keeps its old value on false.
  if (!FindCell(map, position, &found) || !JoystickConfigured(map, found.joystick)) return false;
  *control = found;
  return true;
}

ControlMap ExampleControlMap() {
  ControlMap map;
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    portio::SenseLine line = joystick <= 3 ? portio::kPaperEndLine : portio::kBusyLine;
    // Joysticks 1 and 4 start at address 0, 2 and 5 at 5, 3 and 6 at 10; joystick 6's fire, index
    // 4, thus lands on 14.
    int first = 5 * ((joystick - 1) % 3);
    for (ControlKind kind : kAllControls) {
      if (kind == ControlKind::kExtra) continue;
      MapCell(&map, joystick, kind) =
          portio::SwitchId{static_cast<uint8_t>(first + ControlIndex(kind)), line};
    }
  }
  MapCell(&map, 3, ControlKind::kExtra) = portio::SwitchId{15, portio::kBusyLine};
  return map;
}

}  // namespace configformat
