// The live picture put into the screen model's cells.

#include "kavroview/picture.h"

#include <bit>
#include <vector>

#include "console/console.h"
#include "util/ascii.h"

namespace kavroview {

namespace {

using configformat::ControlKind;

constexpr int kJoystickWidth = 13;  // one joystick's columns

// The picture's rows, counted from 0.
constexpr int kTitleRow = 0;
constexpr int kJoystickRow = 1;  // "joystick N", then the four rows of its controls
constexpr int kUnheldRow = 7;
constexpr int kWornRow = 8;

// Where each control's word stands within its joystick's rows and columns; the
// brackets of a lit one take the column on either side.
struct ControlPlace {
  ControlKind kind;
  int row;  // below kJoystickRow
  int col;  // within the joystick's columns
};
constexpr ControlPlace kPlaces[] = {
    {ControlKind::kUp, 1, 5},   {ControlKind::kLeft, 2, 1}, {ControlKind::kRight, 2, 7},
    {ControlKind::kDown, 3, 4}, {ControlKind::kFire, 4, 1}, {ControlKind::kExtra, 4, 7},
};

// Puts |text| at |col| (from 0) of |line|, growing the line with blanks as needed.
void Place(std::string* line, size_t col, const std::string& text) {
  if (line->size() < col + text.size()) line->resize(col + text.size(), ' ');
  line->replace(col, text.size(), text);
}

// A control as shown: " left " while open, "[LEFT]" while closed, blanks of that
// width where the file places no such control.
std::string ControlMark(const configformat::ControlMap& map, uint32_t closed, int joystick,
                        ControlKind kind) {
  const portio::SwitchId& cell = configformat::MapCell(map, joystick, kind);
  std::string word = configformat::ControlWord(kind);
  if (cell.line == portio::kNoLine) return std::string(word.size() + 2, ' ');
  bool lit = (closed >> portio::PositionNumber(cell) & 1) != 0;
  if (!lit) return " " + word + " ";
  for (char& ch : word) ch = static_cast<char>(util::AsciiUpper(static_cast<uint8_t>(ch)));
  return "[" + word + "]";
}

// |lead| and the names of |positions|, as many as fit in |width| columns, then how
// many more there are; |lead| and "none" when there are none.
std::string NameList(const configformat::ConfigReading& config, const std::string& lead,
                     uint32_t positions, size_t width) {
  if (positions == 0) return lead + "none";
  std::string text = lead;
  int left = std::popcount(positions);
  for (; positions != 0; positions &= positions - 1) {
    std::string name = PositionName(config, std::countr_zero(positions));
    std::string more = left > 1 ? ", and " + std::to_string(left - 1) + " more" : "";
    // The last name needs no room for "and N more", any other does.
    if (text.size() + name.size() + (left > 1 ? 2 + more.size() : 0) > width) {
      return text == lead ? lead + std::to_string(left) + " switches"
                          : text + ", and " + std::to_string(left) + " more";
    }
    text += (text == lead ? "" : ", ") + name;
    --left;
  }
  return text;
}

// Puts |text| in row |row| (from 0), blank-padded to the screen's width and cut to
// it; a row that already reads so is no change.
void SetRow(console::Screen* screen, int row, std::string text) {
  text.resize(static_cast<size_t>(screen->cols), ' ');
  console::PutCells(screen, 1, row + 1, text);
}

}  // namespace

std::string PositionName(const configformat::ConfigReading& config, int position) {
  portio::SwitchId at = portio::PositionSwitch(position);
  std::string where = "address " + std::to_string(at.address) +
                      (at.line == portio::kPaperEndLine ? " paper-end" : " busy");
  configformat::JoyControl control;
  if (!configformat::ControlAt(config.map, at, &control)) {
    // The file cannot say whether this is an extra button or a free position; name
    // the doubt rather than guess.
    for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
      if ((config.doubtfulExtra[joystick - 1] >> position & 1) != 0) {
        return where + " (joystick " + std::to_string(joystick) + "'s extra?)";
      }
    }
    return where;
  }
  return "joystick " + std::to_string(control.joystick) + " " +
         configformat::ControlWord(control.kind) + " (" + where + ")";
}

void DrawPicture(console::Screen* screen, const configformat::ConfigReading& config,
                 const PictureState& state) {
  std::string rows[kPictureRows];
  rows[kTitleRow] = state.title;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    size_t col = static_cast<size_t>((joystick - 1) * kJoystickWidth);
    Place(&rows[kJoystickRow], col, "joystick " + std::to_string(joystick));
    if (!configformat::JoystickConfigured(config.map, joystick)) {
      Place(&rows[kJoystickRow + 2], col, "  absent:");
      Place(&rows[kJoystickRow + 3], col, "  not in the");
      Place(&rows[kJoystickRow + 4], col, "  file");
      continue;
    }
    for (const ControlPlace& place : kPlaces) {
      Place(&rows[kJoystickRow + place.row], col + static_cast<size_t>(place.col) - 1,
            ControlMark(config.map, state.closed, joystick, place.kind));
    }
  }
  uint32_t unheld = 0;
  for (int position = 0; position < portio::kMatrixPositions; ++position) {
    configformat::JoyControl control;
    if (!configformat::ControlAt(config.map, portio::PositionSwitch(position), &control)) {
      unheld |= uint32_t{1} << position;
    }
  }
  size_t width = static_cast<size_t>(screen->cols);
  rows[kUnheldRow] = NameList(config, "Closed, held by no control: ", state.closed & unheld, width);
  rows[kWornRow] = NameList(
      config,
      "Worn, still bouncing " + std::to_string(state.holdMs) + " ms after a change: ", state.worn,
      width);
  rows[kHelpRow - 1] = "Move a joystick: what it closes lights up here.  q or Escape: end";

  for (int row = 0; row < screen->rows; ++row) {
    SetRow(screen, row, row < kPictureRows ? rows[row] : std::string());
  }
  // Only a cursor that moves is a change: a picture drawn the same is no new frame.
  if (screen->col != 0 || screen->row != kHelpRow - 1) console::GotoXY(screen, 1, kHelpRow);
}

}  // namespace kavroview
