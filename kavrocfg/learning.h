// Control learning: the dialogue that names each control of each joystick, scans
// the matrix once per key (or, hands-free, watches it for a switch closed alone)
// and fills the control map, answering every attempt with a tone pattern.
#pragma once

#include <cstdint>

#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

// The length of every tone the program sounds.
constexpr unsigned kBeepMilliseconds = 50;
constexpr uint16_t kLowTone = 440;   // a position learned
constexpr uint16_t kHighTone = 880;  // a position taken, or (with kLowTone) none found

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
                              // at the start, after a position is learned and after
                              // an attempt a key made
  uint32_t answered = 0;      // a taken position already answered, quiet until it opens
};

// Runs the whole dialogue on |program|'s port and map: for each joystick its own
// screen, its five controls asked again until learned, and one attempt at an extra
// button while fewer than two extras have been learned over the whole dialogue.
// Returns when the program's last joystick (6 unless fewer were asked for) is
// done; ends the program if the port goes away. On a window too small for a
// joystick's screen a notice asks for a larger one meanwhile. With the program's
// handsFree set, a switch closed alone starts an attempt as well as a key.
void LearnAllControls(ConfigProgram* program);

// One attempt: waits for one key byte (any byte), scans the matrix once, and
// writes the first active position into |cell| when no cell of the map holds it.
// Sounds one tone pattern before it returns: 440 Hz when learned (true), 880 Hz
// when the position is taken, 880-440-880 Hz when none is active (both false).
// The cell is written before the tone.
// With |watch|, the matrix is watched meanwhile, sleeping between reads, and the
// position WatchMatrix finds due is the attempt's instead of a scan's; a key
// waiting still makes the attempt above.
bool LearnControl(ConfigProgram* program, portio::SwitchId* cell, SwitchWatch* watch = nullptr);

// Takes one read of the whole matrix, |closed| (SwitchBit positions), made at
// |nowNs|. True, with the position in |found|, when exactly one position is closed
// and has been, alone and unchanged, for kSettleMs, and is due an attempt: one no
// cell of |map| holds (the watch then awaits every switch open before anything is
// due again), or a taken one not yet answered (it then stays quiet until it
// opens). Nothing is due while the watch awaits every switch open, nor while two
// or more are closed.
bool WatchMatrix(SwitchWatch* watch, const configformat::ControlMap& map, uint32_t closed,
                 int64_t nowNs, portio::SwitchId* found);

// True when no cell of |map| holds |address| on |line| (line 1 or 2).
bool IsPositionFree(const configformat::ControlMap& map, uint8_t address, portio::SenseLine line);

// Sounds |hertz| for 50 ms on |program|'s speaker, once the screen shows what it
// holds; keys struck meanwhile stay for the next read.
void Beep(ConfigProgram* program, uint16_t hertz);

}  // namespace kavrocfg
