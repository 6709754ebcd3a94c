// Hands-free learning: the watch over the matrix that stands for the key and the
// scan, and the words that say what to do and what each attempt did.

#include "kavrocfg/handsfree.h"

#include <algorithm>
#include <bit>
#include <ctime>

#include "kavrocfg/learning.h"
#include "util/clock.h"

namespace kavrocfg {

namespace {

constexpr int64_t kWatchPeriodNs = int64_t{kWatchPeriodMs} * 1'000'000;
constexpr int64_t kSettleNs = int64_t{kSettleMs} * 1'000'000;
constexpr int kHandsFreeRow = 2;

std::string ControlName(int joystick, configformat::ControlKind kind) {
  return "joystick " + std::to_string(joystick) + "'s " + configformat::ControlWord(kind);
}

std::string PositionName(portio::SwitchId position) {
  return "address " + std::to_string(position.address) +
         (position.line == portio::kBusyLine ? ", busy" : ", paper-end");
}

std::string_view NoteWords(WatchEvent event) {
  if (event == WatchEvent::kLetGoFirst) return "Let go of every switch first, then move again.";
  return "Two switches are closed at once: let go of all but one.";
}

}  // namespace

WatchEvent WatchMatrix(SwitchWatch* watch, const configformat::ControlMap& map, uint32_t closed,
                       int64_t nowNs, portio::SwitchId* found) {
  if (closed != watch->closed) {
    watch->closed = closed;
    watch->closedSinceNs = nowNs;
    watch->noted = false;
  }
  watch->answered &= closed;
  if (closed == 0) watch->awaitOpen = false;
  if (closed == 0 || watch->noted || nowNs - watch->closedSinceNs < kSettleNs) {
    return WatchEvent::kNone;
  }
  if (watch->awaitOpen) {
    if ((closed & ~watch->heldAtAwait) == 0) return WatchEvent::kNone;
    watch->noted = true;
    return WatchEvent::kLetGoFirst;
  }
  if (!std::has_single_bit(closed)) {
    // A taken position already answered, with another closed beside it only
    // for a moment, is no news; held on together, it is.
    watch->noted = true;
    return WatchEvent::kTwoClosed;
  }
  if ((closed & watch->answered) != 0) return WatchEvent::kNone;
  *found = portio::PositionSwitch(std::countr_zero(closed));
  if (IsPositionFree(map, found->address, found->line)) {
    watch->awaitOpen = true;
    watch->heldAtAwait = closed;
  } else {
    watch->answered = closed;
  }
  return WatchEvent::kAttempt;
}

void AwaitAllOpen(SwitchWatch* watch) {
  if (!watch->awaitOpen) watch->heldAtAwait = watch->closed;
  watch->awaitOpen = true;
}

bool AwaitSettledSwitch(ConfigProgram* program, SwitchWatch* watch, portio::SwitchId* found) {
  console::Console* console = &program->console;
  // Keys are looked for after each sleep, which takes in whatever was typed, and
  // before each read: keys typed ahead (during a tone) come before the first.
  int sleepMs = 0;
  for (;;) {
    console::AwaitKeyOrReadable(console, -1, sleepMs);
    if (console::PresentAndLookForKey(console)) return false;
    int64_t readNs = util::ClockNs(CLOCK_MONOTONIC);
    uint32_t closed;
    std::string fault;
    if (!portio::ReadMatrix(&program->port, &closed, &fault)) EndOnPortFault(program, fault);
    WatchEvent event = WatchMatrix(watch, program->map, closed, readNs, found);
    if (event == WatchEvent::kAttempt) return true;
    if (event != WatchEvent::kNone) ShowHandsFreeLine(console, NoteWords(event), watch->cursorRow);
    // The next read a period after this one; at least a millisecond's sleep even
    // when a slow terminal or a stop made this one late.
    int64_t leftNs = readNs + kWatchPeriodNs - util::ClockNs(CLOCK_MONOTONIC);
    sleepMs = static_cast<int>(std::max<int64_t>(1, (leftNs + 999'999) / 1'000'000));
  }
}

std::string AttemptWords(const configformat::ControlMap& map, int joystick,
                         configformat::ControlKind kind, bool learned, portio::SwitchId found) {
  if (learned) {
    return "Learned: " + ControlName(joystick, kind) + " is " + PositionName(found) + ". Let go.";
  }
  configformat::JoyControl holder;
  if (configformat::FindCell(map, found, &holder)) {
    std::string words = PositionName(found) + " is held by " +
                        ControlName(holder.joystick, holder.kind) + ". Let go.";
    words[0] = 'A';
    return words;
  }
  if (kind == configformat::ControlKind::kExtra) {
    return "Nothing was closed at the key: " + ControlName(joystick, kind) + " passed.";
  }
  return "Nothing was closed at the key: move the joystick as asked.";
}

void ShowHandsFreeLine(console::Console* console, std::string_view words, int cursorRow) {
  // Blanks to the prompt's width wipe out longer words shown before.
  std::string line(words);
  line.resize(std::max<size_t>(line.size(), kLearningCols), ' ');
  console::ConsoleGoto(console, 1, kHandsFreeRow);
  console::ConsoleWrite(console, line);
  console::ConsoleGoto(console, 1, cursorRow);
}

}  // namespace kavrocfg
