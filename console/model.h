// The tests' way into the console: a console on the screen model alone, with no
// terminal, whose keys are those the test places, and the model it writes on. Not
// for the programs, which open the console on their terminal (OpenConsole).
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/screen.h"

namespace console {

// Opens |console| on a blank screen model of |cols| x |rows| and no terminal: the
// console's calls write to the model and draw nothing, and the keys read are those
// PlaceKeys put there; a read once they have run out ends the program as a
// hang-up does. Opening it again starts afresh. The record lasts as long as the
// test program.
void OpenModelConsole(Console* console, int cols, int rows);

// Puts |keys| after the keys still waiting, as if typed ahead.
void PlaceKeys(Console* console, std::string_view keys);

// The screen model as the console's calls left it.
const Screen& ModelScreen(const Console& console);

}  // namespace console
