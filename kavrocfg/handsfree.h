// Hands-free learning: the matrix watched for a switch closed alone and settled,
// which stands for the key and the scan of an attempt, and the screen's own words
// on what to do and on what each attempt did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavrocfg/kavrocfg.h"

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
// between, until a key is waiting (false) or a position is due an attempt (true,
// |found|). Notes on the way (let go first, two closed) go to the hands-free line,
// the cursor back on the watch's cursorRow.
// Ends the program if the port goes away.
bool AwaitSettledSwitch(ConfigProgram* program, SwitchWatch* watch, portio::SwitchId* found);

// Hands-free's first row, in place of the key-driven dialogue's.
constexpr std::string_view kHandsFreeTitle = "Move the joystick as asked below, then let go.";

// Hands-free's words after the "extra" prompt: how to pass a missing button.
constexpr std::string_view kExtraHint = "  (none? strike a key here to pass it)";

// The words for an attempt at |kind| of |joystick| that ended with |learned| and
// found |found| ((0, kNoLine): nothing was closed), |map| being the map after it.
std::string AttemptWords(const configformat::ControlMap& map, int joystick,
                         configformat::ControlKind kind, bool learned, portio::SwitchId found);

// Shows |words| on hands-free's line (row 2, blank in the key-driven dialogue),
// the cursor put back to column 1 of |cursorRow|.
void ShowHandsFreeLine(console::Console* console, std::string_view words, int cursorRow);

}  // namespace kavrocfg
