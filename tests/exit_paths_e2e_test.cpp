// Every way kavrocfg and porttest end, run for real on a terminal: the normal end,
// each error report, the runtime errors, a port that goes away, the break key in
// each state of both programs, the signals that end a program and real crashes.
// Afterwards the terminal must be as the program found it and the PC speaker off.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

struct ExitPath {
  const char* name;
  Program program;
  std::vector<std::string> env;  // on top of the fixture's
  State state;
  Fault fault;
  const char* keys;   // typed once in the state, after the fault
  int signal;         // then sent, 0 for none
  int status;         // the exit status, 128 + the signal for a signal's end
  const char* shows;  // somewhere on the screen afterwards ("" for nothing in particular)
};

constexpr char kBreak[] = "\x03";
constexpr char kCrashShows[] = "";

// A table: one case to a line or two, as written.
// clang-format off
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
// clang-format on

// A table: one case to a line or two, as written.
// clang-format off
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
// clang-format on

void PrintTo(const ExitPath& path, std::ostream* out) { *out << path.name; }

struct ExitPaths : testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, LeaveTheTerminalAsFoundAndTheSpeakerOff) {
  const ExitPath& path = GetParam();
  ProgramRun run;
  ASSERT_FALSE(run.dir.empty()) << run.error;
  if (path.fault == Fault::kPortMissing) portio::SimStore(run.Port()->base, uint16_t{0});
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

// The sense marks porttest's live view |view| shows, cell by cell: the two cells
// after each of A's addresses, and those of each of M's groups "  PB" along its
// rows. Other rows (the menu, a message that names a file) hold none.
std::vector<std::string> SenseMarksShown(TermSession* session, State view) {
  static const std::regex kReadAllRow(R"( {0,3}\d{1,2} [-P][-B])");
  static const std::regex kMaskedRow(R"((  [-P][-B])+)");
  std::vector<std::string> marks;
  for (int row = 1; row <= 25; ++row) {
    std::string text = RowText(session, row);
    if (view == State::kReadAll && std::regex_match(text, kReadAllRow)) {
      marks.push_back(text.substr(5, 2));
    } else if (view == State::kMasked && std::regex_match(text, kMaskedRow)) {
      for (size_t group = 0; group < text.size(); group += 4)
        marks.push_back(text.substr(group + 2, 2));
    }
  }
  return marks;
}

// The simulated interface's file cut to part of its 64 bytes under a program: the
// mapped page stays and reads zeros past the new end, without a bus error. Cut to
// 8 bytes, port 1's record reads all zeros (the busy line active at every address);
// cut to 20, it keeps its idle status and loses its switches. Either way the
// program ends with the message naming the file before it shows or acts on
// anything it read after the cut: no busy mark, no value read, no tone of an
// attempt.
TEST(ExitPathsCutPartWay, EachProgramEndsWithTheFileNamedAndShowsNothingItRead) {
  struct Case {
    const char* name;
    Program program;
    State state;
    const char* keys;   // typed after the cut
    const char* never;  // never on the screen ("" for nothing in particular)
  } cases[] = {
      {"kavrocfg's scan", Program::kKavrocfg, State::kLearningPrompt, "k", ""},
      {"porttest's A", Program::kPorttest, State::kReadAll, "", ""},
      {"porttest's M", Program::kPorttest, State::kMasked, "", ""},
      {"porttest's C", Program::kPorttest, State::kContinuous, "", "       0"},
      {"porttest's R", Program::kPorttest, State::kMenu, "R", "actual value"},
  };
  for (const Case& c : cases) {
    for (off_t length : {8, 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", the file cut to " << length << " bytes");
      ProgramRun run;
      ASSERT_FALSE(run.dir.empty()) << run.error;
      ASSERT_TRUE(run.Start(c.program, {}, false)) << run.error;
      ASSERT_TRUE(run.DriveTo(c.state)) << ScreenText(&run.session);
      size_t tones = ReadSpeakerEvents(run.speakerEvents).size();
      ASSERT_EQ(truncate(run.sim.path.c_str(), length), 0) << strerror(errno);
      if (c.keys[0] != '\0') SendKeys(&run.session, c.keys);
      ASSERT_TRUE(WaitExit(&run.session, 10000)) << ScreenText(&run.session);

      EXPECT_EQ(run.session.status, 1) << ScreenText(&run.session);
      EXPECT_NE(WrappedText(&run.session, 1, 25)
                    .find(run.sim.path +
                          " (port 1): the file was cut short under the program (it must be "
                          "exactly 64 bytes). The port has gone away."),
                std::string::npos)
          << ScreenText(&run.session);
      if (c.never[0] != '\0') {
        EXPECT_EQ(ScreenText(&run.session).find(c.never), std::string::npos)
            << ScreenText(&run.session);
      }
      // A's and M's marks stay as the last sweep before the cut showed them (every
      // switch open), never one read from the zeros (busy active). The marks' cells
      // only: the file's name in the message may hold any letters.
      if (c.state == State::kReadAll || c.state == State::kMasked) {
        std::vector<std::string> marks = SenseMarksShown(&run.session, c.state);
        if (c.state == State::kReadAll) {
          EXPECT_EQ(marks.size(), 16u) << ScreenText(&run.session);
        } else {
          EXPECT_FALSE(marks.empty()) << ScreenText(&run.session);
        }
        for (const std::string& mark : marks) EXPECT_EQ(mark, "--") << ScreenText(&run.session);
      }
      std::vector<int> events = ReadSpeakerEvents(run.speakerEvents);
      for (size_t e = tones; e < events.size(); ++e) {
        EXPECT_EQ(events[e], 0) << "a tone after the cut";  // the end's silencing only
      }
      run.ExpectLeftAsFound();
    }
  }
}

// The file cut to nothing and at once grown back to 64 bytes of zeros (truncate
// twice, or a tool rewriting it in place): the mapping stays and reads zeros, and
// the mark past the file's end is zeroed as a page written back leaves it. The
// record no longer holds the interface, so the program ends with the file named
// before it shows, learns or sounds anything it read from the zeros (busy active
// at every address, status 0). An access made in the moment the file had no bytes
// finds it cut short instead; either message names the cut.
struct CutAndGrownBack {
  const char* name;
  Program program;
  std::vector<std::string> args;
  State state;
  const char* keys;   // typed after the cut
  const char* never;  // never on the screen above the message ("" for nothing in particular)
};

void PrintTo(const CutAndGrownBack& c, std::ostream* out) { *out << c.name; }

struct ExitPathsCutAndGrownBack : testing::TestWithParam<CutAndGrownBack> {};

// Once |c|'s program, in its state, has had its port undone by |undo| and its keys
// typed: it ends with status 1 and the message that begins with |message| and ends
// with |ending|, having shown nothing that |c| says it must never show and sounded
// no tone since.
void ExpectEndedShowingNothingRead(const CutAndGrownBack& c, bool onShim,
                                   const std::function<void(ProgramRun*)>& undo,
                                   const std::function<std::string(ProgramRun*)>& message,
                                   const std::string& ending) {
  ProgramRun run;
  ASSERT_FALSE(run.dir.empty()) << run.error;
  ASSERT_TRUE(run.Start(c.program, {}, onShim, {}, false, c.args)) << run.error;
  ASSERT_TRUE(run.DriveTo(c.state)) << ScreenText(&run.session);
  size_t tones = ReadSpeakerEvents(run.speakerEvents).size();
  undo(&run);
  if (c.keys[0] != '\0') SendKeys(&run.session, c.keys);
  ASSERT_TRUE(WaitExit(&run.session, 10000)) << ScreenText(&run.session);

  EXPECT_EQ(run.session.status, 1) << ScreenText(&run.session);
  std::string wrapped = WrappedText(&run.session, 1, 25);
  size_t at = wrapped.find(message(&run));
  EXPECT_NE(at, std::string::npos) << ScreenText(&run.session);
  EXPECT_NE(wrapped.find(ending, at), std::string::npos) << ScreenText(&run.session);
  // Above the message only: the file's path in it may hold any letters.
  if (c.never[0] != '\0') {
    EXPECT_EQ(wrapped.substr(0, at).find(c.never), std::string::npos) << ScreenText(&run.session);
  }
  std::vector<int> events = ReadSpeakerEvents(run.speakerEvents);
  for (size_t e = tones; e < events.size(); ++e) {
    EXPECT_EQ(events[e], 0) << "a tone after the port went";  // the end's silencing only
  }
  run.ExpectLeftAsFound();
}

TEST_P(ExitPathsCutAndGrownBack, EndsWithTheFileNamedAndShowsNothingItRead) {
  ExpectEndedShowingNothingRead(
      GetParam(), false,
      [](ProgramRun* run) {
        ASSERT_EQ(truncate(run->sim.path.c_str(), 0), 0) << strerror(errno);
        ASSERT_EQ(truncate(run->sim.path.c_str(), 64), 0) << strerror(errno);
      },
      [](ProgramRun* run) {
        return "the simulated interface " + run->sim.path + " (port 1): the file was cut short ";
      },
      "The port has gone away.");
}

// The ppdev port taken away as the kernel takes one (the driver unbound, a card
// pulled): its descriptor answers on, every status 0x00 (busy active everywhere),
// while /dev/parport0 goes or another device's node comes to stand there. Each
// program ends with the message of a device that went away before it shows,
// learns or sounds anything that port read.
TEST_P(ExitPathsCutAndGrownBack, OnPpdevAPortTakenAwayEndsItAndShowsNothingItRead) {
  for (bool anotherNode : {false, true}) {
    SCOPED_TRACE(anotherNode ? "another device's node" : "the node gone");
    ExpectEndedShowingNothingRead(
        GetParam(), true,
        [anotherNode](ProgramRun* run) { TakeShimPortAway(ShimPort(&run->shim, 1), anotherNode); },
        [](ProgramRun*) {
          return std::string("/dev/parport0: ReadStatus failed: No such device.");
        },
        "The port has gone away or stopped answering.");
  }
}

// clang-format off
const CutAndGrownBack kCutAndGrownBack[] = {
    {"KavrocfgScan", Program::kKavrocfg, {}, State::kLearningPrompt, "k", "     right"},
    {"KavrocfgHandsFree", Program::kKavrocfg, {"--hands-free"}, State::kLearningPrompt, "",
     "     right"},
    {"PorttestA", Program::kPorttest, {}, State::kReadAll, "", "-B"},
    {"PorttestM", Program::kPorttest, {}, State::kMasked, "", "-B"},
    {"PorttestC", Program::kPorttest, {}, State::kContinuous, "", "       0"},
};
// clang-format on

std::string CaseName(const testing::TestParamInfo<CutAndGrownBack>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ExitPathsCutAndGrownBack, testing::ValuesIn(kCutAndGrownBack),
                         CaseName);

std::string PathName(const testing::TestParamInfo<ExitPath>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kavrocfg, ExitPaths, testing::ValuesIn(kKavrocfgPaths), PathName);
INSTANTIATE_TEST_SUITE_P(Porttest, ExitPaths, testing::ValuesIn(kPorttestPaths), PathName);

}  // namespace
