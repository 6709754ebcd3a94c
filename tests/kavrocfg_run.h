// What the end-to-end tests of kavrocfg share: the program started on a pseudo-terminal
// over a simulated interface with a tone log, attempts made by holding switches and
// striking keys, and the whole dialogue run with its screens checked on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrocfg/kavrocfg.h"
#include "tests/harness/configs.h"
#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

// The tones of one attempt as the log shows them: "440" learned, "880" taken,
// "880 440 880" nothing active.
constexpr const char* kLearnedTones = "440";
constexpr const char* kTakenTones = "880";
constexpr const char* kNothingTones = "880 440 880";

// Which position each control of the dialogue is learned at, joystick-major, and
// which joysticks learn their extra button (the others are answered with nothing held).
struct Wiring {
  SwitchId controls[kJoysticks][kFire];
  SwitchId extras[kJoysticks];
  bool extraLearned[kJoysticks] = {};
};

// The documented example: joysticks 1 to 3 on the paper-end line at addresses 0 to
// 14, 4 to 6 on the busy line likewise, and joystick 3's extra at (15, busy).
Wiring WorkedExampleWiring();

// Its file is kWorkedExampleFile.

struct KavrocfgRun : testing::Test {
  std::string dir;        // everything of the test: removed at the end
  std::string configDir;  // KAVROPATH without a trailing '/'
  std::string toneLog;
  TestSim sim;
  std::vector<std::string> portSettings;  // how the program finds its port: the sim
  TermSession session;
  size_t tonesSeen = 0;   // tones logged by earlier attempts
  ControlMap expected;    // what the attempts so far must have learned

  void SetUp() override;
  void TearDown() override;

  // Starts kavrocfg with KAVROPATH=configDir, port 1, portSettings and the tone log;
  // an entry of |extraEnv| replaces the one of its name. |wrapper| words go before
  // the program's path, |args| after it.
  void Start(std::vector<std::string> extraEnv = {}, std::vector<std::string> wrapper = {},
             std::vector<std::string> args = {});

  // Closes exactly the switches |held| on port 1.
  void Hold(const std::vector<SwitchId>& held);

  // Holds |held|, types |keys| and waits for |tones| more tones in the log; returns
  // them as hertz separated by blanks (a tone of other than 50 ms shows ":ms"). All
  // switches are open again afterwards.
  std::string Attempt(const std::vector<SwitchId>& held, int tones, std::string_view keys = "k");

  // An attempt that must learn |position| for |kind| of |joystick|.
  void Learn(int joystick, ControlKind kind, SwitchId position);

  // Runs the whole learning dialogue on |wiring| for joysticks 1 to |joysticks|,
  // checking each joystick's screen, each prompt's row and the cursor below it, and
  // the extra row shown only while fewer than two extras are learned; returns at
  // the name prompt, which must follow the last joystick.
  void RunDialogue(const Wiring& wiring, int joysticks = kJoysticks);

  // The bytes of |path|; empty when it cannot be read.
  static std::string FileBytes(const std::string& path);

  // The names in |directory|, sorted.
  static std::vector<std::string> DirectoryNames(const std::string& directory);
};
