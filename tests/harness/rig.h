// The rig end-to-end tests and benchmarks run programs on: a folder of the test's
// own holding a simulated interface file (and, once asked for, the ppdev shim's
// state), and the terminal session of the program under test; all of it taken
// down at the end. kavrocfg is started on it one way, StartKavrocfg.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

struct TestRig {
  std::string dir;      // everything of the test; empty when the rig is not set up
  TestSim sim;          // dir/kavro.sim, mapped
  TestShim shim;        // dir/ppdev.shim, mapped once UseRigShim made it (else no state)
  TermSession session;  // the program under test, closed at the end if still running
};

// Makes the folder and the simulated interface in it, with the defaults; false and
// a message when it cannot, with nothing left behind.
bool SetUpRig(TestRig* rig, std::string* error);

// Makes a new shim state in the folder, every port present and well (one made
// before is closed first); from now on the rig's programs reach their port
// through the shim. False and a message when it cannot.
bool UseRigShim(TestRig* rig, std::string* error);

// Closes the session, the simulated interface and the shim, and removes the folder
// with everything in it. Safe on a rig that was never set up.
void TearDownRig(TestRig* rig);

// How the rig's programs find their port: KAVROSIM naming the simulated interface,
// or, once the shim is in use, the shim preloaded with its state and KAVROSIM
// removed.
std::vector<std::string> RigPortSettings(const TestRig& rig);

// Starts |options| on |session| with the rig's port settings ahead of options.env,
// whose entries may replace or remove them; false and a message when it cannot.
bool StartOnRig(const TestRig& rig, TermSession* session, TermOptions options, std::string* error);

// How a test starts kavrocfg on a rig.
struct KavrocfgStart {
  std::string configDir;             // KAVROPATH
  std::vector<std::string> env;      // after the rig's port settings, KAVROPATH and KAVROPORT
                                     // removed: the speaker's settings, and entries that
                                     // replace or remove any of those
  std::vector<std::string> wrapper;  // words before the program's path (a shell whose words
                                     // then start it)
  std::vector<std::string> args;     // words after it
  bool asNobody = false;             // see TermOptions
};

// Starts kavrocfg as |start| says on |session| (the rig's own or another), on an
// 80 x 25 terminal; false and a message when it cannot.
bool StartKavrocfg(const TestRig& rig, TermSession* session, const KavrocfgStart& start,
                   std::string* error);
