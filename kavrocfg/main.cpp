// kavrocfg: learns which switch of the interface each joystick control occupies
// and writes the configuration file. Its stages run once, in order.

#include <cstdio>
#include <cstdlib>

#include "kavrocfg/configfile.h"
#include "kavrocfg/kavrocfg.h"
#include "kavrocfg/learning.h"
#include "kavrocfg/startup.h"

int main() {
  static ConfigProgram program;
  std::string error;
  const char* term = getenv("TERM");
  if (!OpenConsole(&program.console, term != nullptr ? term : "", &error)) {
    fprintf(stderr, "kavrocfg: %s\n", error.c_str());
    return 1;
  }
  const char* toneChoice = getenv("KAVROTONE");
  if (!OpenConsoleTones(&program.console, toneChoice != nullptr ? toneChoice : "", &error)) {
    EndWithMessage(&program.console, error, 1);
  }
  StartUp(&program);
  LearnAllControls(&program);
  SaveConfiguration(&program);
  EndProgram(&program.console, 0);
}
