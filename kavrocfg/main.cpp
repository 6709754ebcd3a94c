// kavrocfg: learns which switch of the interface each joystick control occupies
// and writes the configuration file. Its stages run once, in order.

#include <cstdio>

#include "kavrocfg/kavrocfg.h"
#include "kavrocfg/startup.h"

int main() {
  static ConfigProgram program;
  std::string error;
  if (!OpenConsole(&program.console, &error)) {
    fprintf(stderr, "kavrocfg: %s\n", error.c_str());
    return 1;
  }
  StartUp(&program);
  EndProgram(&program.console, 0);
}
