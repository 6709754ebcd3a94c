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
#include "tones/consoletones.h"
#include "util/environment.h"

// Reads the options, opens the console and then the speaker, hands StartUp the environment's
// settings, runs the learning dialogue and saves the map, all on one ConfigProgram that carries
// what each stage leaves for the next. Until the console is open, failures go to stderr and come
// back as main's return value; a speaker that fails to open is reported through the console
// instead.
int main(int argc, char** argv) {
  static kavrocfg::ConfigProgram program;
  std::string error;
  // The options are answered before the terminal or the port is touched.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  kavrocfg::ConfigOptions options;
  switch (kavrocfg::ParseConfigOptions(args, &options, &error)) {
    case kavrocfg::OptionsResult::kHelp: fputs(kavrocfg::kConfigUsage, stdout); return 0;
    case kavrocfg::OptionsResult::kVersion:
      printf("kavrocfg (kavro) %s\n", KAVRO_VERSION);
      return 0;
    case kavrocfg::OptionsResult::kUsageError:
      fprintf(stderr, "kavrocfg: %s\n%s", error.c_str(), kavrocfg::kConfigUsage);
      return kavrocfg::kUsageStatus;
    case kavrocfg::OptionsResult::kRun: break;
  }
  program.joysticks = options.joysticks;
  program.handsFree = options.handsFree;
  if (!console::OpenConsole(&program.console, util::EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "kavrocfg: %s\n", error.c_str());
    return kavrocfg::kConsoleFaultStatus;
  }
  if (!tones::OpenConsoleTones(&program.console, &program.tone, util::EnvironmentValue("KAVROTONE"),
                               &error)) {
    // No return follows, because EndWithMessage ends the program; StartUp is not reached without
    // an opened speaker.
    console::EndWithMessage(&program.console, error, kavrocfg::kToneFaultStatus);
  }
  kavrocfg::StartUp(&program, {.path = util::EnvironmentValue("KAVROPATH"),
                               .port = util::EnvironmentValue("KAVROPORT"),
                               .simFile = util::EnvironmentValue("KAVROSIM")});
  kavrocfg::LearnAllControls(&program);
  // Reached only once the dialogue has gone through its last joystick: a port fault ends the
  // program inside it, so no half-learned map is saved.
  kavrocfg::SaveConfiguration(&program);
  console::EndProgram(&program.console, 0);
}
