// Start-up, the menu loop and the end of the port test program.

#include "porttest/porttest.h"

#include <string>

#include "util/ascii.h"

namespace porttest {

void StartPortTest(PortTestProgram* program) {
  console::Console* console = &program->console;
  console::ConsoleLineEnd(console);
  console::ConsoleWrite(console, "parallel port #");
  console::ConsoleWriteNumber(console, program->settings.portNumber, 0);
  console::ConsoleLineEnd(console);
  if (program->settings.inverted) {
    console::ConsoleWrite(console, "PE and Busy inverted");
    console::ConsoleLineEnd(console);
  }
  // The lines above are on the screen before the port is bound, so a port that
  // cannot be had is reported below the one the user asked for.
  std::string error;
  if (!portio::BindPort(program->settings.portNumber, program->simFile, &program->port, &error)) {
    console::EndWithMessage(console, error, kPortFailureStatus);
  }
}

void PrintMenu(console::Console* console) {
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
    console::ConsoleWrite(console, line);
    console::ConsoleLineEnd(console);
  }
}

bool RunCommand(PortTestProgram* program, uint8_t key) {
  switch (key) {
    case 'A': ReadAll(program); break;
    case 'W': WritePort(program); break;
    case 'R': ReadPort(program); break;
    case 'C': ReadContinuous(program); break;
    case 'M': ReadMasked(program); break;
    case console::kKeyEscape: return true;
    default: break;
  }
  return false;
}

void RunMenu(PortTestProgram* program) {
  bool quit = false;
  do {
    PrintMenu(&program->console);
    uint8_t key = console::ReadKey(&program->console);
    key = util::AsciiUpper(key);
    quit = RunCommand(program, key);
  } while (!quit);
}

void EndTest(PortTestProgram* program) {
  portio::WriteData(&program->port, 0);
  std::string message;
  // A final write that failed leaves the register as it was: that is no success.
  if (!portio::CheckPort(&program->port, true, &message)) {
    console::EndWithMessage(&program->console, message, kPortFailureStatus);
  }
  console::EndProgram(&program->console, 0);
}

}  // namespace porttest
