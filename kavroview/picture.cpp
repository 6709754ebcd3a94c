// The live picture put into the screen model's cells.

#include "kavroview/picture.h"

#include <algorithm>
#include <bit>
#include <string_view>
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
constexpr int kUnheldRow = 6;    // then the worn switches, the port note, the mending's words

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
// width where the file places no such control; chosen and open, ">left<".
std::string ControlMark(const configformat::ControlMap& map, const PictureState& state,
                        int joystick, ControlKind kind) {
  const portio::SwitchId& cell = configformat::MapCell(map, joystick, kind);
  std::string word = configformat::ControlWord(kind);
  bool chosen = state.chosen.joystick == joystick && state.chosen.kind == kind;
  if (cell.line == portio::kNoLine && !chosen) return std::string(word.size() + 2, ' ');
  bool lit =
      cell.line != portio::kNoLine && (state.closed >> portio::PositionNumber(cell) & 1) != 0;
  if (lit) {
    for (char& ch : word) ch = static_cast<char>(util::AsciiUpper(static_cast<uint8_t>(ch)));
    return "[" + word + "]";
  }
  return chosen ? ">" + word + "<" : " " + word + " ";
}

// |text| cut into rows of |width| columns at blanks, each row ending in a blank as
// the console's wrapping leaves them (a word longer than a row is cut); none for
// an empty text.
std::vector<std::string> WrapRows(std::string_view text, size_t width) {
  std::vector<std::string> rows;
  while (!text.empty()) {
    size_t take = text.size();
    if (take >= width) {
      size_t blank = text.rfind(' ', width - 1);
      take = blank == std::string_view::npos || blank == 0 ? width : blank;
    }
    rows.emplace_back(text.substr(0, take));
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return rows;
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
  std::string rows[kFullPictureRows];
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
            ControlMark(config.map, state, joystick, place.kind));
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
  int height = PictureRows(screen->rows);
  // The rows from the closed switches' to the help row's: a taller window shows all
  // of it; in a short one, what the port and the mending say now comes first, and a
  // row that would read "none" gives way.
  size_t room = static_cast<size_t>(height - 1 - kUnheldRow);
  std::vector<std::string> note = WrapRows(state.portNote, width);
  std::vector<std::string> mend = WrapRows(state.mendWords, width);
  bool unheldClosed = (state.closed & unheld) != 0;
  size_t need = 2 + note.size() + mend.size();
  bool showWorn = need <= room;
  if (!showWorn) --need;
  bool showClosed = need <= room || unheldClosed;
  size_t left = room - (showClosed ? 1 : 0);
  if (mend.size() > left) mend.resize(left);
  if (note.size() + mend.size() > left) note.resize(left - mend.size());
  std::vector<std::string> words;
  if (showClosed)
    words.push_back(NameList(config, "Closed, held by no control: ", state.closed & unheld, width));
  if (showWorn) {
    words.push_back(NameList(
        config, "Worn, still bouncing " + std::to_string(state.holdMs) + " ms after a change: ",
        state.worn, width));
  }
  words.insert(words.end(), note.begin(), note.end());
  words.insert(words.end(), mend.begin(), mend.end());
  for (size_t row = 0; row < words.size(); ++row) rows[kUnheldRow + row] = words[row];
  rows[height - 1] = state.help;

  for (int row = 0; row < screen->rows; ++row) {
    SetRow(screen, row, row < height ? rows[row] : std::string());
  }
  // Only a cursor that moves is a change: a picture drawn the same is no new frame.
  if (screen->col != 0 || screen->row != height - 1) console::GotoXY(screen, 1, height);
}

int PictureRows(int windowRows) { return std::clamp(windowRows, kPictureRows, kFullPictureRows); }

}  // namespace kavroview
