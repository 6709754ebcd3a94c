// Soak of porttest's live views: the real binary on a pseudo-terminal runs A, C and
// M in turn, each for a long while (ten minutes unless --seconds says otherwise) on
// the simulated interface while switches keep changing, and the figures that would
// show a leak are sampled as it goes: the program's resident memory, frames drawn a
// second and bytes per frame. A benchmark, not a test: it prints what it saw and
// fails only when the program does (it ends, or stops answering its keys).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "portio/portio.h"
#include "portio/simport.h"
#include "tests/harness/rig.h"

namespace {

using Clock = std::chrono::steady_clock;

// A switch changes this often: more often than frames are drawn, so every frame
// has something new to show.
constexpr auto kSwitchPeriod = std::chrono::milliseconds(5);
// Writes closer together than this belong to one frame.
constexpr auto kFrameGap = std::chrono::milliseconds(4);
constexpr int kSamples = 10;

struct Sample {
  double seconds;  // since the view began
  long rssKb;      // the program's resident memory
  double framesPerSecond;
  double bytesPerFrame;
};

struct View {
  const char* name;
  const char* keys;     // typed at the menu to enter it
  const char* running;  // on the screen once it runs
  bool selectAddress;   // W 19 first, so that C and M see address 3's switches
};

const View kViews[] = {
    {"A", "A", "  15 --", false},
    {"C", "C", "     223     223", true},
    {"M", "M", "  --  --", true},
};

long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs one view for |seconds| on a rig of its own, changing switches all the while;
// false when the program failed.
bool SoakView(const View& view, double seconds, std::vector<Sample>* samples) {
  TestRig rig;
  std::string error;
  if (!SetUpRig(&rig, &error)) {
    fprintf(stderr, "soak: %s\n", error.c_str());
    return false;
  }
  portio::SimPortRecord* port = SimPort(&rig.sim, 1);
  TermSession& session = rig.session;
  bool ok = StartOnRig(rig, &session, {.argv = {BuiltBinary("porttest/porttest")}}, &error) &&
            WaitForText(&session, " ESC - GAME OVER");
  if (ok && view.selectAddress) {
    SendKeys(&session, "W19\r");
    ok = WaitForText(&session, "value to write : 19");
    Pump(&session, 200);
  }
  if (ok) {
    SendKeys(&session, view.keys);
    ok = WaitForText(&session, view.running);
  }
  if (!ok) {
    fprintf(stderr, "soak %s: porttest did not start the view: %s\n%s", view.name, error.c_str(),
            ScreenText(&session).c_str());
    TearDownRig(&rig);
    return false;
  }

  // From here the terminal is read directly: only bytes and their timing count, and
  // the status query that ends each frame is answered at once, as a fast terminal
  // would.
  std::mt19937 generator(7);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const Clock::duration samplePeriod = (end - start) / kSamples;
  Clock::time_point nextSwitch = start;
  Clock::time_point nextSample = start + samplePeriod;
  Clock::time_point lastRead = start - kFrameGap;
  long long bytes = 0, frames = 0;
  Clock::time_point sampleStart = start;
  samples->push_back({0, ResidentKb(session.pid), 0, 0});
  char buffer[65536];
  StatusAnswerer answerer;
  while (ok) {
    Clock::time_point now = Clock::now();
    if (now >= nextSwitch) {
      // A: any switch; C and M: those of address 3, which their status shows.
      unsigned address = view.selectAddress ? 3 : generator() % portio::kSwitchAddresses;
      portio::SimSetSwitch(port, address, generator() % 2 + 1, generator() % 2 != 0);
      nextSwitch += kSwitchPeriod;
    }
    if (now >= nextSample) {
      double span = std::chrono::duration<double>(now - sampleStart).count();
      samples->push_back({std::chrono::duration<double>(now - start).count(),
                          ResidentKb(session.pid), frames / span,
                          frames > 0 ? static_cast<double>(bytes) / frames : 0});
      bytes = frames = 0;
      sampleStart = now;
      nextSample += samplePeriod;
      if (now >= end) break;
    }
    int waitMs = static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextSwitch, nextSample) -
                                                                 now)
               .count()));
    pollfd watch{session.master, POLLIN, 0};
    if (poll(&watch, 1, waitMs) <= 0) continue;
    ssize_t n = read(session.master, buffer, sizeof buffer);
    if (n <= 0) {
      fprintf(stderr, "soak %s: the terminal closed: porttest ended\n", view.name);
      ok = false;
      break;
    }
    Clock::time_point at = Clock::now();
    if (at - lastRead >= kFrameGap) ++frames;
    lastRead = at;
    bytes += n;
    if (!AnswerStatusQueries(&answerer, session.master, buffer, static_cast<size_t>(n))) {
      fprintf(stderr, "soak %s: the terminal closed: porttest ended\n", view.name);
      ok = false;
    }
  }

  // The view must still answer its key, and the program end cleanly.
  if (ok) {
    session.output.clear();
    SendKeys(&session, "x");
    ok = WaitForText(&session, " ESC - GAME OVER");
    SendKeys(&session, "\x1b");
    ok = ok && WaitExit(&session) && session.status == 0;
    if (!ok) fprintf(stderr, "soak %s: porttest did not end cleanly\n", view.name);
  }
  TearDownRig(&rig);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = atof(argv[i] + 10);
    } else {
      fprintf(stderr, "usage: %s [--seconds=N]   (each view runs N seconds, 600 by default)\n",
              argv[0]);
      return 2;
    }
  }
  if (seconds <= 0) seconds = 1;
  printf(
      "porttest soak: each view %.0f s on the simulated interface, a switch changing every %lld "
      "ms\n",
      seconds, static_cast<long long>(kSwitchPeriod.count()));
  bool ok = true;
  for (const View& view : kViews) {
    std::vector<Sample> samples;
    fflush(stdout);
    if (!SoakView(view, seconds, &samples)) {
      ok = false;
      continue;
    }
    printf("\nview %s\n%10s %10s %12s %14s\n", view.name, "seconds", "RSS kB", "frames/s",
           "bytes/frame");
    for (const Sample& s : samples) {
      printf("%10.0f %10ld %12.1f %14.1f\n", s.seconds, s.rssKb, s.framesPerSecond,
             s.bytesPerFrame);
    }
    const Sample& first = samples[1];
    const Sample& last = samples.back();
    long peak = 0;
    for (const Sample& s : samples) peak = std::max(peak, s.rssKb);
    printf(
        "view %s: RSS %ld kB at the start, %ld kB at the end (peak %ld kB, end/start %.3f); "
        "bytes per frame %.1f first, %.1f last (last/first %.3f)\n",
        view.name, samples[0].rssKb, last.rssKb, peak,
        static_cast<double>(last.rssKb) / samples[0].rssKb, first.bytesPerFrame, last.bytesPerFrame,
        first.bytesPerFrame > 0 ? last.bytesPerFrame / first.bytesPerFrame : 0);
  }
  return ok ? 0 : 1;
}
