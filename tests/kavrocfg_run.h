// What the end-to-end tests of kavrocfg share: the program started on a pseudo-terminal
// over a simulated interface with a tone log, attempts made by holding switches and
// striking keys, and the whole dialogue run with its screens checked on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrocfg/kavrocfg.h"
#include "tests/harness/configs.h"
#include "tests/harness/rig_test.h"

// The tones of one attempt as the log shows them: "440" learned, "880" taken,
// "880 440 880" nothing active.
constexpr const char* kLearnedTones = "440";
constexpr const char* kTakenTones = "880";
constexpr const char* kNothingTones = "880 440 880";

// A dialogue is run on a control map: each control is learned at its cell; an
// extra whose cell is (0, kNoLine) is answered with nothing held. The documented
// example is ExampleControlMap(), and its file kWorkedExampleFile.

struct KavrocfgRun : RigTest {
  std::string configDir;  // KAVROPATH without a trailing '/'
  std::string toneLog;
  size_t tonesSeen = 0;               // tones logged by earlier attempts
  configformat::ControlMap expected;  // what the attempts so far must have learned
  bool asNobody = false;              // Start runs kavrocfg as user nobody (the test opens the
                                      // rig's files to it)
  bool handsFree = false;             // Start runs kavrocfg --hands-free, and Learn closes
                                      // the switch with no key

  void SetUp() override;

  // Starts kavrocfg on the rig's port 1 (KAVROPORT removed) with KAVROPATH=configDir
  // and the tone log; an entry of |extraEnv| replaces the one of its name. |wrapper|
  // words go before the program's path, |args| after it (after --hands-free, when
  // handsFree is set).
  void Start(std::vector<std::string> extraEnv = {}, std::vector<std::string> wrapper = {},
             std::vector<std::string> args = {});

  // Closes exactly the switches |held| on port 1.
  void Hold(const std::vector<portio::SwitchId>& held);

  // Holds |held|, types |keys| and waits for |tones| more tones in the log, then
  // holds on |holdMs| longer; returns the tones heard, as hertz separated by blanks
  // (a tone of other than 50 ms shows ":ms"). All switches are open again
  // afterwards. With handsFree, kavrocfg has read every switch open before and
  // after (AwaitSweep).
  std::string Attempt(const std::vector<portio::SwitchId>& held, int tones,
                      std::string_view keys = "k", int holdMs = 0);

  // Waits until kavrocfg has read the whole matrix of port 1 since the call, or has
  // ended learning (the name prompt shows).
  void AwaitSweep();

  // An attempt that must learn |position| for |kind| of |joystick|; with handsFree,
  // made by the switch alone.
  void Learn(int joystick, configformat::ControlKind kind, portio::SwitchId position);

  // Runs the whole learning dialogue on the control map |wiring| for joysticks 1 to
  // |joysticks|, checking each joystick's screen, each prompt's row and the cursor
  // below it, and the extra row shown only while fewer than two extras are learned;
  // returns at the name prompt, which must follow the last joystick.
  void RunDialogue(const configformat::ControlMap& wiring,
                   int joysticks = configformat::kJoysticks);

  // Hands-free's second row must come to read |words|, unless learning has ended
  // (the name prompt shows).
  void ExpectHandsFreeWords(const std::string& words);

  // Makes the shim's port 1 (UseRigShim) fail with |errnoValue| from its next
  // access on.
  void FailPortSoon(int errnoValue);

  // kavrocfg must end as a port gone away ends it: status 1, the device and
  // |errnoValue|'s text on the screen, and no tone after those the attempts heard.
  void ExpectEndedByPortFault(int errnoValue);

  // The bytes of |path|; empty when it cannot be read.
  static std::string FileBytes(const std::string& path);

  // The names in |directory|, sorted.
  static std::vector<std::string> DirectoryNames(const std::string& directory);
};
