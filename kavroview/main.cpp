// kavroview: a live picture of the joysticks a configuration file sets up, read
// straight from the port (real or simulated), for checking a learned file before
// any input device exists. Needs neither uinput nor root.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "console/console.h"
#include "filereplace/filereplace.h"
#include "kavroview/mend.h"
#include "kavroview/picture.h"
#include "portio/portio.h"
#include "switchread/reading.h"
#include "util/clock.h"
#include "util/ascii.h"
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
    "default 1), KAVROSIM a simulated interface. Moving a joystick (or the arrows)\n"
    "chooses a control, Enter learns it again, s saves the file; q or Escape ends it.\n"
    "  --help     this text;  --version  the program's version\n";

struct Viewer {
  console::Console console;
  portio::PortBinding port;
  configformat::ConfigReading config;
  std::string word;     // the command line's name of the file, for commands shown
  std::string simFile;  // KAVROSIM, empty for a real port
  kavroview::PictureState picture;
  switchread::SwitchReader reader;
  kavroview::Mend mend;
  bool answered = false;          // the interface answered again, and nothing has closed since
  std::string otherPorts;         // OtherPortWords, as found when the quiet began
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
  if (viewer->drawnOnce && sameSize && viewer->drawn == now) return;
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

// Puts the cursor at the start of the row below the picture as last drawn.
void GoBelowPicture(Viewer* viewer) {
  int cols = 0;
  int rows = 0;
  console::ConsoleSize(viewer->console, &cols, &rows);
  console::ConsoleGoto(&viewer->console, 1, kavroview::PictureRows(rows));
  console::ConsoleLineEnd(&viewer->console);
}

// Ends the program with |message| below the picture as last drawn.
[[noreturn]] void EndBelowPicture(Viewer* viewer, const std::string& message) {
  GoBelowPicture(viewer);
  console::EndWithMessage(&viewer->console, "kavroview: " + message, 1);
}

// |words| as a sentence of its own: a capital first and a full stop last.
std::string Sentence(std::string words) {
  if (words.empty()) return words;
  words[0] = static_cast<char>(util::AsciiUpper(static_cast<uint8_t>(words[0])));
  return words.back() == '?' ? words : words + ".";
}

// |word| as a shell takes it back: as it is when it holds nothing the shell would
// read otherwise, else quoted.
std::string ShellWord(const std::string& word) {
  for (char ch : word) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                 std::string_view("._-/+~").find(ch) != std::string_view::npos;
    if (!plain) {
      return util::QuotedText(word);
    }
  }
  return word;
}

// Where else to look when nothing ever closes here: the printer ports this machine
// has, and the command that shows the file on another one.
std::string OtherPortWords(const Viewer& viewer) {
  uint8_t present = portio::PresentPorts(viewer.simFile);
  std::string list = portio::PortListWords(present);
  int other = 0;
  for (int n = 1; n <= portio::kPrinterPorts && other == 0; ++n) {
    if ((present >> (n - 1) & 1) != 0 && n != viewer.port.portNumber) other = n;
  }
  std::string where = viewer.simFile.empty() ? "This machine's printer ports: "
                                             : "The simulated interface's ports: ";
  if (other == 0) return where + list + ": no other port to try.";
  return where + list + "; to try port " + std::to_string(other) +
         ": KAVROPORT=" + std::to_string(other) + " kavroview " + ShellWord(viewer.word);
}

// What the reads say of the port now, as the picture shows it: the state that
// matters most first; empty when the port reads as an interface at work.
std::string PortNote(const Viewer& viewer) {
  const switchread::SwitchReader& reader = viewer.reader;
  if (reader.noInterface) return Sentence(switchread::NoInterfaceWords(reader));
  if (reader.flickering != 0) {
    return Sentence(switchread::FlickerWords((reader.flickering & 1) != 0 ? portio::kPaperEndLine
                                                                          : portio::kBusyLine));
  }
  if ((reader.stuck & reader.closed) != 0) {
    int position = std::countr_zero(reader.stuck & reader.closed);
    configformat::JoyControl control;
    std::string name;
    if (configformat::ControlAt(viewer.config.map, portio::PositionSwitch(position), &control)) {
      name = "joystick " + std::to_string(control.joystick) + "'s " +
             configformat::ControlWord(control.kind);
    }
    return Sentence(switchread::StuckWords(reader, position, name));
  }
  if (reader.quiet) return Sentence(switchread::QuietWords()) + " " + viewer.otherPorts;
  if (viewer.answered) return Sentence(switchread::AnsweredWords());
  return "";
}

// The picture of the map as mended so far: what the file will mean once saved. While
// a learning is under way, the map as it was before it, where the controls being
// learned (which hold nothing meanwhile) and their joysticks still show.
void ShowMap(Viewer* viewer) {
  const kavroview::Mend& mend = viewer->mend;
  std::string error;
  // The writer's bytes always read back; a map that did not would keep the last.
  configformat::ParseConfiguration(
      configformat::FormatConfiguration(mend.step == kavroview::MendStep::kLearning ? mend.before
                                                                                    : mend.named),
      &viewer->config, &error);
}

// The help row for what the keys do now.
std::string HelpWords(const kavroview::Mend& mend) {
  switch (mend.step) {
    case kavroview::MendStep::kLearning:
      return "Move the joystick as asked, then let go.  Escape: stop learning";
    case kavroview::MendStep::kQuitting:
      return "s: save and end.  q: end without saving.  Any other key: go on";
    case kavroview::MendStep::kLooking: break;
  }
  return "Moving or arrows choose a control.  Enter: learn it again.  s: save.  q: end";
}

// Acts on |key| (with |scan| after kKeyExtended); true when the program is to end.
bool TakeKey(Viewer* viewer, uint8_t key, uint8_t scan) {
  kavroview::Mend* mend = &viewer->mend;
  bool quit = key == 'q' || key == 'Q' || key == console::kKeyEscape;
  bool save = key == 's' || key == 'S';
  if (mend->step == kavroview::MendStep::kLearning) {
    if (key == console::kKeyEscape || key == 'q' || key == 'Q') {
      kavroview::StopLearning(mend);
      ShowMap(viewer);
    } else if (key == console::kKeyEnter) {
      kavroview::Enter(mend);
      ShowMap(viewer);
    }
    return false;
  }
  if (mend->step == kavroview::MendStep::kQuitting) {
    if (key == 'q' || key == 'Q') return true;
    mend->step = kavroview::MendStep::kLooking;
    if (save) return kavroview::SaveMend(mend);
    mend->words.clear();
    return false;
  }
  if (quit) {
    if (!kavroview::Unsaved(*mend)) return true;
    // A mended map is never lost to one key.
    mend->step = kavroview::MendStep::kQuitting;
    mend->words = "The mended controls are not saved in " + mend->name + " yet.";
  } else if (save) {
    if (kavroview::Unsaved(*mend)) {
      kavroview::SaveMend(mend);
    } else {
      mend->words = "Nothing to save: " + mend->name + " is as kavroview read it.";
    }
  } else if (key == console::kKeyEnter) {
    kavroview::Enter(mend);
    ShowMap(viewer);
  } else if (key == console::kKeyExtended) {
    kavroview::MoveChoice(mend, viewer->config, scan);
  }
  return false;
}

// Reads the matrix once, confirmed and debounced (switchread), into the picture;
// ends the program when the port has stopped answering.
void ReadSwitches(Viewer* viewer) {
  uint32_t accepted = viewer->reader.accepted;
  switchread::ReadNews news;
  std::string error;
  if (!switchread::ReadSwitches(&viewer->reader, &viewer->port, &news, &error)) {
    EndBelowPicture(viewer, error);
  }
  if (viewer->reader.accepted != accepted) viewer->changedNs = util::ClockNs(CLOCK_MONOTONIC);
  // Looked for once: the ports do not come and go while nothing closes.
  if (news.quietBegan) viewer->otherPorts = OtherPortWords(*viewer);
  if (news.answered) viewer->answered = true;
  if (news.lost || viewer->reader.closed != 0) viewer->answered = false;
  kavroview::ChooseLit(&viewer->mend, viewer->config,
                       viewer->reader.closed & ~viewer->picture.closed);
  if (kavroview::LearnFromRead(&viewer->mend, viewer->reader, util::ClockNs(CLOCK_MONOTONIC))) {
    ShowMap(viewer);
  }
  viewer->picture.closed = viewer->reader.closed;
  // A worn contact stays worn: it is named until the program ends.
  viewer->picture.worn |= news.worn;
  viewer->picture.portNote = PortNote(*viewer);
}

// Draws the picture and reads the matrix every kRestPeriodNs, or kBusyPeriodNs while
// switches change, sleeping in between, until q or Escape.
void RunView(Viewer* viewer) {
  int sleepMs = 0;
  for (;;) {
    console::AwaitKeyOrReadable(&viewer->console, -1, sleepMs);
    while (console::PresentAndLookForKey(&viewer->console)) {
      uint8_t key = console::ReadKey(&viewer->console);
      uint8_t scan = key == console::kKeyExtended ? console::ReadKey(&viewer->console) : 0;
      if (TakeKey(viewer, key, scan)) return;
    }
    int64_t readNs = util::ClockNs(CLOCK_MONOTONIC);
    ReadSwitches(viewer);
    viewer->picture.chosen = viewer->mend.chosen;
    viewer->picture.mendWords = viewer->mend.words;
    viewer->picture.help = HelpWords(viewer->mend);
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
  // Looked at before it is read: a save replaces only the file read, so a change
  // made to it meanwhile is never overwritten.
  filereplace::FileSeen seen;
  if (!configformat::FindConfigFile(operands[0], directory, &path, &error) ||
      (filereplace::LookAt(path, &seen), false) ||
      !configformat::ReadConfiguration(path, &viewer.config, &error)) {
    fprintf(stderr, "kavroview: %s\n", error.c_str());
    return 1;
  }
  kavroview::StartMend(&viewer.mend, path, seen, viewer.config);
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
  viewer.word = std::string(operands[0]);
  viewer.simFile = simFile;
  viewer.picture.holdMs = switchread::kDefaultDebounceMs;
  viewer.reader.debounce.holdNs = static_cast<int64_t>(switchread::kDefaultDebounceMs) * 1'000'000;
  // A picture cut short would hide joysticks: a smaller window shows a notice of the
  // size needed instead, until it grows again.
  console::ConsoleRequireSize(&viewer.console, kavroview::kPictureCols, kavroview::kPictureRows);

  RunView(&viewer);

  // The interface is left as the other programs leave it, no address selected, and
  // the picture stays on the terminal with the shell going on below it.
  portio::WriteData(&viewer.port, 0);
  if (!portio::CheckPort(&viewer.port, true, &error)) EndBelowPicture(&viewer, error);
  portio::ReleasePort(&viewer.port);
  GoBelowPicture(&viewer);
  console::EndProgram(&viewer.console, 0);
}
