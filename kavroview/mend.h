// Mending one control of a file where the mistake is seen: a control chosen (by the
// arrows, or by moving the joystick that lights it), learned again from the matrix
// as hands-free learning learns (a position no other control holds, closed alone
// and settled), and the file saved with kavrocfg's own save, nothing else in it
// changed.
#pragma once

#include <cstdint>
#include <string>

#include "configformat/configformat.h"
#include "filereplace/filereplace.h"
#include "switchread/reading.h"

namespace kavroview {

enum class MendStep : uint8_t {
  kLooking,   // the picture at rest: a control may be chosen and learned again
  kLearning,  // a control waits for its switch
  kQuitting,  // an end was asked for with a mended map not saved
};

// What the mending remembers. Zero-initialised, then StartMend.
struct Mend {
  std::string path;                // the file, and how the words name it
  std::string name;                // "JOY1.cfg"
  filereplace::FileSeen seen;      // the file as it was read (or last saved): all a save replaces
  configformat::ControlMap named;  // what the file is to name, every control (ConfigReading::named)
  configformat::ControlMap saved;  // what it names now
  configformat::JoyControl chosen;  // joystick 0: none chosen yet
  MendStep step = MendStep::kLooking;

  // While learning: the map as it was before (Escape puts it back), and the controls
  // still to learn, the one learned now last, each with the position it held before
  // (line kNoLine: none). A control learned again holds no
  // position meanwhile, so that its switch and the one it held are free to take.
  configformat::ControlMap before;
  configformat::JoyControl toLearn[configformat::kJoysticks * configformat::kControlKinds];
  portio::SwitchId heldBefore[configformat::kJoysticks * configformat::kControlKinds];
  int toLearnCount = 0;
  bool awaitOpen = false;          // nothing counts until every switch has been seen open
  configformat::JoyControl offer;  // the control that holds the position found last; 0: none

  std::string words;  // what the mending says now
};

// "joystick 1's up".
std::string ControlName(configformat::JoyControl control);

// Starts the mending of the file at |path|, seen as |seen| and read as |reading|.
void StartMend(Mend* mend, const std::string& path, const filereplace::FileSeen& seen,
               const configformat::ConfigReading& reading);

// Whether what the file is to name differs from what it names.
bool Unsaved(const Mend& mend);

// Moves the choice with an arrow key's scan code (console::kScanLeft and the like):
// left and right to the joystick before or after among those |reading| sets up, up
// and down to the control before or after. False for any other code.
bool MoveChoice(Mend* mend, const configformat::ConfigReading& reading, uint8_t scan);

// Chooses the control that |closing| (positions that closed at this read) lights in
// |reading|, the lowest first; nothing while not kLooking.
void ChooseLit(Mend* mend, const configformat::ConfigReading& reading, uint32_t closing);

// Enter: while looking, learns the chosen control again, unless the file cannot be
// written (the words say why and nothing changes); while learning with a control
// offered, learns that one first. False when there was nothing to do.
bool Enter(Mend* mend);

// Escape while learning: every control as it was before the learning began.
void StopLearning(Mend* mend);

// Takes one read of the matrix while learning: the first switch closed alone and
// settled once every switch has been seen open is the control's. Where another
// control holds it, the two are swapped when the position this control held before
// is free (two controls that took each other's switches, mended with one move);
// else the holder is offered to learn first. True when the map changed.
bool LearnFromRead(Mend* mend, const switchread::SwitchReader& reader, int64_t nowNs);

// Saves the map with kavrocfg's save (temporary file .kavroview.*, the file's owner,
// group and mode kept). The words say what became of it; false when it failed, the
// file then as it was.
bool SaveMend(Mend* mend);

}  // namespace kavroview
