// The controls of a joystick: their words on the screen and letters in the file.

#include "kavrocfg/kavrocfg.h"

const char* ControlWord(ControlKind kind) {
  static const char* const kWords[] = {"left", "right", "up", "down", "fire", "extra"};
  return kWords[kind - 1];
}

char ControlLetter(ControlKind kind) { return "lrudf*"[kind - 1]; }
