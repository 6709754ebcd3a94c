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
// screen says what to do and, after each attempt, what it did; the back key goes
// back to the control asked before, or after a position was found held, to its
// holder, and then on to the control that was asked. A control gone back to is
// asked from nothing, so the map at the end is what asking it once would give. On a simulated
// interface the control asked for is announced in the file for kavrosim to follow.
void LearnAllControls(ConfigProgram* program);

// One attempt of the key dialogue: waits for one key byte (any byte), scans the
// matrix once (ScanForKey) and answers what it found (AnswerAttempt).
bool LearnControl(ConfigProgram* program, portio::SwitchId* cell);

// Scans the matrix once for a key's attempt and gives the first active position,
// (0, kNoLine) when none is. Hands-free (|watch|), a position found stays out of
// the watch's attempts until every switch has opened, and with none found the
// watch counts the next switch that closes, even during the tones. Ends the
// program if the port goes away.
portio::SwitchId ScanForKey(ConfigProgram* program, SwitchWatch* watch);

// Answers an attempt that found |found|: writes it into |cell| when no cell of the
// map holds it (true). Sounds one tone pattern before it returns: 440 Hz when
// learned, 880 Hz when the position is taken, 880-440-880 Hz when none was active.
// The cell is written before the tone.
bool AnswerAttempt(ConfigProgram* program, portio::SwitchId* cell, portio::SwitchId found);

// True when no cell of |map| holds |address| on |line| (line 1 or 2).
bool IsPositionFree(const configformat::ControlMap& map, uint8_t address, portio::SenseLine line);

// Ends the program with |fault|, the message of |program|'s port that has failed.
[[noreturn]] void EndOnPortFault(ConfigProgram* program, const std::string& fault);

// Sounds |hertz| for 50 ms on |program|'s speaker, once the screen shows what it
// holds; keys struck meanwhile stay for the next read.
void Beep(ConfigProgram* program, uint16_t hertz);

}  // namespace kavrocfg
