// What a reading of the configuration file leaves out, in words for the user: the
// joysticks without all five main controls, and the extra buttons that cannot be
// told from free positions.

#include "configformat/configformat.h"

namespace configformat {

namespace {

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last item is joined by "and", earlier ones by a comma: one item stands alone, two give
    // "a and b". An empty list gives an empty text.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// |named| is the joystick's ConfigReading::partial, with bit ControlIndex(kind) set for a control
// the file names. 0x1E has bits 1 to 4 set: right, up, down and fire are held and left is missing.
// ReadingNotes passes no zero, so the first list has at least one word.
std::string PartialNote(int joystick, uint8_t named) {
  std::vector<std::string> held, missing;
  for (ControlKind kind : kAllControls) {
    bool inFile = (named >> ControlIndex(kind) & 1) != 0;
    if (inFile) held.push_back(ControlWord(kind));
    // An extra button is optional, so it can be listed as held but not as missing.
    if (!inFile && kind != ControlKind::kExtra) missing.push_back(ControlWord(kind));
  }
  return "joystick " + std::to_string(joystick) + " is left out: the file names its " +
         Listed(held) + " but not its " + Listed(missing) +
         ", and a joystick needs all five of left, right, up, down and fire; its switches "
         "press nothing";
}

// |joystick| is 1 or 2 and doubles as the number of the sense line, since Settle keeps for each of
// them only the positions on the line of the same number. That is why addresses alone identify the
// switches and one line name serves them all.
std::string DoubtNote(int joystick, uint32_t positions) {
  std::vector<std::string> addresses;
  for (int position = 0; position < portio::kMatrixPositions; ++position) {
    if ((positions >> position & 1) != 0) {
      addresses.push_back(std::to_string(portio::PositionSwitch(position).address));
    }
  }
  // Picks singular or plural in three places of the sentence below.
  bool one = addresses.size() == 1;
  std::string number = std::to_string(joystick);
  return "joystick " + number + "'s extra button is left out: the file reads '" + number +
         " *' at address" + (one ? " " : "es ") + Listed(addresses) + " of the " +
         (joystick == portio::kPaperEndLine ? "paper-end" : "busy") +
         " line, which kavrocfg writes both for that button and for a switch no control "
         "holds, so " +
         (one ? "that switch presses" : "those switches press") + " nothing. If joystick " +
         number + " has an extra button " + (one ? "there" : "at one of them") +
         ", learn the joysticks again with it as joystick " +
         (joystick == 1 ? "2 to 6" : "1 or 3 to 6") +
         ": an extra button on the paper-end line is told apart for every joystick but 1, "
         "on the busy line for every joystick but 2";
}

}  // namespace

// Notes come in joystick order, at most one for each joystick in a reading that Settle filled: it
// sets partial only where a main control is missing and doubtfulExtra only where none is.
std::vector<std::string> ReadingNotes(const ConfigReading& reading) {
  std::vector<std::string> notes;
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    if (reading.partial[joystick - 1] != 0) {
      notes.push_back(PartialNote(joystick, reading.partial[joystick - 1]));
    }
    if (reading.doubtfulExtra[joystick - 1] != 0) {
      notes.push_back(DoubtNote(joystick, reading.doubtfulExtra[joystick - 1]));
    }
  }
  return notes;
}

}  // namespace configformat
