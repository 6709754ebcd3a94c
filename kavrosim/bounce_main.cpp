// kavrobounce: presses a switch of the simulated interface again and again, bouncing
// on every press and release as real contacts do; for the tests and for trying
// kavrojoy's debounce.
//
//   kavrobounce [--bounce MS] [--press MS] [--gap MS] [--seed N] [--port N]
//               [--within MS] SIMFILE POSITION COUNT
//
// POSITION is an address and a line, p for paper-end or b for busy (4p: address 4,
// paper-end). Each press holds PRESS ms (default 50), each release GAP ms (default
// 50); every edge bounces for 1 to BOUNCE ms (default 5; 0 makes clean edges). It
// says at the end how many edges the machine held it up on (woke it over 2 ms late:
// a busy machine may) and how long the longest bounce came out, and exits 3 when the
// switch did not move as asked: with --within MS, when a bounce lasted MS or longer;
// without, when it was held up at all.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <string>
#include <string_view>
#include <vector>

#include "kavrosim/bounce.h"
#include "portio/portio.h"
#include "portio/simport.h"
#include "util/clock.h"

namespace {

constexpr char kUsage[] =
    "usage: kavrobounce [--bounce MS] [--press MS] [--gap MS] [--seed N] [--port N]\n"
    "                   [--within MS] SIMFILE POSITION COUNT\n"
    "Presses the switch at POSITION (4p: address 4, paper-end; 15b: address 15, busy)\n"
    "COUNT times, each held PRESS ms (default 50) and let go GAP ms (default 50), every\n"
    "press and release bouncing for 1 to BOUNCE ms (default 5; 0: clean edges).\n"
    "Exit status 3 when the switch did not move as asked: with --within MS, when a\n"
    "bounce lasted MS or longer; without, when the machine held kavrobounce up (woke\n"
    "it over 2 ms late).\n";

// A change made more than this after its time was held up.
constexpr int64_t kHeldUpNs = 2000000;
constexpr int kNotAsAsked = 3;  // the exit status when the switch did not move as asked

struct BounceSettings {
  long bounceMs = 5, pressMs = 50, gapMs = 50, seed = 1, port = 1, withinMs = 0, count = 0;
  const char* simPath = nullptr;
  const char* position = nullptr;
  portio::SwitchAddress address = 0;
  portio::SenseLine line = portio::kNoLine;
};

bool ParseNumber(std::string_view text, long low, long high, long* value) {
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && fault == std::errc() && end == text.data() + text.size() &&
         *value >= low && *value <= high;
}

bool ParsePosition(std::string_view text, BounceSettings* settings) {
  if (text.size() < 2) return false;
  char line = text.back();
  long address = 0;
  if ((line != 'p' && line != 'b') ||
      !ParseNumber(text.substr(0, text.size() - 1), 0, 15, &address)) {
    return false;
  }
  settings->address = static_cast<portio::SwitchAddress>(address);
  settings->line = line == 'p' ? portio::kPaperEndLine : portio::kBusyLine;
  return true;
}

bool ParseArgs(int argc, char** argv, BounceSettings* settings) {
  int operand = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    long* option = arg == "--bounce"   ? &settings->bounceMs
                   : arg == "--press"  ? &settings->pressMs
                   : arg == "--gap"    ? &settings->gapMs
                   : arg == "--seed"   ? &settings->seed
                   : arg == "--port"   ? &settings->port
                   : arg == "--within" ? &settings->withinMs
                                       : nullptr;
    if (option != nullptr) {
      long high = option == &settings->port ? 3 : 1000000;
      long low = option == &settings->port ? 1 : 0;
      if (++i == argc || !ParseNumber(argv[i], low, high, option)) return false;
    } else if (operand == 0) {
      settings->simPath = argv[i];
      ++operand;
    } else if (operand == 1) {
      if (!ParsePosition(arg, settings)) return false;
      settings->position = argv[i];
      ++operand;
    } else if (operand == 2) {
      if (!ParseNumber(arg, 1, 1000000, &settings->count)) return false;
      ++operand;
    } else {
      return false;
    }
  }
  return operand == 3;
}

void WaitUntil(const timespec& when) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  BounceSettings settings;
  if (!ParseArgs(argc, argv, &settings)) {
    fputs(kUsage, stderr);
    return 2;
  }
  portio::SimFile file;
  std::string error;
  if (!portio::OpenSimFile(settings.simPath, &file, &error)) {
    fprintf(stderr, "kavrobounce: %s\n", error.c_str());
    return 1;
  }
  portio::SimPortRecord* port = &file.layout->ports[settings.port - 1];
  // Woken before ordinary processes where it may be (as root), so that a bounce
  // keeps its length on a busy machine; as it is where it may not.
  sched_param priority{};
  priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
  sched_setscheduler(0, SCHED_FIFO, &priority);

  std::mt19937 random(static_cast<uint32_t>(settings.seed));
  long changes = 0;
  long heldUp = 0;      // edges begun or ended over kHeldUpNs after their time
  int64_t longest = 0;  // the longest bounce as made
  timespec edge = util::ClockTime(CLOCK_MONOTONIC);
  timespec now;
  for (long press = 0; press < 2 * settings.count; ++press) {
    bool closing = press % 2 == 0;
    // An edge the machine let us make late starts when it is made: a press or a
    // release is never shorter than asked.
    WaitUntil(edge);
    now = util::ClockTime(CLOCK_MONOTONIC);
    bool late = util::TimeNs(now) - util::TimeNs(edge) > kHeldUpNs;
    if (util::TimeNs(now) > util::TimeNs(edge)) edge = now;
    std::vector<kavrosim::BounceChange> bounce =
        kavrosim::BounceEdge(closing, settings.bounceMs * 1000000, &random);
    for (const kavrosim::BounceChange& change : bounce) {
      WaitUntil(util::TimeAfter(edge, change.atNs));
      portio::SimSetSwitch(port, settings.address, settings.line, change.closed);
      ++changes;
    }
    now = util::ClockTime(CLOCK_MONOTONIC);
    int64_t made = util::TimeNs(now) - util::TimeNs(edge);
    heldUp += late || made > bounce.back().atNs + kHeldUpNs;
    longest = std::max(longest, made);
    // A watching panel sees each edge once it has settled.
    portio::NudgeSimFile(file.fd);
    edge = util::TimeAfter(edge, (closing ? settings.pressMs : settings.gapMs) * 1000000);
  }
  WaitUntil(edge);
  portio::SimFileChange change = portio::SimFileChanged(file, true);
  portio::CloseSimFile(&file);
  if (change != portio::SimFileChange::kNone) {
    fprintf(stderr, "kavrobounce: %s\n",
            portio::SimFileChangeMessage(change, settings.simPath).c_str());
    return 1;
  }
  printf("kavrobounce: %ld presses of %s, %ld changes, bounces up to %.1f ms; %ld edges held up\n",
         settings.count, settings.position, changes, static_cast<double>(longest) / 1e6, heldUp);
  bool asAsked = settings.withinMs > 0 ? longest < settings.withinMs * 1000000 : heldUp == 0;
  return asAsked ? 0 : kNotAsAsked;
}
