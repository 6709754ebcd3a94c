// kavroview: a live picture of the joysticks a configuration file sets up, read
// straight from the port (real or simulated), for checking a learned file before
// any input device exists. Needs neither uinput nor root.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "console/console.h"
#include "switchread/debounce.h"
#include "kavroview/picture.h"
#include "portio/portio.h"
#include "util/clock.h"
#include "util/environment.h"
#include "util/options.h"
#include "util/quote.h"

namespace {

constexpr int kUsageError = 2;

// The whole matrix is read this often at rest, as kavrojoy polls it by default: a
// switch's change shows within a frame or so, and the reads cost little more than
// the wake-ups.
constexpr int64_t kRestPeriodNs = 10'000'000;

// While a switch has changed within kBusyForNs, it is read this often instead: a
// contact is noticed as worn only when reads come closer together than its hold
// (switchread::DebounceSwitches sees the bounce between them).
constexpr int64_t kBusyPeriodNs = 1'000'000;
constexpr int64_t kBusyForNs = 500'000'000;
static_assert(kBusyPeriodNs < switchread::kDefaultDebounceMs * 1'000'000);

constexpr const char* kUsage =
    "usage: kavroview CONFIG\n"
    "  CONFIG     the configuration file kavrocfg wrote: its path, or its name\n"
    "             (JOY1 or JOY1.cfg) in the folder KAVROPATH names, or in ~/kavro\n"
    "             when KAVROPATH is not set, else in the current folder\n"
    "Shows the six joysticks as CONFIG sets them up, each control lit while its\n"
    "switch is closed, straight from the printer port: KAVROPORT chooses it (1 to 3,\n"
    "default 1), KAVROSIM a simulated interface. q or Escape ends it.\n"
    "  --help     this text;  --version  the program's version\n";

struct Viewer {
  console::Console console;
  portio::PortBinding port;
  configformat::ConfigReading config;
  kavroview::PictureState picture;
  switchread::Debounce debounce;
  int64_t changedNs = 0;          // when a read last differed from the one before
  console::Screen screen;         // the picture, handed to the console to show
  kavroview::PictureState drawn;  // what |screen| shows, once it is the window's size
  bool drawnOnce = false;
};

// Draws the picture into the screen model when it shows anything else now: other
// switches, or a window of another size. Drawing costs more than the read, and at
// rest nothing changes.
void DrawIfChanged(Viewer* viewer) {
  const kavroview::PictureState& now = viewer->picture;
  console::Screen* screen = &viewer->screen;
  int cols = 0;
  int rows = 0;
  console::ConsoleSize(viewer->console, &cols, &rows);
  // A screen not yet reset holds no cells, whatever size it names.
  bool sameSize = !screen->cells.empty() && screen->cols == cols && screen->rows == rows;
  if (viewer->drawnOnce && sameSize && viewer->drawn.closed == now.closed &&
      viewer->drawn.worn == now.worn) {
    return;
  }
  if (!sameSize) console::ResetScreen(screen, cols, rows);
  kavroview::DrawPicture(screen, viewer->config, now);
  viewer->drawn = now;
  viewer->drawnOnce = true;
  console::ConsoleCopyScreen(&viewer->console, *screen);
  console::ConsolePresent(&viewer->console);
}

// The picture's first row: the file and the port, the file's folder left out when
// the whole would not fit.
std::string PictureTitle(const std::string& path, const portio::PortBinding& port, bool simulated) {
  std::string where =
      simulated ? "port " + std::to_string(port.portNumber) + " of the simulated interface"
                : portio::PortName(port);
  std::string title = util::ShownText(path) + " on " + where;
  if (title.size() <= kavroview::kPictureCols) return title;
  return util::ShownText(path.substr(path.rfind('/') + 1)) + " on " + where;
}

// Ends the program with |message| below the picture as last drawn.
[[noreturn]] void EndBelowPicture(Viewer* viewer, const std::string& message) {
  console::ConsoleGoto(&viewer->console, 1, kavroview::kPictureRows);
  console::ConsoleLineEnd(&viewer->console);
  console::EndWithMessage(&viewer->console, "kavroview: " + message, 1);
}

// Reads the matrix once, debounced, into the picture; ends the program when the
// port has stopped answering.
void ReadSwitches(Viewer* viewer) {
  int64_t startNs = util::ClockNs(CLOCK_MONOTONIC);
  uint32_t read;
  std::string error;
  if (!portio::ReadMatrix(&viewer->port, &read, &error)) EndBelowPicture(viewer, error);
  uint32_t worn = 0;
  int64_t endNs = util::ClockNs(CLOCK_MONOTONIC);
  if (read != viewer->debounce.read) viewer->changedNs = endNs;
  viewer->picture.closed = switchread::DebounceSwitches(&viewer->debounce, viewer->picture.closed,
                                                        read, startNs, endNs, &worn);
  // A worn contact stays worn: it is named until the program ends.
  viewer->picture.worn |= worn;
}

// Draws the picture and reads the matrix every kRestPeriodNs, or kBusyPeriodNs while
// switches change, sleeping in between, until q or Escape.
void RunView(Viewer* viewer) {
  int sleepMs = 0;
  for (;;) {
    console::AwaitKeyOrReadable(&viewer->console, -1, sleepMs);
    while (console::PresentAndLookForKey(&viewer->console)) {
      uint8_t key = console::ReadKey(&viewer->console);
      if (key == console::kKeyExtended) {
        console::ReadKey(&viewer->console);  // its scan code: no such key acts
      } else if (key == console::kKeyEscape || key == 'q' || key == 'Q') {
        return;
      }
    }
    int64_t readNs = util::ClockNs(CLOCK_MONOTONIC);
    ReadSwitches(viewer);
    DrawIfChanged(viewer);
    // The next read a period after this one; at least a millisecond's sleep even
    // when a slow terminal or a stop made this one late.
    int64_t periodNs = readNs - viewer->changedNs < kBusyForNs ? kBusyPeriodNs : kRestPeriodNs;
    int64_t leftNs = readNs + periodNs - util::ClockNs(CLOCK_MONOTONIC);
    sleepMs = static_cast<int>(std::max<int64_t>(1, (leftNs + 999'999) / 1'000'000));
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum { kVersionOption = 256 };
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {},
  };
  util::OptionScan scan;
  util::StartOptionScan(&scan, std::vector<std::string_view>(argv + 1, argv + argc), "h",
                        kLongOptions);
  std::vector<std::string_view> operands;
  for (util::OptionFound found; (found = util::NextOption(&scan)).kind != util::OptionKind::kEnd;) {
    if (found.kind == util::OptionKind::kOperand) {
      operands.push_back(found.value);
    } else if (found.kind == util::OptionKind::kOption && found.code == 'h') {
      fputs(kUsage, stdout);
      return 0;
    } else if (found.kind == util::OptionKind::kOption && found.code == kVersionOption) {
      printf("kavroview (kavro) %s\n", KAVRO_VERSION);
      return 0;
    } else {
      fprintf(stderr, "kavroview: unknown option %s\n%s", util::QuotedText(found.word).c_str(),
              kUsage);
      return kUsageError;
    }
  }
  if (operands.size() != 1 || operands[0].empty()) {
    fprintf(stderr, "kavroview: %s\n%s",
            operands.size() > 1 ? "one configuration file only" : "which configuration file?",
            kUsage);
    return kUsageError;
  }
  uint8_t portNumber = 1;
  std::string_view portSetting = util::EnvironmentValue("KAVROPORT");
  if (!portSetting.empty() && !portio::ParsePortDigit(portSetting, &portNumber)) {
    fprintf(stderr, "kavroview: KAVROPORT must be one digit, 1 to 3, not %s\n",
            util::QuotedText(portSetting).c_str());
    return kUsageError;
  }

  static Viewer viewer;
  std::string path;
  std::string error;
  std::string directory = configformat::ConfigDirectory(util::EnvironmentValue("KAVROPATH"),
                                                        util::EnvironmentValue("HOME"));
  if (!configformat::FindConfigFile(operands[0], directory, &path, &error) ||
      !configformat::ReadConfiguration(path, &viewer.config, &error)) {
    fprintf(stderr, "kavroview: %s\n", error.c_str());
    return 1;
  }
  if (!console::OpenConsole(&viewer.console, util::EnvironmentValue("TERM"), &error)) {
    fprintf(stderr, "kavroview: %s\n", error.c_str());
    return 1;
  }
  // Bound after the console has caught the crash signals: a simulated file's own
  // SIGBUS handler must come after them.
  std::string simFile(util::EnvironmentValue("KAVROSIM"));
  if (!portio::BindPort(portNumber, simFile, &viewer.port, &error)) {
    console::EndWithMessage(&viewer.console, "kavroview: " + error, 1);
  }
  viewer.picture.title = PictureTitle(path, viewer.port, !simFile.empty());
  viewer.picture.holdMs = switchread::kDefaultDebounceMs;
  viewer.debounce.holdNs = static_cast<int64_t>(switchread::kDefaultDebounceMs) * 1'000'000;
  // A picture cut short would hide joysticks: a smaller window shows a notice of the
  // size needed instead, until it grows again.
  console::ConsoleRequireSize(&viewer.console, kavroview::kPictureCols, kavroview::kPictureRows);

  RunView(&viewer);

  // The interface is left as the other programs leave it, no address selected, and
  // the picture stays on the terminal with the shell going on below it.
  portio::WriteData(&viewer.port, 0);
  if (!portio::CheckPort(&viewer.port, true, &error)) EndBelowPicture(&viewer, error);
  portio::ReleasePort(&viewer.port);
  console::ConsoleGoto(&viewer.console, 1, kavroview::kPictureRows);
  console::ConsoleLineEnd(&viewer.console);
  console::EndProgram(&viewer.console, 0);
}
