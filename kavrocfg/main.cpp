// kavrocfg: learns which switch of the interface each joystick control occupies
// and writes the configuration file. Its stages run once, in order.

#include <cstdio>

#include "kavrocfg/saving.h"
#include "kavrocfg/kavrocfg.h"
#include "kavrocfg/learning.h"
#include "kavrocfg/startup.h"
#include "util/environment.h"

int main() {
  static ConfigProgram program;
  std::string error;
  if (!OpenConsole(&program.console, EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "kavrocfg: %s\n", error.c_str());
    return 1;
  }
  if (!OpenConsoleTones(&program.console, EnvironmentValue("KAVROTONE"), &error)) {
    EndWithMessage(&program.console, error, 1);
  }
  StartUp(&program);
  LearnAllControls(&program);
  SaveConfiguration(&program);
  EndProgram(&program.console, 0);
}
