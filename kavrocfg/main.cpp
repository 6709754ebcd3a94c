// kavrocfg: learns which switch of the interface each joystick control occupies
// and writes the configuration file. Its stages run once, in order.

#include <cstdio>
#include <string_view>
#include <vector>

#include "kavrocfg/saving.h"
#include "kavrocfg/kavrocfg.h"
#include "kavrocfg/learning.h"
#include "kavrocfg/options.h"
#include "kavrocfg/startup.h"
#include "util/environment.h"

int main(int argc, char** argv) {
  static ConfigProgram program;
  std::string error;
  // The options are answered before the terminal or the port is touched.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ConfigOptions options;
  switch (ParseConfigOptions(args, &options, &error)) {
    case OptionsResult::kHelp:
      fputs(kConfigUsage, stdout);
      return 0;
    case OptionsResult::kVersion:
      printf("kavrocfg (kavro) %s\n", KAVRO_VERSION);
      return 0;
    case OptionsResult::kUsageError:
      fprintf(stderr, "kavrocfg: %s\n%s", error.c_str(), kConfigUsage);
      return 2;
    case OptionsResult::kRun:
      break;
  }
  program.joysticks = options.joysticks;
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
