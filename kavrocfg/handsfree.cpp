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
// The words on hands-free's line and the offer's row are padded to the screen's
// width but its last column: a name can make them longer than the prompts'
// kLearningCols, and blanks to there wipe out whatever longer words stood before.
constexpr size_t kWordsRowCols = 79;

std::string ControlName(int joystick, configformat::ControlKind kind) {
  return "joystick " + std::to_string(joystick) + "'s " + configformat::ControlWord(kind);
}

std::string PositionName(portio::SwitchId position) {
  return "address " + std::to_string(position.address) +
         (position.line == portio::kBusyLine ? ", busy" : ", paper-end");
}

// A position and the control that holds it, if any: "address 2, paper-end
// (joystick 1's up)".
std::string HeldPositionWords(const configformat::ControlMap& map, portio::SwitchId position) {
  configformat::JoyControl holder;
  if (!configformat::FindCell(map, position, &holder)) return PositionName(position);
  return PositionName(position) + " (" + ControlName(holder.joystick, holder.kind) + ")";
}

// The note for a state that has settled: let go first names the lowest position
// closed beyond those held when the wait began.
std::string NoteWords(const SwitchWatch& watch, const configformat::ControlMap& map,
                      WatchEvent event) {
  if (event == WatchEvent::kTwoClosed) {
    return "Two switches are closed at once: let go of all but one.";
  }
  uint32_t beyond = watch.closed & ~watch.heldAtAwait;
  int position = std::countr_zero(beyond != 0 ? beyond : watch.closed);
  return "Let go first: " + HeldPositionWords(map, portio::PositionSwitch(position)) +
         " is closed.";
}

const char* WholeLinesWords(uint8_t wholeLines) {
  return wholeLines == switchread::kBusyWhole       ? "busy"
         : wholeLines == switchread::kPaperEndWhole ? "paper-end"
                                                    : "both lines";
}

}  // namespace

// The same states and facts as the reader's words for a log, cut to what one row
// holds.
bool PortNoteWords(const ConfigProgram& program, const switchread::SwitchReader& reader,
                   const switchread::ReadNews& news, std::string* words) {
  if (news.lost) {
    *words = std::string("No interface answers (") + WholeLinesWords(reader.wholeLines) +
             " everywhere): plugged in? powered? this port?";
  } else if (news.answered) {
    *words = "The interface answers again.";
  } else if (news.flickerBegan != 0) {
    *words = std::string("The ") + ((news.flickerBegan & 1) != 0 ? "paper-end" : "busy") +
             " line flickers: a printer at work, or a loose cable or ground.";
  } else if (news.stuck != 0) {
    int position = std::countr_zero(news.stuck);
    bool sinceStart = (reader.closedAtStart >> position & 1) != 0;
    *words = std::string(sinceStart ? "Closed since the start: " : "Closed for a minute: ") +
             HeldPositionWords(program.map, portio::PositionSwitch(position)) + ". Stuck?";
  } else if (news.quietBegan) {
    // Which ports there are, for a person with more than one to try the next.
    std::string ports = portio::PortListWords(portio::PresentPorts(program.simFile));
    *words = "No switch has closed for " + std::to_string(switchread::kQuietNs / 1'000'000'000) +
             " s: is the interface on port " + std::to_string(program.port.portNumber) +
             "? Ports here: " + (ports.empty() ? "none found" : ports) + ".";
  } else if (news.quietEnded) {
    words->clear();
  } else {
    return false;
  }
  return true;
}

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
    switchread::ReadNews news;
    std::string fault;
    if (!switchread::ReadSwitches(&watch->reader, &program->port, &news, &fault)) {
      EndOnPortFault(program, fault);
    }
    uint32_t closed = watch->reader.closed;
    if (watch->letGoOf != 0 && (closed & watch->letGoOf) == 0) {
      watch->letGoOf = 0;
      watch->said = watch->afterLetGo;
      ShowHandsFreeLine(console, watch->said, watch->cursorRow);
    }
    // After the let-go words: what the port says matters more.
    if (PortNoteWords(*program, watch->reader, news, &watch->portNote)) {
      ShowHandsFreeLine(console, watch->portNote, watch->cursorRow);
    }
    WatchEvent event = WatchMatrix(watch, program->map, closed, readNs, found);
    if (event == WatchEvent::kAttempt) return true;
    if (event != WatchEvent::kNone) {
      ShowHandsFreeLine(console, NoteWords(*watch, program->map, event), watch->cursorRow);
    }
    // The next read a period after this one; at least a millisecond's sleep even
    // when a slow terminal or a stop made this one late.
    int64_t leftNs = readNs + kWatchPeriodNs - util::ClockNs(CLOCK_MONOTONIC);
    sleepMs = static_cast<int>(std::max<int64_t>(1, (leftNs + 999'999) / 1'000'000));
  }
}

std::string AttemptWords(const configformat::ControlMap& map, int joystick,
                         configformat::ControlKind kind, bool learned, portio::SwitchId found,
                         std::string* afterLetGo) {
  std::string ignored;
  if (afterLetGo == nullptr) afterLetGo = &ignored;
  if (learned) {
    *afterLetGo = "Learned: " + ControlName(joystick, kind) + " is " + PositionName(found) + ".";
    return *afterLetGo + " Let go.";
  }
  configformat::JoyControl holder;
  if (configformat::FindCell(map, found, &holder)) {
    std::string words =
        PositionName(found) + " is held by " + ControlName(holder.joystick, holder.kind) + ".";
    words[0] = 'A';
    *afterLetGo = words.substr(0, words.size() - 1) + ": Backspace learns it again.";
    return words + " Let go.";
  }
  if (kind == configformat::ControlKind::kExtra) {
    return "Nothing was closed at the key: " + ControlName(joystick, kind) + " passed.";
  }
  return "Nothing was closed at the key: move the joystick as asked.";
}

std::string AskedAgainWords(int joystick, configformat::ControlKind kind,
                            const configformat::JoyControl* then) {
  std::string words = "Back: " + ControlName(joystick, kind) + " is asked again";
  if (then != nullptr) words += ", then " + ControlName(then->joystick, then->kind);
  return words + ".";
}

std::string NoInterfaceAtKeyWords(const switchread::SwitchReader& reader) {
  const char* lines = reader.wholeLines == switchread::kBusyWhole       ? "busy"
                      : reader.wholeLines == switchread::kPaperEndWhole ? "paper-end"
                                                                        : "both lines";
  return std::string("No interface answers (") + lines + " everywhere): nothing tried.";
}

void ShowHandsFreeLine(console::Console* console, std::string_view words, int cursorRow) {
  std::string line(words);
  line.resize(std::max(line.size(), kWordsRowCols), ' ');
  console::ConsoleGoto(console, 1, kHandsFreeRow);
  console::ConsoleWrite(console, line);
  console::ConsoleGoto(console, 1, cursorRow);
}

}  // namespace kavrocfg
