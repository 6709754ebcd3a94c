// porttest: watches and drives the printer port's registers by hand. The command
// line chooses the port (1 to 3) and whether the sense lines are read inverted.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "porttest/porttest.h"
#include "util/environment.h"

namespace {

constexpr const char* kUsage =
    "usage: porttest [1 | 2 | 3] [i]\n"
    "Watches and drives the printer port's registers by hand, from a menu.\n"
    "  1, 2, 3  the printer port (default 1)\n"
    "  i        read the sense lines inverted in the views A and M\n"
    "Other words are ignored. KAVROSIM runs it on a simulated interface.\n"
    "In A and M, P marks the paper-end line active and B the busy line; - inactive.\n"
    "W writes a number from 0 to 255 to the data register: decimal (19) or $ and\n"
    "hex digits ($13). Anything else ends the program: a word that is no number\n"
    "(0x13, 19x) with status 106, a number out of range (256, -1) with status 201.\n"
    "--help: this text; --version: the program's version. See porttest(1).\n";

}  // namespace

int main(int argc, char** argv) {
  static porttest::PortTestProgram program;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Answered before the terminal or the port is touched. Every other word with a
  // dash stays ignored, as the command line has it.
  for (std::string_view arg : args) {
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      printf("porttest (kavro) %s\n", KAVRO_VERSION);
      return 0;
    }
  }
  program.settings = porttest::ParseCommandLine(args);
  program.simFile = std::string(util::EnvironmentValue("KAVROSIM"));
  std::string error;
  if (!console::OpenConsole(&program.console, util::EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "porttest: %s\n", error.c_str());
    return 1;
  }
  porttest::StartPortTest(&program);
  porttest::RunMenu(&program);
  porttest::EndTest(&program);
}
