// Hands-free learning: the matrix watched for a switch closed alone and settled,
// which stands for the key and the scan of an attempt, and the screen's own words
// on what to do and on what each attempt did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavrocfg/kavrocfg.h"
#include "switchread/reading.h"

namespace kavrocfg {

// Hands-free learning reads the whole matrix every kWatchPeriodMs while a prompt
// waits; a position closed alone, unchanged for kSettleMs (longer than any contact
// bounce), starts an attempt as a key does.
constexpr int kWatchPeriodMs = 5;
constexpr int kSettleMs = 150;

// What hands-free learning remembers from one read of the matrix to the next, and
// from one prompt to the next.
struct SwitchWatch {
  uint32_t closed = 0;        // the positions closed at the last read (SwitchBit)
  int64_t closedSinceNs = 0;  // when |closed| last changed
  bool awaitOpen = true;      // nothing counts until every switch has been seen open:
                              // at each new prompt, after a position is learned and
                              // after a key's attempt found one
  uint32_t heldAtAwait = 0;   // what was closed when the wait for all open began; a
                              // switch closed beyond it meanwhile is told to let go
  uint32_t answered = 0;      // a taken position already answered, quiet until it opens
  bool noted = false;         // a note was given for |closed| as it is now
  int cursorRow = 1;          // where the cursor waits while the prompt does
  // What the reads mean: a glitch is no change, a port that is no interface has
  // nothing closed, and a flickering line, a stuck switch or a port where nothing
  // closes is worth a note below the prompts.
  switchread::SwitchReader reader;
  // The words shown on the hands-free line end in "Let go." while the switch at
  // |letGoOf| is held; once it opens they become |afterLetGo|.
  uint32_t letGoOf = 0;
  std::string afterLetGo;
  std::string said;      // the attempt's words the hands-free line shows now, shown
                         // again on each new screen
  std::string portNote;  // what the reads said of the port last (PortNoteWords)
};

// What one read of the matrix calls for.
enum class WatchEvent : uint8_t {
  kNone,
  kAttempt,     // a position is due an attempt
  kLetGoFirst,  // a switch closed and settled while every switch must open first
  kTwoClosed,   // two or more closed and settled together
};

// Takes one read of the whole matrix, |closed| (SwitchBit positions), made at
// |nowNs|. kAttempt, with the position in |found|, when exactly one position is
// closed and has been, alone and unchanged, for kSettleMs, and is due an attempt:
// one no cell of |map| holds (the watch then awaits every switch open before
// anything is due again), or a taken one not yet answered (it then stays quiet
// until it opens). Nothing is due while the watch awaits every switch open, nor
// while two or more are closed: once such a state has settled it is told once,
// as kLetGoFirst (a switch closed beyond those held when the wait began) or
// kTwoClosed, and again only after it has changed.
WatchEvent WatchMatrix(SwitchWatch* watch, const configformat::ControlMap& map, uint32_t closed,
                       int64_t nowNs, portio::SwitchId* found);

// A new prompt: nothing counts for it until every switch has been seen open, so
// that a switch closed for the last prompt, or during its tones, is never taken
// for this one.
void AwaitAllOpen(SwitchWatch* watch);

// Reads the whole matrix of |program|'s port every kWatchPeriodMs, asleep in
// between, through the watch's reader, until a key is waiting (false) or a position
// is due an attempt (true, |found|). Notes on the way go to the hands-free line,
// the cursor back on the watch's cursorRow: let go first, naming what is closed;
// two closed; the words of an attempt's switch once it opens; and what the reads
// say of the port (PortNoteWords). Ends the program if the port goes away.
bool AwaitSettledSwitch(ConfigProgram* program, SwitchWatch* watch, portio::SwitchId* found);

// Hands-free's first row, in place of the key-driven dialogue's.
constexpr std::string_view kHandsFreeTitle =
    "Move the joystick as asked, then let go. Backspace goes back.";

// Hands-free's words after the "extra" prompt: how to pass a missing button.
constexpr std::string_view kExtraHint = "  (none? strike a key in kavrocfg to pass it)";

// The key that goes back: to the control asked before, or after an attempt found
// the position held by another control, to that control, to learn it again.
constexpr uint8_t kBackKey = 8;

// The words for an attempt at |kind| of |joystick| that ended with |learned| and
// found |found| ((0, kNoLine): nothing was closed), |map| being the map after it.
// The words of a learned or taken position end in "Let go."; |afterLetGo|, when
// given, gets what they become once it is let go: less "Let go.", and for a taken
// one, that the back key learns its holder again.
std::string AttemptWords(const configformat::ControlMap& map, int joystick,
                         configformat::ControlKind kind, bool learned, portio::SwitchId found,
                         std::string* afterLetGo = nullptr);

// The words for a key struck while the port reads no interface: nothing is tried.
std::string NoInterfaceAtKeyWords(const switchread::SwitchReader& reader);

// The words when the back key has |joystick|'s |kind| asked again, and after it,
// where |then| is given, that control.
std::string AskedAgainWords(int joystick, configformat::ControlKind kind,
                            const configformat::JoyControl* then);

// The words for the back key where nothing was asked before.
constexpr std::string_view kNothingBeforeWords =
    "Nothing was asked before this: nothing to go back to.";

// Shows |words| on hands-free's line (row 2, blank in the key-driven dialogue),
// the cursor put back to column 1 of |cursorRow|.
void ShowHandsFreeLine(console::Console* console, std::string_view words, int cursorRow);

// What the reads say of the port now (no interface, a flickering line, a stuck
// switch, nothing closed), in one row for hands-free's line, when the read that
// brought |news| changed it; false when it brought nothing to say.
bool PortNoteWords(const ConfigProgram& program, const switchread::SwitchReader& reader,
                   const switchread::ReadNews& news, std::string* words);

}  // namespace kavrocfg
