// Control learning: one screen per joystick, one key, one scan and one tone pattern
// per attempt; hands-free, a switch closed alone and settled stands for the key and
// the scan.

#include "kavrocfg/learning.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <string>

#include "tones/consoletones.h"
#include "util/clock.h"

namespace kavrocfg {

namespace {

constexpr int kMaxExtras = 2;
constexpr int kLearningCols = 62;
constexpr int kLearningRows = 10;

constexpr int64_t kWatchPeriodNs = int64_t{kWatchPeriodMs} * 1'000'000;
constexpr int64_t kSettleNs = int64_t{kSettleMs} * 1'000'000;

void WritePrompt(console::Console* console, configformat::ControlKind kind) {
  console::ConsoleWrite(console, "     ");
  console::ConsoleWrite(console, configformat::ControlWord(kind));
  console::ConsoleLineEnd(console);
}

void EndIfPortFaulted(ConfigProgram* program) {
  std::string fault;
  if (portio::PortFaulted(program->port, &fault))
    console::EndWithMessage(&program->console, fault, kPortFaultStatus);
}

// Reads the whole matrix every kWatchPeriodMs, asleep in between, until a key is
// waiting (false) or WatchMatrix finds a position due an attempt (true, |found|).
bool AwaitSettledSwitch(ConfigProgram* program, SwitchWatch* watch, portio::SwitchId* found) {
  console::Console* console = &program->console;
  // Keys are looked for after each sleep, which takes in whatever was typed, and
  // before each read: keys typed ahead (during a tone) come before the first.
  int sleepMs = 0;
  for (;;) {
    console::AwaitKeyOrReadable(console, -1, sleepMs);
    if (console::PresentAndLookForKey(console)) return false;
    int64_t readNs = util::ClockNs(CLOCK_MONOTONIC);
    uint32_t closed = portio::ReadMatrix(&program->port);
    EndIfPortFaulted(program);
    if (WatchMatrix(watch, program->map, closed, readNs, found)) return true;
    // The next read a period after this one; at least a millisecond's sleep even
    // when a slow terminal or a stop made this one late.
    int64_t leftNs = readNs + kWatchPeriodNs - util::ClockNs(CLOCK_MONOTONIC);
    sleepMs = static_cast<int>(std::max<int64_t>(1, (leftNs + 999'999) / 1'000'000));
  }
}

}  // namespace

void LearnAllControls(ConfigProgram* program) {
  console::Console* console = &program->console;
  // Each joystick's screen whole: its first line and a cursor after it, and ten
  // rows; on a smaller window the prompt would scroll away or wrap.
  console::ConsoleRequireSize(console, kLearningCols, kLearningRows);
  int extras = 0;
  SwitchWatch watch;
  SwitchWatch* watching = program->handsFree ? &watch : nullptr;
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
      while (!LearnControl(program, cell, watching)) {
      }
    }
    if (extras < kMaxExtras) {
      WritePrompt(console, configformat::ControlKind::kExtra);
      if (LearnControl(
              program,
              &configformat::MapCell(&program->map, joystick, configformat::ControlKind::kExtra),
              watching))
        ++extras;
    }
  }
  console::ConsoleRequireSize(console, 0, 0);
}

bool LearnControl(ConfigProgram* program, portio::SwitchId* cell, SwitchWatch* watch) {
  console::Console* console = &program->console;
  portio::SwitchId found;
  if (watch == nullptr || !AwaitSettledSwitch(program, watch, &found)) {
    (void)console::ReadKey(console);
    found = portio::ScanMatrix(&program->port);
    EndIfPortFaulted(program);
    // A switch still held when the key came must not make an attempt of its own
    // once it has settled.
    if (watch != nullptr) watch->awaitOpen = true;
  }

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

bool WatchMatrix(SwitchWatch* watch, const configformat::ControlMap& map, uint32_t closed,
                 int64_t nowNs, portio::SwitchId* found) {
  if (closed != watch->closed) {
    watch->closed = closed;
    watch->closedSinceNs = nowNs;
  }
  watch->answered &= closed;
  if (closed == 0) watch->awaitOpen = false;
  if (watch->awaitOpen || !std::has_single_bit(closed) || (closed & watch->answered) != 0 ||
      nowNs - watch->closedSinceNs < kSettleNs) {
    return false;
  }
  *found = portio::PositionSwitch(std::countr_zero(closed));
  if (IsPositionFree(map, found->address, found->line)) {
    watch->awaitOpen = true;
  } else {
    watch->answered = closed;
  }
  return true;
}

void Beep(ConfigProgram* program, uint16_t hertz) {
  tones::SoundTone(&program->console, &program->tone, hertz, kBeepMilliseconds);
}

}  // namespace kavrocfg
