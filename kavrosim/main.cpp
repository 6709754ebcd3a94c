// kavrosim: a front panel for the simulated interface. Keys close and open the
// switches of six joysticks; the panel shows the matrix, the data register and the
// address being scanned, sampled at the frame rate while the other programs run.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "kavrosim/panel.h"
#include "util/clock.h"
#include "util/environment.h"
#include "util/options.h"
#include "util/quote.h"

namespace {

constexpr const char* kUsage =
    "usage: kavrosim [-p PORT] [-m] [-k] [FILE]\n"
    "  FILE     the simulated interface file (default: $KAVROSIM); created when missing\n"
    "  -p PORT  the port shown first, 1 to 3 (default 1)\n"
    "  -m       start with many switches at a time: closing one leaves the others\n"
    "           closed (without it, one at a time; the key o turns it on and off)\n"
    "  -k       keep the panel open: q and Escape do not end it, only Ctrl-C does\n"
    "  --help   this text;  --version  the program's version\n"
    "Options and FILE in any order; after --, FILE may begin with a dash.\n";

// How often the interface file is looked at: about once a frame while the shown
// port changes, so that another program's work shows at once. Once it has rested a
// second the panel sleeps, leaving the processor asleep, until a key or a nudge
// wakes it: the programs nudge the file when they take up a port after a pause, and
// so do the tests and other panels after they change a switch, and an inotify watch
// on the file ends the sleep at once. A program that writes the mapping without a
// nudge still shows within kRestWaitMs. Without inotify (its limits reached) the
// panel looks every kRestPollMs at rest instead, and such a change shows within that.
constexpr int kPollMs = 15;
constexpr int kRestWaitMs = 1000;
constexpr int kRestPollMs = 240;
constexpr double kRestAfterSeconds = 1.0;
constexpr double kRateWindowSeconds = 0.5;

// A program at work on the port nudges only after a quiet gap, so the panel must
// rest only after a longer one: then any access that finds the panel at rest comes
// after a pause longer than the gap, and nudges. Were the gap the longer, a program
// whose accesses came further apart than the rest but closer than the gap would
// never wake the panel.
static_assert(portio::kSimNudgeAfterQuietNs < kRestAfterSeconds * 1e9);

double NowSeconds() { return static_cast<double>(util::ClockNs(CLOCK_MONOTONIC)) / 1e9; }

// Access rates of the shown port, over windows of kRateWindowSeconds.
struct RateMeter {
  int port = 0;  // the port the counts belong to; another one starts afresh
  uint32_t writes = 0;
  uint32_t reads = 0;
  double since = 0;
  double writesPerSecond = 0;
  double readsPerSecond = 0;
};

void MeasureRates(RateMeter* meter, int port, const portio::SimPortRecord& record, double now) {
  if (meter->port != port) {
    *meter = RateMeter{port, record.writeCount, record.readCount, now, 0, 0};
    return;
  }
  double elapsed = now - meter->since;
  if (elapsed < kRateWindowSeconds) return;
  // The counters wrap at 2^32; the unsigned difference is still right.
  meter->writesPerSecond = static_cast<uint32_t>(record.writeCount - meter->writes) / elapsed;
  meter->readsPerSecond = static_cast<uint32_t>(record.readCount - meter->reads) / elapsed;
  meter->writes = record.writeCount;
  meter->reads = record.readCount;
  meter->since = now;
}

// How long the panel may sleep before it samples again: a frame while the port
// changes; at rest until a nudge, at most kRestWaitMs (kRestPollMs when |watched|
// is false), and no later than the end of the rate window that brings a rate still
// shown down to 0.
int SleepMs(const RateMeter& meter, double lastChange, double now, bool watched) {
  if (now - lastChange < kRestAfterSeconds) return kPollMs;
  if (!watched) return kRestPollMs;
  if (meter.writesPerSecond == 0 && meter.readsPerSecond == 0) return kRestWaitMs;
  int windowLeftMs = static_cast<int>((meter.since + kRateWindowSeconds - now) * 1000) + 1;
  return std::clamp(windowLeftMs, 1, kRestWaitMs);
}

// An inotify watch for what wakes the panel at rest: nudges (IN_ACCESS), writes
// through a descriptor (IN_MODIFY) and changed attributes (IN_ATTRIB) of the file
// open as |fd|, watched through /proc so that it is the very file mapped even if
// its name has been taken by another since; and names made, moved in or removed in
// the folder of |path|, where another file may take the name. Without the folder's
// watch a file renamed over the name is found at the next wake-up. -1 when there is
// no watch to be had.
int WatchFile(int fd, const std::string& path) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return -1;
  std::string open = "/proc/self/fd/" + std::to_string(fd);
  if (inotify_add_watch(watch, open.c_str(), IN_ACCESS | IN_MODIFY | IN_ATTRIB) < 0) {
    close(watch);
    return -1;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
  return watch;
}

// Reads away the events waiting on |watch|, if any: each says only "look again".
void DrainWatch(int watch) {
  alignas(inotify_event) char events[1024];
  while (watch >= 0 && read(watch, events, sizeof events) > 0) {
  }
}

// Acts on one key as HandlePanelKey does; true when it changed the file (a switch,
// or the port taken away or put back), not only what the panel shows.
bool HandleKey(kavrosim::PanelState* state, portio::SimFileLayout* layout,
               const configformat::ControlMap& wiring, uint8_t key, uint8_t scan) {
  const portio::SimPortRecord& port = layout->ports[state->port - 1];
  uint32_t switches = portio::SimLoad(port.closedSwitches);
  uint16_t base = portio::SimLoad(port.base);
  kavrosim::HandlePanelKey(state, layout, wiring, key, scan);
  return portio::SimLoad(port.closedSwitches) != switches || portio::SimLoad(port.base) != base;
}

// Whether two samples of a port differ in anything the panel shows.
bool SamePort(const portio::SimPortRecord& a, const portio::SimPortRecord& b) {
  return a.base == b.base && a.data == b.data && a.idleStatus == b.idleStatus &&
         a.closedSwitches == b.closedSwitches && a.writeCount == b.writeCount &&
         a.readCount == b.readCount;
}

// Ends the program when |file| has been found cut short or rewritten: the panel
// would show the zeros mapped in its place, and its keys would reach no other
// program. The panel last drawn stays, the message below it.
void EndIfCutShort(console::Console* console, const portio::SimFile& file, const std::string& path,
                   int lastRow) {
  portio::SimFileChange change = portio::SimFileChanged(file, true);
  if (change == portio::SimFileChange::kNone) return;
  console::ConsoleGoto(console, 1, lastRow);
  console::ConsoleLineEnd(console);
  console::EndWithMessage(
      console,
      "kavrosim: " + portio::SimFileChangeMessage(change, "the simulated interface " + path), 1);
}

// The panel's file, and what it says of the file below the panel.
struct PanelFile {
  portio::SimFile file;
  int watch = -1;      // WatchFile's, or -1
  std::string notice;  // shown on the row below the panel; empty: none
};

// The last row the panel and its notice take: what the program's end writes goes
// below it.
int LastRow(const PanelFile& panel, const console::Console& console) {
  int cols, rows;
  console::ConsoleSize(console, &cols, &rows);
  bool noticed = !panel.notice.empty() && rows > kavrosim::kPanelRows;
  return kavrosim::kPanelRows + (noticed ? 1 : 0);
}

// Takes up the file the name |path| now leads to, when that is no longer the file
// open: another was renamed over it, or it was removed (the file is then created
// again, as at the start). The programs started since use that file, so the panel
// drives what they read; a program left on the old file ends by itself. A name
// that now leads to no interface file ends the panel with the file's message.
// True when the panel took up another file.
bool FollowPath(console::Console* console, PanelFile* panel, const std::string& path) {
  if (!portio::SimFileReplaced(panel->file, path.c_str())) return false;
  portio::SimFile next;
  std::string error;
  if (!portio::OpenSimFile(path.c_str(), &next, &error)) {
    console::ConsoleGoto(console, 1, LastRow(*panel, *console));
    console::ConsoleLineEnd(console);
    console::EndWithMessage(console, "kavrosim: " + error, 1);
  }
  portio::CloseSimFile(&panel->file);
  if (panel->watch >= 0) close(panel->watch);
  panel->file = next;
  panel->watch = WatchFile(next.fd, path);
  panel->notice = util::ShownText(path) + " was replaced; the panel shows the new file.";
  return true;
}

// Draws the panel into |shown|, a screen of the console's size, with |notice| on
// the row below it when the window has one, and has the console show it: the
// console keeps its screen to itself, and counts only the cells that changed.
void ShowPanel(console::Console* console, console::Screen* shown, const kavrosim::PanelState& state,
               const configformat::ControlMap& wiring, const kavrosim::PanelSample& sample,
               const std::string& notice) {
  int cols, rows;
  console::ConsoleSize(*console, &cols, &rows);
  if (shown->cells.empty() || shown->cols != cols || shown->rows != rows) {
    console::ResetScreen(shown, cols, rows);
  }
  kavrosim::DrawPanel(shown, state, wiring, sample);
  if (!notice.empty() && rows > kavrosim::kPanelRows) {
    std::string row = notice;
    row.resize(cols, ' ');
    console::PutCells(shown, 1, kavrosim::kPanelRows + 1, row);
  }
  console::ConsoleCopyScreen(console, *shown);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path(util::EnvironmentValue("KAVROSIM"));
  kavrosim::PanelState state;
  enum { kVersionOption = 256 };
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {},
  };
  util::OptionScan scan;
  util::StartOptionScan(&scan, std::vector<std::string_view>(argv + 1, argv + argc), "hp:mk",
                        kLongOptions);
  for (util::OptionFound found; (found = util::NextOption(&scan)).kind != util::OptionKind::kEnd;) {
    bool option = found.kind == util::OptionKind::kOption;
    uint8_t port = 0;
    if (option && found.code == 'h') {
      fputs(kUsage, stdout);
      return 0;
    }
    if (option && found.code == kVersionOption) {
      printf("kavrosim (kavro) %s\n", KAVRO_VERSION);
      return 0;
    }
    if (option && found.code == 'p' && portio::ParsePortDigit(found.value, &port)) {
      state.port = port;
    } else if (option && found.code == 'm') {
      state.oneAtATime = false;
    } else if (option && found.code == 'k') {
      state.quitKeys = false;
    } else if (found.kind == util::OptionKind::kOperand && !found.value.empty()) {
      path = found.value;
    } else {
      fprintf(stderr, "kavrosim: unknown argument %s\n%s", util::QuotedText(found.word).c_str(),
              kUsage);
      return 2;
    }
  }
  if (path.empty()) {
    fprintf(stderr, "kavrosim: name the simulated interface file, or set KAVROSIM\n%s", kUsage);
    return 2;
  }

  std::string error;
  static console::Console console;
  if (!console::OpenConsole(&console, util::EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "kavrosim: %s\n", error.c_str());
    return 1;
  }
  // Opened after the console has caught the crash signals: the file's own SIGBUS
  // handler must come after them (see OpenSimFile).
  PanelFile panel;
  if (!portio::OpenSimFile(path.c_str(), &panel.file, &error)) {
    console::EndWithMessage(&console, "kavrosim: " + error, 1);
  }
  const portio::SimFile& file = panel.file;

  // A panel cut short would hide joysticks and keys that still act: a smaller
  // window shows a notice of the size needed instead, and only q and Escape act.
  console::ConsoleRequireSize(&console, kavrosim::kPanelCols, kavrosim::kPanelRows);
  configformat::ControlMap wiring = kavrosim::PanelWiring();
  console::Screen shown;
  panel.watch = WatchFile(file.fd, path);
  RateMeter meter;
  portio::SimPortRecord lastSeen{};
  double lastChange = NowSeconds();
  for (;;) {
    // Drained before the sample: a nudge that comes after it stays for the sleep
    // below, which then ends at once.
    DrainWatch(panel.watch);
    if (FollowPath(&console, &panel, path)) {
      // Counts of another file: the rates start afresh.
      meter = RateMeter{};
      lastChange = NowSeconds();
    }
    // kavrocfg announces the control it asks for; the panel's keys then act on it.
    kavrosim::FollowAsked(&state, portio::SimLoad(file.layout->asked),
                          portio::SimLoad(file.layout->ports[state.port - 1].closedSwitches));
    kavrosim::PanelSample sample = kavrosim::SamplePort(*file.layout, state);
    EndIfCutShort(&console, file, path, LastRow(panel, console));
    double now = NowSeconds();
    if (!SamePort(sample.port, lastSeen)) {
      lastSeen = sample.port;
      lastChange = now;
    }
    MeasureRates(&meter, state.port, sample.port, now);
    sample.writesPerSecond = meter.writesPerSecond;
    sample.readsPerSecond = meter.readsPerSecond;
    ShowPanel(&console, &shown, state, wiring, sample, panel.notice);
    console::ConsolePresent(&console);
    bool fileChanged = false;
    while (console::PresentAndLookForKey(&console)) {
      uint8_t key = console::ReadKey(&console);
      uint8_t scan = key == console::kKeyExtended ? console::ReadKey(&console) : 0;
      bool quitKey = state.quitKeys && (key == console::kKeyEscape || key == 'q' || key == 'Q');
      if (console::ConsoleFits(console) || quitKey) {
        fileChanged |= HandleKey(&state, file.layout, wiring, key, scan);
      }
      lastChange = now;
    }
    // Another panel on the same file, asleep, shows what the keys did.
    if (fileChanged) portio::NudgeSimFile(file.fd);
    if (state.quit) break;
    console::AwaitKeyOrReadable(&console, panel.watch,
                                SleepMs(meter, lastChange, now, panel.watch >= 0));
  }
  // The panel stays on the terminal; the shell goes on below it.
  kavrosim::PanelSample last = kavrosim::SamplePort(*file.layout, state);
  EndIfCutShort(&console, file, path, LastRow(panel, console));
  ShowPanel(&console, &shown, state, wiring, last, panel.notice);
  console::ConsoleGoto(&console, 1, LastRow(panel, console));
  console::ConsoleLineEnd(&console);
  console::EndProgram(&console, 0);
}
