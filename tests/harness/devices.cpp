// Set-up and read-back of the simulated interface, the ppdev shim and the tone log.

#include "tests/harness/devices.h"

#include <cstdio>
#include <fstream>
#include <linux/input.h>

// Whatever |sim| held is overwritten unclosed, so an open one must go through CloseTestSim first.
// The path is filled in before the file is opened.
bool CreateTestSim(const std::string& dir, TestSim* sim, std::string* error) {
  *sim = TestSim{};
  sim->path = dir + "/kavro.sim";
  return portio::OpenSimFile(sim->path.c_str(), &sim->file, error);
}

// Ports count from 1 and the array from 0, so port 3 is ports[2]. The pointer leads into the
// mapping and is good only until CloseTestSim.
portio::SimPortRecord* SimPort(TestSim* sim, int portNumber) {
  return &sim->file.layout->ports[portNumber - 1];
}

std::string SimSetting(const TestSim& sim) { return "KAVROSIM=" + sim.path; }

void CloseTestSim(TestSim* sim) { portio::CloseSimFile(&sim->file); }

bool CreateTestShim(const std::string& dir, TestShim* shim, std::string* error) {
  *shim = TestShim{};
  shim->path = dir + "/ppdev.shim";
  return CreateShimState(shim->path, &shim->state, error);
}

ShimPortState* ShimPort(TestShim* shim, int portNumber) {
  return &shim->state->ports[portNumber - 1];
}

std::vector<std::string> ShimSettings(const TestShim& shim) {
  return {std::string("LD_PRELOAD=") + KAVRO_PPDEV_SHIM_LIBRARY,
          std::string(kShimStateVariable) + "=" + shim.path};
}

void CloseTestShim(TestShim* shim) {
  UnmapShimState(shim->state);
  // A null state is how the rig tells that no shim is in use.
  shim->state = nullptr;
}

std::vector<std::string> SpeakerSettings(const std::string& eventsPath) {
  return {std::string("LD_PRELOAD=") + KAVRO_PPDEV_SHIM_LIBRARY, "KAVROTONE=pcspkr",
          std::string(kSpeakerEventsVariable) + "=" + eventsPath};
}

std::vector<int> ReadSpeakerEvents(const std::string& eventsPath) {
  std::vector<int> tones;
  std::ifstream in(eventsPath, std::ios::binary);
  input_event event;
  // Only whole records count: a missing file, or a record cut short at the end, fails the read and
  // ends the loop.
  while (in.read(reinterpret_cast<char*>(&event), sizeof event)) {
    if (event.type == EV_SND && event.code == SND_TONE) tones.push_back(event.value);
  }
  return tones;
}

std::string ToneLogSetting(const std::string& path) { return "KAVROTONE=log:" + path; }

bool ReadToneLog(const std::string& path, std::vector<LoggedTone>* tones, std::string* error) {
  tones->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    LoggedTone tone;
    char rest;
    // The extra %c catches anything after the second number: "440 100" converts 2 items and
    // passes, "440" converts 1 and "440 100 x" 3, and both are refused. Tones read before the bad
    // line stay in |tones|.
    if (sscanf(line.c_str(), "%u %u%c", &tone.hertz, &tone.milliseconds, &rest) != 2) {
      *error = "tone log " + path + " line " + std::to_string(number) + ": '" + line + "'";
      return false;
    }
    tones->push_back(tone);
  }
  return true;
}
