// Control learning: one screen per joystick, one key, one scan and one tone pattern
// per attempt; hands-free, a switch closed alone and settled stands for the key and
// the scan.

#include "kavrocfg/learning.h"

#include <string>

#include "tones/consoletones.h"

namespace kavrocfg {

namespace {

constexpr int kMaxExtras = 2;
constexpr int kLearningRows = 10;

// The prompt for |kind|, hands-free with how to pass an extra the joystick lacks.
void WritePrompt(console::Console* console, configformat::ControlKind kind, bool handsFree) {
  console::ConsoleWrite(console, "     ");
  console::ConsoleWrite(console, configformat::ControlWord(kind));
  if (handsFree && kind == configformat::ControlKind::kExtra) {
    console::ConsoleWrite(console, kExtraHint);
  }
  console::ConsoleLineEnd(console);
}

// Asks for |kind| of |joystick| with its prompt, again until learned; an extra
// gets one attempt. True when learned. Hands-free (|watch|), each attempt's words
// go to the hands-free line and stay in |said| for the next screen.
bool AskFor(ConfigProgram* program, int joystick, configformat::ControlKind kind,
            SwitchWatch* watch, std::string* said) {
  console::Console* console = &program->console;
  WritePrompt(console, kind, watch != nullptr);
  portio::AnnounceAsked(&program->port, joystick, configformat::ControlIndex(kind) + 1);
  portio::SwitchId* cell = &configformat::MapCell(&program->map, joystick, kind);
  if (watch != nullptr) {
    AwaitAllOpen(watch);
    watch->cursorRow = 5 + configformat::ControlIndex(kind);  // the row below the prompt
  }
  for (;;) {
    portio::SwitchId found;
    bool learned = LearnControl(program, cell, watch, &found);
    if (watch != nullptr) {
      *said = AttemptWords(program->map, joystick, kind, learned, found);
      ShowHandsFreeLine(console, *said, watch->cursorRow);
    }
    if (learned || kind == configformat::ControlKind::kExtra) return learned;
  }
}

}  // namespace

void EndOnPortFault(ConfigProgram* program, const std::string& fault) {
  console::EndWithMessage(&program->console, fault, kPortFaultStatus);
}

void LearnAllControls(ConfigProgram* program) {
  console::Console* console = &program->console;
  // Each joystick's screen whole: its first line and a cursor after it, and ten
  // rows; on a smaller window the prompt would scroll away or wrap.
  console::ConsoleRequireSize(console, kLearningCols, kLearningRows);
  int extras = 0;
  SwitchWatch watch;
  SwitchWatch* watching = program->handsFree ? &watch : nullptr;
  std::string said;
  for (int joystick = 1; joystick <= program->joysticks; ++joystick) {
    console::ConsoleClear(console);
    console::ConsoleWrite(console,
                          program->handsFree
                              ? kHandsFreeTitle
                              : "Press any key when you have moved the joystick as requested!");
    console::ConsoleLineEnd(console);
    console::ConsoleLineEnd(console);
    console::ConsoleWrite(console, "Joystick #");
    console::ConsoleWriteNumber(console, joystick, 0);
    console::ConsoleLineEnd(console);
    // What the last joystick's last attempt did stays in view: let go of it.
    if (!said.empty()) ShowHandsFreeLine(console, said, 4);
    for (configformat::ControlKind kind : configformat::kAllControls) {
      if (kind == configformat::ControlKind::kExtra) continue;  // asked below, while extras remain
      AskFor(program, joystick, kind, watching, &said);
    }
    if (extras < kMaxExtras &&
        AskFor(program, joystick, configformat::ControlKind::kExtra, watching, &said)) {
      ++extras;
    }
  }
  portio::AnnounceAsked(&program->port, 0, 0);
  console::ConsoleRequireSize(console, 0, 0);
}

bool LearnControl(ConfigProgram* program, portio::SwitchId* cell, SwitchWatch* watch,
                  portio::SwitchId* foundOut) {
  console::Console* console = &program->console;
  portio::SwitchId found;
  if (watch == nullptr || !AwaitSettledSwitch(program, watch, &found)) {
    (void)console::ReadKey(console);
    std::string fault;
    if (!portio::ScanMatrix(&program->port, &found, &fault)) EndOnPortFault(program, fault);
    if (watch != nullptr && found.line != portio::kNoLine) {
      // A switch still held when the key came must not make an attempt of its own
      // once it has settled.
      AwaitAllOpen(watch);
      watch->heldAtAwait |= portio::SwitchBit(found.address, found.line);
    } else if (watch != nullptr) {
      // Every switch was open at the scan: one closed from now on, even during the
      // tones, counts for the control asked next.
      watch->closed = 0;
      watch->awaitOpen = false;
    }
  }
  if (foundOut != nullptr) *foundOut = found;

  if (found.line == portio::kNoLine) {
    Beep(program, kHighTone);
    Beep(program, kLowTone);
    Beep(program, kHighTone);
    return false;
  }
  if (!IsPositionFree(program->map, found.address, found.line)) {
    Beep(program, kHighTone);
    return false;
  }
  *cell = found;
  Beep(program, kLowTone);
  return true;
}

bool IsPositionFree(const configformat::ControlMap& map, uint8_t address, portio::SenseLine line) {
  configformat::JoyControl holder;
  return !configformat::FindCell(map, portio::SwitchId{address, line}, &holder);
}

void Beep(ConfigProgram* program, uint16_t hertz) {
  tones::SoundTone(&program->console, &program->tone, hertz, kBeepMilliseconds);
}

}  // namespace kavrocfg
