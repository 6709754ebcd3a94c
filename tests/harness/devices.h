// What end-to-end tests set up around a program and read back afterwards: the
// simulated interface file (KAVROSIM), the ppdev shim's state (KAVRO_PPDEV_SHIM),
// the PC speaker the shim plays (KAVRO_PCSPKR_SHIM) and the tone log
// (KAVROTONE=log:PATH).
#pragma once

#include <string>
#include <vector>

#include "portio/simport.h"
#include "tests/shim/shim_state.h"

// A simulated interface file made for a test, mapped in the test too, so that the
// test closes switches and reads the registers while the program runs.
struct TestSim {
  std::string path;
  portio::SimFile file;
};

// Creates |dir|/kavro.sim with the defaults (ports at 0x378, 0x278 and 0x3BC, idle
// status 0xDF, every switch open) the way the programs would, and maps it.
bool CreateTestSim(const std::string& dir, TestSim* sim, std::string* error);

// Port |portNumber|'s record (1 to 3), for SimSetSwitch, SimLoad and SimStore.
portio::SimPortRecord* SimPort(TestSim* sim, int portNumber);

// "KAVROSIM=<path>", for TermOptions::env.
std::string SimSetting(const TestSim& sim);

void CloseTestSim(TestSim* sim);

// The ppdev shim's state file, created for a test and mapped.
struct TestShim {
  std::string path;
  ShimState* state = nullptr;
};

// Creates |dir|/ppdev.shim with every port present and well (see CreateShimState).
bool CreateTestShim(const std::string& dir, TestShim* shim, std::string* error);

// Port |portNumber|'s state (1 to 3).
ShimPortState* ShimPort(TestShim* shim, int portNumber);

// The library to preload and the variable naming the state file, for TermOptions::env.
std::vector<std::string> ShimSettings(const TestShim& shim);

void CloseTestShim(TestShim* shim);

// The PC speaker played by the shim into the events file |eventsPath|: the library
// to preload, KAVROTONE=pcspkr and the variable naming the file.
std::vector<std::string> SpeakerSettings(const std::string& eventsPath);

// What the program told the speaker, oldest first: a tone's hertz when it started
// one, 0 when it stopped it. None when the file is missing.
std::vector<int> ReadSpeakerEvents(const std::string& eventsPath);

// One tone as the program logged it when it ended.
struct LoggedTone {
  unsigned hertz = 0;
  unsigned milliseconds = 0;
  bool operator==(const LoggedTone&) const = default;
};

// "KAVROTONE=log:<path>", for TermOptions::env.
std::string ToneLogSetting(const std::string& path);

// The tones logged in |path|, oldest first; none when the file is missing. A line
// that is not "<hertz> <milliseconds>" is a fault of the program: false and a message.
bool ReadToneLog(const std::string& path, std::vector<LoggedTone>* tones, std::string* error);
