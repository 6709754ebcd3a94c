// Control learning: one screen per joystick, one key, one scan and one tone pattern
// per attempt.

#include "kavrocfg/learning.h"

#include <string>

#include "tones/consoletones.h"

namespace kavrocfg {

namespace {

constexpr int kMaxExtras = 2;
constexpr int kLearningCols = 62;
constexpr int kLearningRows = 10;

void WritePrompt(console::Console* console, configformat::ControlKind kind) {
  console::ConsoleWrite(console, "     ");
  console::ConsoleWrite(console, configformat::ControlWord(kind));
  console::ConsoleLineEnd(console);
}

}  // namespace

void LearnAllControls(ConfigProgram* program) {
  console::Console* console = &program->console;
  // Each joystick's screen whole: its first line and a cursor after it, and ten
  // rows; on a smaller window the prompt would scroll away or wrap.
  console::ConsoleRequireSize(console, kLearningCols, kLearningRows);
  int extras = 0;
  for (int joystick = 1; joystick <= program->joysticks; ++joystick) {
    console::ConsoleClear(console);
    console::ConsoleWrite(console, "Press any key when you have moved the joystick as requested!");
    console::ConsoleLineEnd(console);
    console::ConsoleLineEnd(console);
    console::ConsoleWrite(console, "Joystick #");
    console::ConsoleWriteNumber(console, joystick, 0);
    console::ConsoleLineEnd(console);
    for (configformat::ControlKind kind : configformat::kAllControls) {
      if (kind == configformat::ControlKind::kExtra) continue;  // asked below, while extras remain
      WritePrompt(console, kind);
      portio::SwitchId* cell = &configformat::MapCell(&program->map, joystick, kind);
      while (!LearnControl(program, cell)) {
      }
    }
    if (extras < kMaxExtras) {
      WritePrompt(console, configformat::ControlKind::kExtra);
      if (LearnControl(program, &configformat::MapCell(&program->map, joystick,
                                                       configformat::ControlKind::kExtra)))
        ++extras;
    }
  }
  console::ConsoleRequireSize(console, 0, 0);
}

bool LearnControl(ConfigProgram* program, portio::SwitchId* cell) {
  console::Console* console = &program->console;
  (void)console::ReadKey(console);
  portio::SwitchId found = portio::ScanMatrix(&program->port);
  std::string fault;
  if (portio::PortFaulted(program->port, &fault))
    console::EndWithMessage(console, fault, kPortFaultStatus);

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
  for (const auto& joystick : map.cells) {
    for (const portio::SwitchId& cell : joystick) {
      if (cell.address == address && cell.line == line) return false;
    }
  }
  return true;
}

void Beep(ConfigProgram* program, uint16_t hertz) {
  tones::SoundTone(&program->console, &program->tone, hertz, kBeepMilliseconds);
}

}  // namespace kavrocfg
