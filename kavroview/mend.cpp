// Mending one control of a file: the choice, the learning and the save.

#include "kavroview/mend.h"

#include <bit>
#include <cerrno>
#include <unistd.h>

#include "configsave/configsave.h"
#include "console/keys.h"

namespace kavroview {

namespace {

using configformat::ControlKind;
using configformat::JoyControl;

// The start of the temporary file's name beside the file: whose it is, should a
// crash leave it.
constexpr std::string_view kTempPrefix = ".kavroview.";

// What to do for |control|: "move joystick 1 up", "press joystick 1's fire".
std::string MoveWords(JoyControl control) {
  if (control.kind == ControlKind::kFire || control.kind == ControlKind::kExtra) {
    return "press " + ControlName(control);
  }
  return "move joystick " + std::to_string(control.joystick) + " " +
         configformat::ControlWord(control.kind);
}

// The words while a control waits for its switch.
std::string LearningWords(const Mend& mend) {
  JoyControl now = mend.toLearn[mend.toLearnCount - 1];
  std::string words = "Learning " + ControlName(now) + ": " + MoveWords(now) + ", then let go";
  if (mend.toLearnCount > 1) words += " (then " + ControlName(mend.toLearn[0]) + ")";
  return words + ". Escape: stop.";
}

// Starts the learning of |control|: it holds no position until it is learned.
void LearnNext(Mend* mend, JoyControl control) {
  portio::SwitchId& cell = configformat::MapCell(&mend->named, control.joystick, control.kind);
  mend->heldBefore[mend->toLearnCount] = cell;
  cell = portio::SwitchId{};
  mend->toLearn[mend->toLearnCount++] = control;
  mend->awaitOpen = true;
  mend->offer = JoyControl{};
  mend->words = LearningWords(*mend);
}

// "Not saved, Config file write error #5: access denied: ...", for a failed
// create or write with |error|.
std::string FailureWords(int error) {
  int code = configsave::CreateErrorCode(error);
  return std::string(configsave::kWriteErrorWords) + std::to_string(code) + ": " +
         configsave::CodeCause(code);
}

}  // namespace

std::string ControlName(JoyControl control) {
  return "joystick " + std::to_string(control.joystick) + "'s " +
         configformat::ControlWord(control.kind);
}

void StartMend(Mend* mend, const std::string& path, const filereplace::FileSeen& seen,
               const configformat::ConfigReading& reading) {
  mend->path = path;
  mend->name = path.substr(path.rfind('/') + 1);
  mend->seen = seen;
  mend->named = reading.named;
  mend->saved = reading.named;
}

bool Unsaved(const Mend& mend) {
  return configformat::FormatConfiguration(mend.named) !=
         configformat::FormatConfiguration(mend.saved);
}

bool MoveChoice(Mend* mend, const configformat::ConfigReading& reading, uint8_t scan) {
  if (mend->step != MendStep::kLooking) return false;
  int step = scan == console::kScanLeft || scan == console::kScanUp      ? -1
             : scan == console::kScanRight || scan == console::kScanDown ? 1
                                                                         : 0;
  if (step == 0) return false;
  JoyControl& chosen = mend->chosen;
  bool acrossJoysticks = scan == console::kScanLeft || scan == console::kScanRight;
  if (chosen.joystick == 0) {
    chosen = JoyControl{0, ControlKind::kLeft};
    acrossJoysticks = true;
    step = 1;
  } else if (!acrossJoysticks) {
    int index = (configformat::ControlIndex(chosen.kind) + step + configformat::kControlKinds) %
                configformat::kControlKinds;
    chosen.kind = configformat::kAllControls[index];
  }
  if (acrossJoysticks) {
    // To the next joystick the file sets up, round the six; none: no choice.
    for (int tried = 0; tried < configformat::kJoysticks; ++tried) {
      int joystick =
          (chosen.joystick - 1 + step + configformat::kJoysticks) % configformat::kJoysticks + 1;
      chosen.joystick = static_cast<uint8_t>(joystick);
      if (configformat::JoystickConfigured(reading.map, joystick)) break;
    }
    if (!configformat::JoystickConfigured(reading.map, chosen.joystick)) chosen = JoyControl{};
  }
  if (chosen.joystick != 0)
    mend->words = "Chosen: " + ControlName(chosen) + ". Enter: learn it again.";
  return true;
}

void ChooseLit(Mend* mend, const configformat::ConfigReading& reading, uint32_t closing) {
  if (mend->step != MendStep::kLooking) return;
  for (; closing != 0; closing &= closing - 1) {
    JoyControl control;
    int position = std::countr_zero(closing);
    if (!configformat::ControlAt(reading.map, portio::PositionSwitch(position), &control)) continue;
    if (control == mend->chosen) return;
    mend->chosen = control;
    mend->words = "Chosen: " + ControlName(control) + ". Enter: learn it again.";
    return;
  }
}

bool Enter(Mend* mend) {
  if (mend->step == MendStep::kLearning) {
    if (mend->offer.joystick == 0) return false;
    LearnNext(mend, mend->offer);
    return true;
  }
  if (mend->step != MendStep::kLooking || mend->chosen.joystick == 0) return false;
  // Said before the joystick is moved, not after: a file that cannot be written
  // is not mended at all.
  if (access(mend->path.c_str(), W_OK) != 0) {
    mend->words =
        mend->name + " cannot be mended: " + FailureWords(errno) + ". Nothing is changed.";
    return true;
  }
  mend->before = mend->named;
  mend->toLearnCount = 0;
  mend->step = MendStep::kLearning;
  LearnNext(mend, mend->chosen);
  return true;
}

void StopLearning(Mend* mend) {
  mend->named = mend->before;
  mend->step = MendStep::kLooking;
  mend->toLearnCount = 0;
  mend->offer = JoyControl{};
  mend->words = "Stopped: every control is as it was before.";
}

bool LearnFromRead(Mend* mend, const switchread::SwitchReader& reader, int64_t nowNs) {
  if (mend->step != MendStep::kLearning) return false;
  // As for a new prompt in hands-free learning: a switch closed before, or still
  // held from the last attempt, is never taken for this one.
  if (mend->awaitOpen) {
    if (reader.closed == 0 && !reader.noInterface) mend->awaitOpen = false;
    return false;
  }
  int position = 0;
  if (!switchread::SettledAlone(reader, nowNs, &position)) return false;
  portio::SwitchId found = portio::PositionSwitch(position);
  std::string where = switchread::PositionWords(found);
  mend->awaitOpen = true;
  JoyControl holder;
  std::string swapped;
  if (configformat::FindCell(mend->named, found, &holder)) {
    portio::SwitchId freed = mend->heldBefore[mend->toLearnCount - 1];
    if (freed.line == portio::kNoLine) {
      // The holder would be left with no switch at all: it is learned first.
      mend->offer = holder;
      where[0] = 'A';
      mend->words = where + " is held by " + ControlName(holder) +
                    ": Enter learns that one first, or let go and " +
                    MoveWords(mend->toLearn[mend->toLearnCount - 1]) + ".";
      return false;
    }
    // Each took the other's switch, as up and down the wrong way round do: the
    // holder takes the one this control left, and no switch goes unheld.
    configformat::MapCell(&mend->named, holder.joystick, holder.kind) = freed;
    swapped = " " + ControlName(holder) + ", which held it, is " +
              switchread::PositionWords(freed) + " now.";
    swapped[1] = 'J';
  }
  JoyControl learned = mend->toLearn[--mend->toLearnCount];
  configformat::MapCell(&mend->named, learned.joystick, learned.kind) = found;
  mend->offer = JoyControl{};
  std::string words = "Learned: " + ControlName(learned) + " is " + where + "." + swapped;
  if (mend->toLearnCount > 0) {
    mend->words = words + " " + LearningWords(*mend);
  } else {
    mend->step = MendStep::kLooking;
    mend->words = words + (Unsaved(*mend) ? " s: save " + mend->name + "." : "");
  }
  return true;
}

bool SaveMend(Mend* mend) {
  std::string bytes = configformat::FormatConfiguration(mend->named);
  filereplace::FileFailure failure;
  if (!filereplace::ReplaceFile(mend->path, mend->seen, bytes, kTempPrefix, &failure)) {
    mend->words =
        failure.step == filereplace::FileStep::kChanged
            ? mend->name +
                  " has changed since kavroview read it: not saved. Start "
                  "kavroview again to mend the file as it is now."
            : "Not saved, " + FailureWords(failure.error) + ". " + mend->name + " is as it was.";
    return false;
  }
  mend->saved = mend->named;
  // The save changed the file's time: the next save replaces this one.
  filereplace::LookAt(mend->path, &mend->seen);
  mend->words = mend->name + " written successfully.";
  return true;
}

}  // namespace kavroview
