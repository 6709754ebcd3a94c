// kavrosim: a front panel for the simulated interface. Keys close and open the
// switches of six joysticks; the panel shows the matrix, the data register and the
// address being scanned, sampled at the frame rate while the other programs run.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console/console.h"
#include "kavrosim/panel.h"
#include "util/environment.h"

namespace {

constexpr const char* kUsage =
    "usage: kavrosim [-p PORT] [-o] [FILE]\n"
    "  FILE     the simulated interface file (default: $KAVROSIM); created when missing\n"
    "  -p PORT  the port shown first, 1 to 3 (default 1)\n"
    "  -o       start with one switch at a time (the key o turns it off)\n"
    "  --help   this text;  --version  the program's version\n";

// How often the interface file is looked at: about once a frame while it changes,
// so that another program's work shows at once; once it has rested a second,
// about four times a second, so that a panel nobody drives leaves the processor
// asleep (the first change after a rest then shows within a quarter second).
// Keys are answered at once either way.
constexpr int kPollMs = 15;
constexpr int kRestPollMs = 240;
constexpr double kRestAfterSeconds = 1.0;
constexpr double kRateWindowSeconds = 0.5;

double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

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

// Whether two samples of a port differ in anything the panel shows.
bool SamePort(const portio::SimPortRecord& a, const portio::SimPortRecord& b) {
  return a.base == b.base && a.data == b.data && a.idleStatus == b.idleStatus &&
         a.closedSwitches == b.closedSwitches && a.writeCount == b.writeCount &&
         a.readCount == b.readCount;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path(util::EnvironmentValue("KAVROSIM"));
  kavrosim::PanelState state;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(arg, "--version") == 0) {
      printf("kavrosim (kavro) %s\n", KAVRO_VERSION);
      return 0;
    }
    uint8_t port = 0;
    if (strcmp(arg, "-p") == 0 && i + 1 < argc && portio::ParsePortDigit(argv[i + 1], &port)) {
      state.port = port;
      ++i;
    } else if (strcmp(arg, "-o") == 0) {
      state.oneAtATime = true;
    } else if (arg[0] != '-' && arg[0] != '\0') {
      path = arg;
    } else {
      fprintf(stderr, "kavrosim: unknown argument '%s'\n%s", arg, kUsage);
      return 2;
    }
  }
  if (path.empty()) {
    fprintf(stderr, "kavrosim: name the simulated interface file, or set KAVROSIM\n%s", kUsage);
    return 2;
  }

  portio::SimFile file;
  std::string error;
  if (!portio::OpenSimFile(path.c_str(), &file, &error)) {
    fprintf(stderr, "kavrosim: %s\n", error.c_str());
    return 1;
  }
  static console::Console console;
  if (!console::OpenConsole(&console, util::EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "kavrosim: %s\n", error.c_str());
    return 1;
  }

  // A panel cut short would hide joysticks and keys that still act: a smaller
  // window shows a notice of the size needed instead, and only q and Escape act.
  console::ConsoleRequireSize(&console, kavrosim::kPanelCols, kavrosim::kPanelRows);
  configformat::ControlMap wiring = kavrosim::PanelWiring();
  RateMeter meter;
  portio::SimPortRecord lastSeen{};
  double lastChange = NowSeconds();
  for (;;) {
    kavrosim::PanelSample sample = kavrosim::SamplePort(*file.layout, state);
    double now = NowSeconds();
    if (!SamePort(sample.port, lastSeen)) {
      lastSeen = sample.port;
      lastChange = now;
    }
    MeasureRates(&meter, state.port, sample.port, now);
    sample.writesPerSecond = meter.writesPerSecond;
    sample.readsPerSecond = meter.readsPerSecond;
    kavrosim::DrawPanel(&console.screen, state, wiring, sample);
    console::ConsolePresent(&console);
    while (console::KeyWaiting(&console)) {
      uint8_t key = console::ReadKey(&console);
      uint8_t scan = key == console::kKeyExtended ? console::ReadKey(&console) : 0;
      bool quitKey = key == console::kKeyEscape || key == 'q' || key == 'Q';
      if (console::ConsoleFits(console) || quitKey)
        kavrosim::HandlePanelKey(&state, file.layout, wiring, key, scan);
      lastChange = now;
    }
    if (state.quit) break;
    console::AwaitKeyFor(&console, now - lastChange < kRestAfterSeconds ? kPollMs : kRestPollMs);
  }
  // The panel stays on the terminal; the shell goes on below it.
  kavrosim::DrawPanel(&console.screen, state, wiring, kavrosim::SamplePort(*file.layout, state));
  console::ConsoleGoto(&console, 1, kavrosim::kPanelRows);
  console::ConsoleLineEnd(&console);
  console::EndProgram(&console, 0);
}
