// Every way kavrocfg and porttest end, run for real on a terminal: the normal end,
// each error report, the runtime errors, a port that goes away, the break key in
// each state of both programs, the signals that end a program and real crashes.
// Afterwards the terminal must be as the program found it and the PC speaker off.
// Also job control: stopped with Ctrl-Z, the terminal is given back; continued, the
// program draws its screen again and goes on. And the interface refused at the
// start: a port another program holds, a simulated interface file that is not one.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "portio/portio.h"
#include "tests/harness/rig.h"

namespace {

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
  kNumberInput,     // porttest: W, with "1" typed so far
};

// What goes wrong once the program is in its state.
enum class Fault {
  kNone,
  kPortMissing,     // the port the program asks for has no base address
  kPortGone,        // ppdev (the shim): every register access from now on fails, ENODEV
  kPortIoError,     // the same with EIO, after a few hundred more accesses
  kFileSizeLimit,   // the configuration file cannot be written past 100 bytes
  kSimTruncated,    // the simulated interface's file cut to nothing under the program
  kOutputStopped,   // Ctrl-S typed: the terminal holds the program's output
  kHangUp,          // the terminal closed: its master side goes away
};

struct ExitPath {
  const char* name;
  Program program;
  std::vector<std::string> env;  // on top of the fixture's
  State state;
  Fault fault;
  const char* keys;  // typed once in the state, after the fault
  int signal;        // then sent, 0 for none
  int status;        // the exit status, 128 + the signal for a signal's end
  const char* shows; // somewhere on the screen afterwards ("" for nothing in particular)
};

constexpr char kBreak[] = "\x03";
constexpr char kCrashShows[] = "";

const ExitPath kKavrocfgPaths[] = {
    {"NormalEnd", Program::kKavrocfg, {}, State::kNamePrompt, Fault::kNone, "joy\r", 0, 0,
     "JOY.CFG written successfully"},
    {"NoConfigDirectory", Program::kKavrocfg, {"KAVROPATH="}, State::kStarted, Fault::kNone, "", 0,
     1, "DOS environment does not contain KAVROPATH"},
    {"InvalidPortDigit", Program::kKavrocfg, {"KAVROPORT=5"}, State::kStarted, Fault::kNone, "", 0,
     2, "Invalid DOS environment variable KAVROPORT ('5')"},
    {"PortNotOneDigit", Program::kKavrocfg, {"KAVROPORT=12"}, State::kStarted, Fault::kNone, "", 0,
     3, "must have only one digit!"},
    {"PortNotBound", Program::kKavrocfg, {}, State::kStarted, Fault::kPortMissing, "", 0, 5,
     "printer port 1 does not exist"},
    {"CreateFails", Program::kKavrocfg, {"KAVROPATH=/nonexistent/kavro"}, State::kNamePrompt,
     Fault::kNone, "joy\r", 0, 4, "Config file write error #3"},
    {"WriteFails", Program::kKavrocfg, {}, State::kOverwrite, Fault::kFileSizeLimit, "y", 0, 101,
     "Runtime error 101 at WriteConfigFile."},
    {"UnknownSpeaker", Program::kKavrocfg, {"KAVROTONE=trumpet"}, State::kStarted, Fault::kNone, "",
     0, 1, "KAVROTONE"},
    {"PortGone", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kPortGone, "k", 0, 1,
     "/dev/parport0: WriteData failed"},
    // Attempts with nothing held, a whole scan each, until the port fails partway.
    {"PortIoError", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kPortIoError,
     "kkkkkkkkkkkk", 0, 1, "Input/output error"},
    {"BreakAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, kBreak, 0, 255,
     "^C"},
    {"BreakInTone", Program::kKavrocfg, {}, State::kInTone, Fault::kNone, kBreak, 0, 255, "^C"},
    {"BreakAtName", Program::kKavrocfg, {}, State::kNamePrompt, Fault::kNone, kBreak, 0, 255, "^C"},
    {"BreakAtOverwrite", Program::kKavrocfg, {}, State::kOverwrite, Fault::kNone, kBreak, 0, 255,
     "^C"},
    {"TermAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, "", SIGTERM,
     128 + SIGTERM, ""},
    {"HupAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, "", SIGHUP,
     128 + SIGHUP, ""},
    {"QuitAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, "", SIGQUIT,
     128 + SIGQUIT, ""},
    {"SegvAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, "", SIGSEGV,
     128 + SIGSEGV, kCrashShows},
    {"AbortAtPrompt", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kNone, "", SIGABRT,
     128 + SIGABRT, kCrashShows},
    {"TermInTone", Program::kKavrocfg, {}, State::kInTone, Fault::kNone, "", SIGTERM,
     128 + SIGTERM, ""},
    {"SegvInTone", Program::kKavrocfg, {}, State::kInTone, Fault::kNone, "", SIGSEGV,
     128 + SIGSEGV, kCrashShows},
    {"AbortInTone", Program::kKavrocfg, {}, State::kInTone, Fault::kNone, "", SIGABRT,
     128 + SIGABRT, kCrashShows},
    {"TermAtName", Program::kKavrocfg, {}, State::kNamePrompt, Fault::kNone, "", SIGTERM,
     128 + SIGTERM, ""},
    // A real fault, not a signal sent: the mapped file is gone under the scan.
    {"SimFileTruncated", Program::kKavrocfg, {}, State::kLearningPrompt, Fault::kSimTruncated, "k",
     0, 1, "kavro.sim (port 1): the file was cut short under the program"},
};

const ExitPath kPorttestPaths[] = {
    {"NormalEnd", Program::kPorttest, {}, State::kMenu, Fault::kNone, "\x1b", 0, 0, ""},
    {"PortNotBound", Program::kPorttest, {}, State::kStarted, Fault::kPortMissing, "", 0, 1,
     "printer port 1 does not exist"},
    {"NotANumber", Program::kPorttest, {}, State::kNumberInput, Fault::kNone, "x\r", 0, 106,
     "Runtime error 106 at WritePort."},
    {"OutOfRange", Program::kPorttest, {}, State::kNumberInput, Fault::kNone, "000\r", 0, 201,
     "Runtime error 201 at WritePort."},
    {"PortGoneAtTheMenu", Program::kPorttest, {}, State::kMenu, Fault::kPortGone, "R", 0, 1,
     "/dev/parport0: ReadStatus failed"},
    {"PortErrorInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kPortIoError, "", 0, 1,
     "Input/output error"},
    {"PortErrorInContinuous", Program::kPorttest, {}, State::kContinuous, Fault::kPortIoError, "",
     0, 1, "Input/output error"},
    {"BreakAtMenu", Program::kPorttest, {}, State::kMenu, Fault::kNone, kBreak, 0, 255, "^C"},
    {"BreakInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, kBreak, 0, 255, "^C"},
    {"BreakInContinuous", Program::kPorttest, {}, State::kContinuous, Fault::kNone, kBreak, 0, 255,
     "^C"},
    {"BreakInMasked", Program::kPorttest, {}, State::kMasked, Fault::kNone, kBreak, 0, 255, "^C"},
    {"BreakInNumberInput", Program::kPorttest, {}, State::kNumberInput, Fault::kNone, kBreak, 0, 255,
     "^C"},
    {"TermAtMenu", Program::kPorttest, {}, State::kMenu, Fault::kNone, "", SIGTERM, 128 + SIGTERM,
     ""},
    {"SegvAtMenu", Program::kPorttest, {}, State::kMenu, Fault::kNone, "", SIGSEGV, 128 + SIGSEGV,
     kCrashShows},
    {"TermInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, "", SIGTERM,
     128 + SIGTERM, ""},
    {"HupInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, "", SIGHUP,
     128 + SIGHUP, ""},
    {"QuitInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, "", SIGQUIT,
     128 + SIGQUIT, ""},
    {"SegvInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, "", SIGSEGV,
     128 + SIGSEGV, kCrashShows},
    {"AbortInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kNone, "", SIGABRT,
     128 + SIGABRT, kCrashShows},
    {"TermInNumberInput", Program::kPorttest, {}, State::kNumberInput, Fault::kNone, "", SIGTERM,
     128 + SIGTERM, ""},
    {"SimFileTruncated", Program::kPorttest, {}, State::kMasked, Fault::kSimTruncated, "", 0, 1,
     "kavro.sim (port 1): the file was cut short under the program"},
    // Output held with Ctrl-S while C pours it out: the program's end must not wait
    // for a Ctrl-Q that never comes.
    {"BreakWhileOutputStopped", Program::kPorttest, {}, State::kContinuous, Fault::kOutputStopped,
     kBreak, 0, 255, "^C"},
    {"TermWhileOutputStopped", Program::kPorttest, {}, State::kContinuous, Fault::kOutputStopped,
     "", SIGTERM, 128 + SIGTERM, ""},
    {"SegvWhileOutputStopped", Program::kPorttest, {}, State::kContinuous, Fault::kOutputStopped,
     "", SIGSEGV, 128 + SIGSEGV, kCrashShows},
    {"HangUpInReadAll", Program::kPorttest, {}, State::kReadAll, Fault::kHangUp, "", 0,
     128 + SIGHUP, ""},
};

void PrintTo(const ExitPath& path, std::ostream* out) { *out << path.name; }

bool UsesShim(Fault fault) { return fault == Fault::kPortGone || fault == Fault::kPortIoError; }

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
  // words go before the program's path; |asNobody| runs it as user nobody.
  bool Start(Program program, const std::vector<std::string>& env, bool onShim,
             std::vector<std::string> wrapper = {}, bool asNobody = false) {
    if (onShim && !UseRigShim(&rig, &error)) return false;
    TermOptions options;
    options.argv = std::move(wrapper);
    options.argv.push_back(BuiltBinary(program == Program::kKavrocfg ? "kavrocfg/kavrocfg"
                                                                      : "porttest/porttest"));
    options.env = SpeakerSettings(speakerEvents);
    options.env.push_back("KAVROPATH=" + configDir);
    options.env.push_back("KAVROPORT");
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.asNobody = asNobody;
    return StartOnRig(rig, &session, options, &error);
  }

  SimPortRecord* Port() { return SimPort(&sim, 1); }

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
  bool Attempt(SwitchId position, size_t tones) {
    size_t before = ReadSpeakerEvents(speakerEvents).size();
    uint32_t closed = position.line == kNoLine ? 0 : SwitchBit(position.address, position.line);
    SimStore(Port()->closedSwitches, closed);
    SendKeys(&session, "k");
    bool heard = WaitSpeaker(before + 2 * tones, false);
    SimStore(Port()->closedSwitches, 0u);
    return heard;
  }

  // Learns all 32 positions in order: every control of every joystick and the
  // extras of joysticks 1 and 2.
  bool LearnEverything() {
    int next = 0;
    for (int joystick = 1; joystick <= 6; ++joystick) {
      int controls = joystick <= 2 ? 6 : 5;
      for (int control = 0; control < controls; ++control, ++next) {
        SwitchId position{static_cast<uint8_t>(next / 2), static_cast<SenseLine>(next % 2 + 1)};
        if (!Attempt(position, 1)) return false;
      }
    }
    return WaitForRow(&session, 1, "Name of config file:");
  }

  bool DriveTo(State state) {
    switch (state) {
      case State::kStarted:
        return true;
      case State::kLearningPrompt:
        return WaitForRow(&session, 4, "     left");
      case State::kInTone:
        if (!DriveTo(State::kLearningPrompt)) return false;
        SendKeys(&session, "k");  // nothing held: three tones
        return WaitSpeaker(1, true);
      case State::kNamePrompt:
        return DriveTo(State::kLearningPrompt) && LearnEverything();
      case State::kOverwrite:
        std::ofstream(configDir + "/OLD.cfg") << "old";
        if (!DriveTo(State::kNamePrompt)) return false;
        SendKeys(&session, "old\r");
        return WaitForText(&session, "OLD.CFG already exists. Overwrite?");
      case State::kMenu:
        return WaitForText(&session, " ESC - GAME OVER");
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
        SimStore(port->faultErrno, fault == Fault::kPortGone ? ENODEV : EIO);
        SimStore(port->faultAfter, SimLoad(port->ioctls) + (fault == Fault::kPortGone ? 0 : 300));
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
        for (int waited = 0; waited < 5000 && !InWrite(session.pid); waited += 10) Pump(&session, 10);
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

struct ExitPaths : testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, LeaveTheTerminalAsFoundAndTheSpeakerOff) {
  const ExitPath& path = GetParam();
  ProgramRun run;
  ASSERT_FALSE(run.dir.empty()) << run.error;
  if (path.fault == Fault::kPortMissing) SimStore(run.Port()->base, uint16_t{0});
  ASSERT_TRUE(run.Start(path.program, path.env, UsesShim(path.fault))) << run.error;
  ASSERT_TRUE(run.DriveTo(path.state)) << ScreenText(&run.session);
  run.Apply(path.fault);
  if (path.keys[0] != '\0') SendKeys(&run.session, path.keys);
  if (path.signal != 0) kill(run.session.pid, path.signal);
  ASSERT_TRUE(WaitExit(&run.session, 10000)) << ScreenText(&run.session);

  EXPECT_EQ(run.session.status, path.status) << ScreenText(&run.session);
  if (path.shows[0] != '\0') {
    EXPECT_NE(WrappedText(&run.session, 1, 25).find(path.shows), std::string::npos)
        << ScreenText(&run.session);
  }
  // After a hang-up there is no terminal to leave as found; the end is what counts.
  if (path.fault != Fault::kHangUp) run.ExpectLeftAsFound();
}

std::string PathName(const testing::TestParamInfo<ExitPath>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kavrocfg, ExitPaths, testing::ValuesIn(kKavrocfgPaths), PathName);
INSTANTIATE_TEST_SUITE_P(Porttest, ExitPaths, testing::ValuesIn(kPorttestPaths), PathName);

// Ctrl-Z under a shell with job control, as a user would: the program stops with
// the terminal given back; fg continues it, and it draws its screen again over
// what the shell wrote and takes keys as before.
struct Suspend : testing::Test {
  ProgramRun run;

  // Starts |program| as a job of bash and waits for |ready| on its screen; the
  // job's pid in |pid|.
  void StartJob(Program program, const char* ready, pid_t* pid) {
    ASSERT_FALSE(run.dir.empty()) << run.error;
    ASSERT_TRUE(run.Start(program, {}, false,
                          {"bash", "-c", "set -m; \"$0\"; read -r; fg"}))
        << run.error;
    ASSERT_TRUE(WaitForText(&run.session, ready)) << ScreenText(&run.session);
    *pid = FirstChild(run.session.pid);
    ASSERT_GT(*pid, 0);
  }

  // Ctrl-Z: the job stops and leaves the terminal as it found it.
  void Stop(pid_t pid) {
    SendKeys(&run.session, "\x1a");
    for (int waited = 0; ProcessState(pid) != 'T' && waited < 5000; waited += 10) {
      Pump(&run.session, 10);
    }
    ASSERT_EQ(ProcessState(pid), 'T') << "not stopped\n" << ScreenText(&run.session);
    ASSERT_TRUE(WaitForText(&run.session, "Stopped")) << ScreenText(&run.session);
    EXPECT_EQ(TerminalNotRestored(&run.session), "");
  }

  // Enter for the shell's read, after which it continues the job in the foreground.
  void Continue(pid_t pid) {
    SendKeys(&run.session, "\r");
    for (int waited = 0; ProcessState(pid) == 'T' && waited < 5000; waited += 10) {
      Pump(&run.session, 10);
    }
    ASSERT_NE(ProcessState(pid), 'T');
  }
};

TEST_F(Suspend, KavrocfgAtAPromptRedrawsAndLearnsOn) {
  pid_t pid;
  StartJob(Program::kKavrocfg, "     left", &pid);
  ASSERT_TRUE(run.Attempt(SwitchId{0, kPaperEndLine}, 1));
  ASSERT_TRUE(WaitForRow(&run.session, 5, "     right"));
  Stop(pid);
  Continue(pid);
  // The whole screen is the program's again, the shell's lines gone.
  for (int waited = 0; ScreenText(&run.session).find("Stopped") != std::string::npos && waited < 5000;
       waited += 10) {
    Pump(&run.session, 10);
  }
  EXPECT_EQ(ScreenText(&run.session).find("Stopped"), std::string::npos) << ScreenText(&run.session);
  EXPECT_EQ(RowText(&run.session, 1), "Press any key when you have moved the joystick as requested!");
  EXPECT_EQ(RowText(&run.session, 3), "Joystick #1");
  EXPECT_EQ(RowText(&run.session, 4), "     left");
  EXPECT_EQ(RowText(&run.session, 5), "     right");
  int col, row;
  CursorPosition(&run.session, &col, &row);
  EXPECT_EQ(row, 6);
  // Keys work: right is learned, up is asked for.
  EXPECT_TRUE(run.Attempt(SwitchId{0, kBusyLine}, 1));
  EXPECT_TRUE(WaitForRow(&run.session, 6, "     up")) << ScreenText(&run.session);
  SendKeys(&run.session, kBreak);
  ASSERT_TRUE(WaitExit(&run.session));
  EXPECT_EQ(run.session.status, 255);
  run.ExpectLeftAsFound();
}

TEST_F(Suspend, PorttestInReadAllRedrawsAndSweepsOn) {
  pid_t pid;
  StartJob(Program::kPorttest, " ESC - GAME OVER", &pid);
  SendKeys(&run.session, "A");
  ASSERT_TRUE(WaitForText(&run.session, "  15 --"));
  Stop(pid);
  Continue(pid);
  // The sweep goes on after the redraw: a switch closed now shows.
  SimSetSwitch(run.Port(), 7, kPaperEndLine, true);
  EXPECT_TRUE(WaitForRow(&run.session, 9, "   7 P-")) << ScreenText(&run.session);
  EXPECT_EQ(ScreenText(&run.session).find("Stopped"), std::string::npos) << ScreenText(&run.session);
  EXPECT_EQ(RowText(&run.session, 2), "   0 --");
  EXPECT_EQ(RowText(&run.session, 17), "  15 --");
  SendKeys(&run.session, "x");
  ASSERT_TRUE(WaitForText(&run.session, " ESC - GAME OVER"));
  SendKeys(&run.session, "\x1b");
  ASSERT_TRUE(WaitExit(&run.session));
  EXPECT_EQ(run.session.status, 0);
  run.ExpectLeftAsFound();
}

// A port another program holds is refused at once, by both programs, with the
// cause; once the holder has gone the port is there again. A real port through
// ppdev, its holder ending by itself; a simulated one, its holder killed outright,
// so that only the kernel can let the claim go.
struct HeldPort {
  const char* name;
  bool onShim;
  const char* busy;  // what the refusal says
};

void PrintTo(const HeldPort& held, std::ostream* out) { *out << held.name; }

class PortHeld : public testing::TestWithParam<HeldPort> {};

TEST_P(PortHeld, IsRefusedAtOnceAndFreeAgainOnceTheHolderHasGone) {
  const HeldPort& held = GetParam();
  ProgramRun holder;
  ASSERT_TRUE(holder.Start(Program::kPorttest, {}, held.onShim)) << holder.error;
  ASSERT_TRUE(holder.DriveTo(State::kMenu)) << ScreenText(&holder.session);
  const std::string shared = held.onShim
                                 ? std::string(kShimStateVariable) + "=" + holder.shim.path
                                 : "KAVROSIM=" + holder.sim.path;
  for (auto [program, status] : {std::pair{Program::kPorttest, 1}, std::pair{Program::kKavrocfg, 5}}) {
    ProgramRun other;
    ASSERT_TRUE(other.Start(program, {shared}, held.onShim)) << other.error;
    ASSERT_TRUE(WaitExit(&other.session)) << "waits for the port\n" << ScreenText(&other.session);
    EXPECT_EQ(other.session.status, status);
    std::string screen = WrappedText(&other.session, 1, 25);
    EXPECT_NE(screen.find(held.busy), std::string::npos) << screen;
    EXPECT_NE(screen.find("another program"), std::string::npos) << screen;
    EXPECT_EQ(TerminalNotRestored(&other.session), "");
  }
  if (held.onShim) {
    SendKeys(&holder.session, "\x1b");
    ASSERT_TRUE(WaitExit(&holder.session));
    EXPECT_EQ(holder.session.status, 0);
  } else {
    kill(holder.session.pid, SIGKILL);
    ASSERT_TRUE(WaitExit(&holder.session));
    EXPECT_EQ(holder.session.status, 128 + SIGKILL);
  }

  ProgramRun next;
  ASSERT_TRUE(next.Start(Program::kPorttest, {shared}, held.onShim)) << next.error;
  EXPECT_TRUE(next.DriveTo(State::kMenu)) << ScreenText(&next.session);
}

INSTANTIATE_TEST_SUITE_P(, PortHeld,
                         testing::Values(HeldPort{"Ppdev", true, "/dev/parport0: busy"},
                                         HeldPort{"Simulated", false,
                                                  "printer port 1 is busy"}),
                         [](const testing::TestParamInfo<HeldPort>& info) {
                           return std::string(info.param.name);
                         });

// A simulated interface file that is not one, or one another user planted in a
// shared folder, is refused with a message naming it, by both programs, and left
// exactly as it was.
struct ForeignSimFile {
  const char* name;
  int keep;               // bytes of a good file kept, -1 for all
  int magicByte;          // offset of a byte changed, -1 for none
  bool unreadable;
  bool directory;
  bool planted;           // a good file of another user's, in a sticky folder anyone may write
};

void PrintTo(const ForeignSimFile& file, std::ostream* out) { *out << file.name; }

const ForeignSimFile kForeignSimFiles[] = {
    {"Empty", 0, -1, false, false, false},
    {"Truncated", 40, -1, false, false, false},
    {"AnotherMagic", -1, 0, false, false, false},
    {"AnotherVersion", -1, 8, false, false, false},
    {"Unreadable", -1, -1, true, false, false},
    {"Directory", -1, -1, false, true, false},
    {"PlantedInASharedFolder", -1, -1, false, false, true},
};

struct SimFileRefused : testing::TestWithParam<ForeignSimFile> {};

TEST_P(SimFileRefused, WithItsNameAndLeftAsItWas) {
  const ForeignSimFile& file = GetParam();
  for (auto [program, status] : {std::pair{Program::kPorttest, 1}, std::pair{Program::kKavrocfg, 5}}) {
    ProgramRun run;
    ASSERT_FALSE(run.dir.empty()) << run.error;
    std::string path = run.dir + "/foreign.sim";
    // The rig's own file, as new: a good one to spoil.
    std::string bytes;
    {
      std::ifstream in(run.sim.path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (file.keep >= 0) bytes.resize(file.keep);
    if (file.magicByte >= 0) bytes[file.magicByte] ^= 0x20;
    if (file.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
    if (file.unreadable) {
      ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    // Root reads what it likes: the program runs as nobody, for whom the folder
    // must be open.
    chmod(run.dir.c_str(), 0755);
    if (file.planted) {
      ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
      ASSERT_EQ(chmod(run.dir.c_str(), 01777), 0);
    }

    ASSERT_TRUE(run.Start(program, {"KAVROSIM=" + path, "KAVROTONE=off"}, false, {},
                          file.unreadable))
        << run.error;
    ASSERT_TRUE(WaitExit(&run.session)) << ScreenText(&run.session);
    EXPECT_EQ(run.session.status, status);
    std::string screen = WrappedText(&run.session, 1, 25);
    EXPECT_NE(screen.find("simulated interface " + path), std::string::npos) << screen;
    if (file.unreadable) {
      EXPECT_NE(screen.find(strerror(EACCES)), std::string::npos) << screen;
    }
    if (file.planted) {
      EXPECT_NE(screen.find("belongs to another user"), std::string::npos) << screen;
      chmod(run.dir.c_str(), 0700);
    }
    EXPECT_EQ(TerminalNotRestored(&run.session), "");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    if (file.directory) {
      EXPECT_TRUE(S_ISDIR(after.st_mode));
    } else {
      chmod(path.c_str(), 0644);
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SimFileRefused, testing::ValuesIn(kForeignSimFiles),
                         [](const testing::TestParamInfo<ForeignSimFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
