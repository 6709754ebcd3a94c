// The front panel: the example wiring, the keys that close and open switches, and
// the panel's rows put into the screen model's cells in place.

#include "kavrosim/panel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "util/ascii.h"

namespace kavrosim {

namespace {

constexpr int kCrossWidth = 11;  // one joystick's columns on the panel

bool IsClosed(uint32_t closedSwitches, portio::SwitchId position) {
  return position.line != portio::kNoLine &&
         (closedSwitches & portio::SwitchBit(position.address, position.line)) != 0;
}

void ToggleControl(const PanelState& state, portio::SimPortRecord* port,
                   const configformat::ControlMap& wiring, configformat::ControlKind control) {
  portio::SwitchId position = configformat::MapCell(wiring, state.joystick, control);
  if (position.line == portio::kNoLine) return;
  if (IsClosed(portio::SimLoad(port->closedSwitches), position)) {
    portio::SimSetSwitch(port, position.address, position.line, false);
  } else if (state.oneAtATime) {
    portio::SimStore(port->closedSwitches, portio::SwitchBit(position.address, position.line));
  } else {
    portio::SimSetSwitch(port, position.address, position.line, true);
  }
}

// Puts |text| at |col| (from 0) of |line|, growing the line with blanks as needed.
void Place(std::string* line, size_t col, const std::string& text) {
  if (line->size() < col + text.size()) line->resize(col + text.size(), ' ');
  line->replace(col, text.size(), text);
}

std::string Format(const char* format, auto... values) {
  char text[96];
  snprintf(text, sizeof text, format, values...);
  return text;
}

// A control on the cross: blank when not wired, " l " when open, "[L]" when closed;
// the letter is the first of the control's word.
std::string ControlMark(const configformat::ControlMap& wiring, uint32_t closedSwitches,
                        int joystick, configformat::ControlKind control) {
  portio::SwitchId position = configformat::MapCell(wiring, joystick, control);
  if (position.line == portio::kNoLine) return "   ";
  char letter = configformat::ControlWord(control)[0];
  if (!IsClosed(closedSwitches, position)) return std::string{' ', letter, ' '};
  return std::string{'[', static_cast<char>(util::AsciiUpper(letter)), ']'};
}

// Puts |text| in row |row| (from 0), blank-padded to the screen's width and cut to
// it; a row that already reads so is no change.
void SetRow(console::Screen* screen, int row, std::string text) {
  text.resize(screen->cols, ' ');
  console::PutCells(screen, 1, row + 1, text);
}

}  // namespace

configformat::ControlMap PanelWiring() {
  configformat::ControlMap wiring = configformat::ExampleControlMap();
  configformat::MapCell(&wiring, 1, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kBusyLine};
  configformat::MapCell(&wiring, 3, configformat::ControlKind::kExtra) =
      portio::SwitchId{15, portio::kPaperEndLine};
  return wiring;
}

void HandlePanelKey(PanelState* state, portio::SimFileLayout* file,
                    const configformat::ControlMap& wiring, uint8_t key, uint8_t scan) {
  portio::SimPortRecord* port = &file->ports[state->port - 1];
  if (key == console::kKeyExtended) {
    switch (scan) {
      case console::kScanLeft:
        ToggleControl(*state, port, wiring, configformat::ControlKind::kLeft);
        break;
      case console::kScanRight:
        ToggleControl(*state, port, wiring, configformat::ControlKind::kRight);
        break;
      case console::kScanUp:
        ToggleControl(*state, port, wiring, configformat::ControlKind::kUp);
        break;
      case console::kScanDown:
        ToggleControl(*state, port, wiring, configformat::ControlKind::kDown);
        break;
      default: break;
    }
    return;
  }
  // Caps Lock must not change what a key does.
  key = util::AsciiLower(key);
  switch (key) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6': state->joystick = key - '0'; break;
    case 'a': ToggleControl(*state, port, wiring, configformat::ControlKind::kLeft); break;
    case 'd': ToggleControl(*state, port, wiring, configformat::ControlKind::kRight); break;
    case 'w': ToggleControl(*state, port, wiring, configformat::ControlKind::kUp); break;
    case 's': ToggleControl(*state, port, wiring, configformat::ControlKind::kDown); break;
    case ' ':
    case 'f': ToggleControl(*state, port, wiring, configformat::ControlKind::kFire); break;
    case 'e': ToggleControl(*state, port, wiring, configformat::ControlKind::kExtra); break;
    case '0':
    case console::kKeyBackspace: portio::SimStore(port->closedSwitches, uint32_t{0}); break;
    case 'o': state->oneAtATime = !state->oneAtATime; break;
    case 'p': state->port = state->port % 3 + 1; break;
    case 'b': {
      uint16_t base =
          portio::SimLoad(port->base) != 0 ? 0 : portio::kSimDefaultBases[state->port - 1];
      portio::SimStore(port->base, base);
      break;
    }
    case 'q':
    case console::kKeyEscape: state->quit = state->quitKeys; break;
    default: break;
  }
}

void FollowAsked(PanelState* state, uint32_t word, uint32_t closedSwitches) {
  if (word == state->asked || closedSwitches != 0) return;
  state->asked = word;
  portio::SimAsked asked;
  if (!portio::ParseSimAskedWord(word, &asked)) return;
  state->port = asked.port;
  state->joystick = asked.joystick;
}

PanelSample SamplePort(const portio::SimFileLayout& file, const PanelState& state) {
  const portio::SimPortRecord& port = file.ports[state.port - 1];
  PanelSample sample;
  sample.port.base = portio::SimLoad(port.base);
  sample.port.data = portio::SimLoad(port.data);
  sample.port.idleStatus = portio::SimLoad(port.idleStatus);
  sample.port.closedSwitches = portio::SimLoad(port.closedSwitches);
  sample.port.writeCount = portio::SimLoad(port.writeCount);
  sample.port.readCount = portio::SimLoad(port.readCount);
  sample.status = portio::SimStatusFor(sample.port);
  return sample;
}

std::string RateText(double perSecond) {
  // Three figures at most, and a unit that keeps them under 1000: never wider
  // than kRateTextWidth, which the panel's counters make room for.
  static constexpr const char* kUnits[] = {"", "k", "M", "G", "T"};
  double value = std::max(perSecond, 0.0);
  size_t unit = 0;
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1e3;
    ++unit;
  }
  value = std::min(value, 999.0);
  if (unit > 0 && value < 9.995) return Format("%.2f%s/s", value, kUnits[unit]);
  if (unit > 0 && value < 99.95) return Format("%.1f%s/s", value, kUnits[unit]);
  return Format("%.0f%s/s", value, kUnits[unit]);
}

void DrawPanel(console::Screen* screen, const PanelState& state,
               const configformat::ControlMap& wiring, const PanelSample& sample) {
  const portio::SimPortRecord& port = sample.port;
  uint32_t closed = port.closedSwitches;
  std::string rows[kPanelRows];

  // The six joysticks side by side, each a cross: up over left, fire, right; down
  // under fire, the extra button beside it.
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    size_t col = static_cast<size_t>(joystick - 1) * kCrossWidth;
    std::string number = std::to_string(joystick);
    Place(&rows[0], col, joystick == state.joystick ? "[" + number + "]" : " " + number + " ");
    Place(&rows[0], col + 5, ControlMark(wiring, closed, joystick, configformat::ControlKind::kUp));
    Place(&rows[1], col + 2,
          ControlMark(wiring, closed, joystick, configformat::ControlKind::kLeft));
    Place(&rows[1], col + 5,
          ControlMark(wiring, closed, joystick, configformat::ControlKind::kFire));
    Place(&rows[1], col + 8,
          ControlMark(wiring, closed, joystick, configformat::ControlKind::kRight));
    Place(&rows[2], col + 5,
          ControlMark(wiring, closed, joystick, configformat::ControlKind::kDown));
    Place(&rows[2], col + 8,
          ControlMark(wiring, closed, joystick, configformat::ControlKind::kExtra));
  }

  // The matrix: every position, closed or open, and the address the data
  // register selects now.
  bool selected = (port.data & portio::kAddressSelectBit) != 0;
  unsigned address = port.data & portio::kAddressMask;
  rows[3] = "address   ";
  rows[4] = "paper-end ";
  rows[5] = "busy      ";
  rows[6] = "scanned   ";
  for (int a = 0; a < portio::kSwitchAddresses; ++a) {
    uint8_t at = static_cast<uint8_t>(a);
    rows[3] += Format("%3d", a);
    rows[4] += IsClosed(closed, {at, portio::kPaperEndLine}) ? "  #" : "  .";
    rows[5] += IsClosed(closed, {at, portio::kBusyLine}) ? "  #" : "  .";
    rows[6] += selected && address == at ? "  ^" : "   ";
  }
  rows[7] = selected ? Format("data 0x%02X  address %-2u selected", port.data, address)
                     : Format("data 0x%02X  no address (bit 4 clear)", port.data);
  Place(&rows[7], 38, Format("status 0x%02X (idle 0x%02X)", sample.status, port.idleStatus));

  rows[8] = port.base != 0 ? Format("port %d 0x%03X", state.port, port.base)
                           : Format("port %d absent", state.port);
  Place(&rows[8], 14,
        Format("writes %10u %-*s", port.writeCount, kRateTextWidth,
               RateText(sample.writesPerSecond).c_str()));
  Place(&rows[8], 41,
        Format("reads %10u %s", port.readCount, RateText(sample.readsPerSecond).c_str()));

  rows[9] = "1-6 joystick  arrows/wasd move  space/f fire  e extra";
  rows[10] = std::string("0 release all  o one at a time: ") + (state.oneAtATime ? "on " : "off") +
             "  p port  b port on/off" + (state.quitKeys ? "  q quit" : "");

  for (int row = 0; row < screen->rows; ++row) {
    SetRow(screen, row, row < kPanelRows ? rows[row] : std::string());
  }
  int cursorCol = std::min((state.joystick - 1) * kCrossWidth + 1, screen->cols - 1);
  // Only a cursor that moves is a change: a panel drawn the same is no new frame.
  if (screen->col != cursorCol || screen->row != 0) console::GotoXY(screen, cursorCol + 1, 1);
}

}  // namespace kavrosim
