// porttest: watches and drives the printer port's registers by hand. The command
// line chooses the port (1 to 3) and whether the sense lines are read inverted.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "porttest/porttest.h"
#include "util/environment.h"

int main(int argc, char** argv) {
  static PortTestProgram program;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  program.settings = ParseCommandLine(args);
  program.simFile = std::string(EnvironmentValue("KAVROSIM"));
  std::string error;
  if (!OpenConsole(&program.console, EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "porttest: %s\n", error.c_str());
    return 1;
  }
  StartPortTest(&program);
  RunMenu(&program);
  EndTest(&program);
}
