// porttest: watches and drives the printer port's registers by hand. The command
// line chooses the port (1 to 3) and whether the sense lines are read inverted.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "porttest/porttest.h"

int main(int argc, char** argv) {
  static TestProgram program;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  program.settings = ParseCommandLine(args);
  std::string error;
  const char* term = getenv("TERM");
  if (!OpenConsole(&program.console, term != nullptr ? term : "", &error)) {
    fprintf(stderr, "porttest: %s\n", error.c_str());
    return 1;
  }
  StartUp(&program);
  RunMenu(&program);
  EndTest(&program);
}
