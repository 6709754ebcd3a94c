// Control learning: the dialogue that names each control of each joystick, scans
// the matrix once per key (or, hands-free, watches it for a switch closed alone)
// and fills the control map, answering every attempt with a tone pattern.
#pragma once

#include <cstdint>
#include <string>

#include "kavrocfg/handsfree.h"
#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

// The length of every tone the program sounds.
constexpr unsigned kBeepMilliseconds = 50;
constexpr uint16_t kLowTone = 440;   // a position learned
constexpr uint16_t kHighTone = 880;  // a position taken, or (with kLowTone) none found

// A joystick's screen is this wide: its first line and the cursor after it.
constexpr int kLearningCols = 62;

// Runs the whole dialogue on |program|'s port and map: for each joystick its own
// screen, its five controls asked again until learned, and one attempt at an extra
// button while fewer than two extras have been learned over the whole dialogue.
// Returns when the program's last joystick (6 unless fewer were asked for) is
// done; ends the program if the port goes away. On a window too small for a
// joystick's screen a notice asks for a larger one meanwhile. With the program's
// handsFree set, a switch closed alone starts an attempt as well as a key, and the
// screen says what to do and, after each attempt, what it did. On a simulated
// interface the control asked for is announced in the file for kavrosim to follow.
void LearnAllControls(ConfigProgram* program);

// One attempt: waits for one key byte (any byte), scans the matrix once, and
// writes the first active position into |cell| when no cell of the map holds it.
// Sounds one tone pattern before it returns: 440 Hz when learned (true), 880 Hz
// when the position is taken, 880-440-880 Hz when none is active (both false).
// The cell is written before the tone.
// With |watch|, the matrix is watched meanwhile, sleeping between reads, and the
// position WatchMatrix finds due is the attempt's instead of a scan's; a key
// waiting still makes the attempt above. |found|, when given, receives the
// position the attempt found ((0, kNoLine) when none was active).
bool LearnControl(ConfigProgram* program, portio::SwitchId* cell, SwitchWatch* watch = nullptr,
                  portio::SwitchId* found = nullptr);

// True when no cell of |map| holds |address| on |line| (line 1 or 2).
bool IsPositionFree(const configformat::ControlMap& map, uint8_t address, portio::SenseLine line);

// Ends the program with |fault|, the message of |program|'s port that has failed.
[[noreturn]] void EndOnPortFault(ConfigProgram* program, const std::string& fault);

// Sounds |hertz| for 50 ms on |program|'s speaker, once the screen shows what it
// holds; keys struck meanwhile stay for the next read.
void Beep(ConfigProgram* program, uint16_t hertz);

}  // namespace kavrocfg
