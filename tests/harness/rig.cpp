// Set-up and take-down of the rig, and the start of a program (and of kavrocfg) on it.

#include "tests/harness/rig.h"

bool SetUpRig(TestRig* rig, std::string* error) {
  *rig = TestRig{};
  std::string dir = MakeTempDir();
  if (dir.empty()) {
    *error = "no temporary folder can be made";
    return false;
  }
  if (!CreateTestSim(dir, &rig->sim, error)) {
    // rig->dir is not set yet, so TearDownRig would leave this folder behind.
    RemoveTempDir(dir);
    return false;
  }
  rig->dir = dir;
  return true;
}

// Needs a rig already set up, for its folder. A second call closes the shim in use and makes a new
// one.
bool UseRigShim(TestRig* rig, std::string* error) {
  if (rig->shim.state != nullptr) CloseTestShim(&rig->shim);
  return CreateTestShim(rig->dir, &rig->shim, error);
}

void TearDownRig(TestRig* rig) {
  // The program ends before the files it uses are closed and removed.
  CloseTerm(&rig->session);
  // An empty |dir| means never set up or already taken down, so a repeated call is harmless.
  if (rig->dir.empty()) return;
  CloseTestSim(&rig->sim);
  if (rig->shim.state != nullptr) CloseTestShim(&rig->shim);
  RemoveTempDir(rig->dir);
  rig->dir.clear();
}

std::vector<std::string> RigPortSettings(const TestRig& rig) {
  if (rig.shim.state == nullptr) return {SimSetting(rig.sim)};
  std::vector<std::string> settings = ShimSettings(rig.shim);
  // A bare name removes the variable, so the program gets the shim's ports without the simulated
  // interface.
  settings.push_back("KAVROSIM");
  return settings;
}

bool StartOnRig(const TestRig& rig, TermSession* session, TermOptions options, std::string* error) {
  std::vector<std::string> env = RigPortSettings(rig);
  // The later entry of a name wins, so the caller's settings override the rig's.
  env.insert(env.end(), options.env.begin(), options.env.end());
  options.env = std::move(env);
  return StartTerm(session, options, error);
}

bool StartKavrocfg(const TestRig& rig, TermSession* session, const KavrocfgStart& start,
                   std::string* error) {
  TermOptions options;
  // The wrapper's words come first, so it is the program started and gets kavrocfg and its
  // arguments as its own.
  options.argv = start.wrapper;
  options.argv.push_back(BuiltBinary("kavrocfg/kavrocfg"));
  options.argv.insert(options.argv.end(), start.args.begin(), start.args.end());
  // KAVROPORT is removed by default; start.env comes after and can set it again.
  options.env = {"KAVROPATH=" + start.configDir, "KAVROPORT"};
  options.env.insert(options.env.end(), start.env.begin(), start.env.end());
  options.asNobody = start.asNobody;
  return StartOnRig(rig, session, options, error);
}
