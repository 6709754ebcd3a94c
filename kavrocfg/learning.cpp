// Control learning: one screen per joystick, one key, one scan and one tone pattern
// per attempt.

#include "kavrocfg/learning.h"

#include <string>

namespace {

constexpr int kMaxExtras = 2;
constexpr int kLearningCols = 62;
constexpr int kLearningRows = 10;

void WritePrompt(Console* console, ControlKind kind) {
  ConsoleWrite(console, "     ");
  ConsoleWrite(console, ControlWord(kind));
  ConsoleLineEnd(console);
}

}  // namespace

void LearnAllControls(ConfigProgram* program) {
  Console* console = &program->console;
  // Each joystick's screen whole: its first line and a cursor after it, and ten
  // rows; on a smaller window the prompt would scroll away or wrap.
  ConsoleRequireSize(console, kLearningCols, kLearningRows);
  int extras = 0;
  for (int joystick = 1; joystick <= program->joysticks; ++joystick) {
    ConsoleClear(console);
    ConsoleWrite(console, "Press any key when you have moved the joystick as requested!");
    ConsoleLineEnd(console);
    ConsoleLineEnd(console);
    ConsoleWrite(console, "Joystick #");
    ConsoleWriteNumber(console, joystick, 0);
    ConsoleLineEnd(console);
    for (ControlKind kind : kAllControls) {
      if (kind == ControlKind::kExtra) continue;  // asked below, while extras remain
      WritePrompt(console, kind);
      SwitchId* cell = &MapCell(&program->map, joystick, kind);
      while (!LearnControl(program, cell)) {
      }
    }
    if (extras < kMaxExtras) {
      WritePrompt(console, ControlKind::kExtra);
      if (LearnControl(program, &MapCell(&program->map, joystick, ControlKind::kExtra))) ++extras;
    }
  }
  ConsoleRequireSize(console, 0, 0);
}

bool LearnControl(ConfigProgram* program, SwitchId* cell) {
  Console* console = &program->console;
  (void)ReadKey(console);
  SwitchId found = ScanMatrix(&program->port);
  std::string fault;
  if (PortFaulted(program->port, &fault)) EndWithMessage(console, fault, kPortFaultStatus);

  if (found.line == kNoLine) {
    Beep(console, kHighTone);
    Beep(console, kLowTone);
    Beep(console, kHighTone);
    return false;
  }
  if (!IsPositionFree(program->map, found.address, found.line)) {
    Beep(console, kHighTone);
    return false;
  }
  *cell = found;
  Beep(console, kLowTone);
  return true;
}

bool IsPositionFree(const ControlMap& map, uint8_t address, SenseLine line) {
  for (const auto& joystick : map.cells) {
    for (const SwitchId& cell : joystick) {
      if (cell.address == address && cell.line == line) return false;
    }
  }
  return true;
}

void Beep(Console* console, uint16_t hertz) { SoundTone(console, hertz, kBeepMilliseconds); }
