// What the end-to-end tests of every way a program ends share: kavrocfg or porttest
// started on a rig of its own with the shim's PC speaker, driven to a state, a
// fault made, and the terminal and the speaker checked afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "portio/portio.h"
#include "tests/harness/rig.h"

enum class Program { kKavrocfg, kPorttest };

// Where the program is when it is ended.
enum class State {
  kStarted,         // nowhere in particular: it ends by itself
  kLearningPrompt,  // kavrocfg: joystick 1's "left" asked for
  kInTone,          // kavrocfg: the speaker sounding an attempt's tones
  kNamePrompt,      // kavrocfg: the dialogue done, the file's name asked for
  kOverwrite,       // kavrocfg: asked whether to replace OLD.CFG
  kMenu,            // porttest
  kReadAll,         // porttest's live views
  kContinuous,
  kMasked,
  kNumberInput,  // porttest: W, with "1" typed so far
};

// What goes wrong once the program is in its state.
enum class Fault {
  kNone,
  kPortMissing,    // the port the program asks for has no base address
  kPortGone,       // ppdev (the shim): every register access from now on fails, ENODEV
  kPortIoError,    // the same with EIO, after a few hundred more accesses
  kFileSizeLimit,  // the configuration file cannot be written past 100 bytes
  kSimTruncated,   // the simulated interface's file cut to nothing under the program
  kOutputStopped,  // Ctrl-S typed: the terminal holds the program's output
  kHangUp,         // the terminal closed: its master side goes away
};

inline bool UsesShim(Fault fault) {
  return fault == Fault::kPortGone || fault == Fault::kPortIoError;
}

// A program on the simulated interface (or the ppdev shim) with the shim's PC
// speaker, on a rig of its own.
struct ProgramRun {
  TestRig rig;
  std::string& dir = rig.dir;  // empty when the rig could not be set up: see error
  TestSim& sim = rig.sim;
  TestShim& shim = rig.shim;
  TermSession& session = rig.session;
  std::string configDir;
  std::string speakerEvents;
  std::string error;

  ProgramRun() {
    // A core file of the signals that dump one is not wanted.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!SetUpRig(&rig, &error)) return;
    configDir = dir + "/config";
    speakerEvents = dir + "/speaker.events";
    mkdir(configDir.c_str(), 0755);
  }
  ~ProgramRun() { TearDownRig(&rig); }

  // Starts |program|; |env| entries replace the fixture's of their name. |wrapper|
  // words go before the program's path, |args| after it; |asNobody| runs it as user
  // nobody.
  bool Start(Program program, const std::vector<std::string>& env, bool onShim,
             std::vector<std::string> wrapper = {}, bool asNobody = false,
             std::vector<std::string> args = {}) {
    if (onShim && !UseRigShim(&rig, &error)) return false;
    std::vector<std::string> settings = SpeakerSettings(speakerEvents);
    settings.insert(settings.end(), env.begin(), env.end());
    if (program == Program::kKavrocfg) {
      KavrocfgStart start{.configDir = configDir,
                          .env = std::move(settings),
                          .wrapper = std::move(wrapper),
                          .args = std::move(args),
                          .asNobody = asNobody};
      return StartKavrocfg(rig, &session, start, &error);
    }
    TermOptions options{.argv = std::move(wrapper), .env = std::move(settings)};
    options.argv.push_back(BuiltBinary("porttest/porttest"));
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.asNobody = asNobody;
    return StartOnRig(rig, &session, options, &error);
  }

  portio::SimPortRecord* Port() { return SimPort(&sim, 1); }

  // True while |pid| waits in write(2), as /proc shows its system call.
  static bool InWrite(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_write;
  }

  // Pumps until the speaker has had at least |events| events, the last of them a
  // tone started when |sounding|, else a stop (or until 5 s pass).
  bool WaitSpeaker(size_t events, bool sounding) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::vector<int> heard = ReadSpeakerEvents(speakerEvents);
      if (heard.size() >= events && !heard.empty() && (heard.back() != 0) == sounding) return true;
      if (session.exited || std::chrono::steady_clock::now() > deadline) return false;
      Pump(&session, 2);
    }
  }

  // One attempt of kavrocfg's dialogue: |position| held, a key struck, and its
  // tones heard to their end.
  bool Attempt(portio::SwitchId position, size_t tones) {
    size_t before = ReadSpeakerEvents(speakerEvents).size();
    uint32_t closed =
        position.line == portio::kNoLine ? 0 : portio::SwitchBit(position.address, position.line);
    portio::SimStore(Port()->closedSwitches, closed);
    SendKeys(&session, "k");
    bool heard = WaitSpeaker(before + 2 * tones, false);
    portio::SimStore(Port()->closedSwitches, 0u);
    return heard;
  }

  // Learns all 32 positions in order: every control of every joystick and the
  // extras of joysticks 1 and 2.
  bool LearnEverything() {
    int next = 0;
    for (int joystick = 1; joystick <= 6; ++joystick) {
      int controls = joystick <= 2 ? 6 : 5;
      for (int control = 0; control < controls; ++control, ++next) {
        if (!Attempt(portio::PositionSwitch(next), 1)) return false;
      }
    }
    return WaitForRow(&session, 1, "Name of config file:");
  }

  bool DriveTo(State state) {
    switch (state) {
      case State::kStarted: return true;
      case State::kLearningPrompt: return WaitForRow(&session, 4, "     left");
      case State::kInTone:
        if (!DriveTo(State::kLearningPrompt)) return false;
        SendKeys(&session, "k");  // nothing held: three tones
        return WaitSpeaker(1, true);
      case State::kNamePrompt: return DriveTo(State::kLearningPrompt) && LearnEverything();
      case State::kOverwrite:
        std::ofstream(configDir + "/OLD.cfg") << "old";
        if (!DriveTo(State::kNamePrompt)) return false;
        SendKeys(&session, "old\r");
        return WaitForText(&session, "OLD.CFG already exists. Overwrite?");
      case State::kMenu: return WaitForText(&session, " ESC - GAME OVER");
      case State::kReadAll:
        if (!DriveTo(State::kMenu)) return false;
        SendKeys(&session, "A");
        return WaitForText(&session, "  15 --");
      case State::kContinuous:
        if (!DriveTo(State::kMenu)) return false;
        SendKeys(&session, "C");
        return WaitForText(&session, "     223     223");
      case State::kMasked:
        if (!DriveTo(State::kMenu)) return false;
        SendKeys(&session, "M");
        return WaitForText(&session, "  --  --");
      case State::kNumberInput:
        if (!DriveTo(State::kMenu)) return false;
        SendKeys(&session, "W1");
        return WaitForText(&session, "value to write : 1");
    }
    return false;
  }

  void Apply(Fault fault) {
    switch (fault) {
      case Fault::kNone:
      case Fault::kPortMissing:  // set before the start
        break;
      case Fault::kPortGone:
      case Fault::kPortIoError: {
        ShimPortState* port = ShimPort(&shim, 1);
        portio::SimStore(port->faultErrno, fault == Fault::kPortGone ? ENODEV : EIO);
        portio::SimStore(port->faultAfter,
                         portio::SimLoad(port->ioctls) + (fault == Fault::kPortGone ? 0 : 300));
        break;
      }
      case Fault::kFileSizeLimit: {
        rlimit limit{100, 100};
        prlimit(session.pid, RLIMIT_FSIZE, &limit, nullptr);
        break;
      }
      case Fault::kSimTruncated:
        truncate(sim.path.c_str(), 0);  // the test's own mapping is not touched again
        break;
      case Fault::kOutputStopped:
        SendKeys(&session, "\x13");
        // Until the program is stuck in a write, its output held back.
        for (int waited = 0; waited < 5000 && !InWrite(session.pid); waited += 10)
          Pump(&session, 10);
        break;
      case Fault::kHangUp:
        close(session.master);
        session.master = -1;
        break;
    }
  }

  // The terminal as the program found it and the speaker off, or what is not.
  void ExpectLeftAsFound() {
    EXPECT_EQ(TerminalNotRestored(&session), "") << ScreenText(&session);
    std::vector<int> events = ReadSpeakerEvents(speakerEvents);
    if (!events.empty()) {
      EXPECT_EQ(events.back(), 0) << "the speaker was left sounding";
    }
  }
};
