// Start-up, the menu loop and the end of the port test program.

#include "porttest/porttest.h"

#include <string>

#include "util/ascii.h"

void StartPortTest(PortTestProgram* program) {
  Console* console = &program->console;
  ConsoleLineEnd(console);
  ConsoleWrite(console, "parallel port #");
  ConsoleWriteNumber(console, program->settings.portNumber, 0);
  ConsoleLineEnd(console);
  if (program->settings.inverted) {
    ConsoleWrite(console, "PE and Busy inverted");
    ConsoleLineEnd(console);
  }
  // The lines above are on the screen before the port is bound, so a port that
  // cannot be had is reported below the one the user asked for.
  std::string error;
  if (!BindPort(program->settings.portNumber, program->simFile, &program->port, &error)) {
    EndWithMessage(console, error, kPortFailureStatus);
  }
  // A simulated interface's file cut short under us ends the program with its name.
  const void* mapping;
  size_t length;
  std::string cutShort;
  if (SimMappingOf(program->port, &mapping, &length, &cutShort)) {
    WatchMapping(mapping, length, cutShort, kPortFailureStatus);
  }
}

void PrintMenu(Console* console) {
  static const char* const kLines[] = {
      "",
      "  A  - read All",
      "  W  - Write port",
      "  R  - Read port",
      "  C  - read Continuous",
      "  M  - read Masked",
      " ESC - GAME OVER",
      "",
  };
  for (const char* line : kLines) {
    ConsoleWrite(console, line);
    ConsoleLineEnd(console);
  }
}

bool RunCommand(PortTestProgram* program, uint8_t key) {
  switch (key) {
    case 'A': ReadAll(program); break;
    case 'W': WritePort(program); break;
    case 'R': ReadPort(program); break;
    case 'C': ReadContinuous(program); break;
    case 'M': ReadMasked(program); break;
    case kKeyEscape: return true;
    default: break;
  }
  return false;
}

void RunMenu(PortTestProgram* program) {
  bool quit = false;
  do {
    PrintMenu(&program->console);
    uint8_t key = ReadKey(&program->console);
    key = AsciiUpper(key);
    quit = RunCommand(program, key);
  } while (!quit);
}

void EndTest(PortTestProgram* program) {
  WriteData(&program->port, 0);
  std::string message;
  // A final write that failed leaves the register as it was: that is no success.
  if (PortFaulted(program->port, &message)) {
    EndWithMessage(&program->console, message, kPortFailureStatus);
  }
  EndProgram(&program->console, 0);
}
