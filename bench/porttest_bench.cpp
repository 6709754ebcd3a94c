// Benchmarks of porttest's live views, printed as ratios against their goals:
// - A's sweep rate with the screen attached over a floor of raw loads and stores
//   on the mapped simulated port with a key test every 256 sweeps, in-process, the
//   console drawing on a pseudo-terminal that a thread reads as fast as it can,
//   answering the console's queries;
// - bytes reaching the terminal per second from the real binary, in A while nothing
//   changes and in C;
// - frames a second in A, C and M with switches changing;
// - the time from a key to the menu in A, C and M, with a fast and with a slow reader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "portio/simport.h"
#include "porttest/porttest.h"
#include "bench/findings.h"
#include "tests/harness/rig.h"
#include "tests/harness/slow_reader.h"
#include "util/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program whose procedures the in-process benchmarks run, and its port.
porttest::PortTestProgram program;
porttest::ShownMarks shownMarks;
portio::SimPortRecord* simPort = nullptr;
int terminalMaster = -1;
std::atomic<uint64_t> terminalBytes{0};

// A switch that changes every |period| key tests (never when 0), so that the
// sweeps before those change the screen; a period of 1 is the dearest case for
// drawing.
void ToggleSwitch(int64_t period, uint64_t keyTest) {
  if (period != 0 && keyTest % period == 0) {
    portio::SimSetSwitch(simPort, 9, portio::kPaperEndLine, (keyTest / period) % 2 != 0);
  }
}

// The floor: a sweep's register accesses as raw loads and stores on the mapped
// port, written out here rather than through the library, whose calls would hide
// any cost added to them: each address stored into the data register, and the
// status the interface drives for it worked out from the idle status and the
// switches loaded after the store.
void RawSweep(portio::SimPortRecord* port, bool inverted, uint8_t statuses[]) {
  const uint8_t flip = inverted ? 0xFF : 0x00;
  for (unsigned address = 0; address < portio::kSwitchAddresses; ++address) {
    portio::SimStore(port->data, static_cast<uint8_t>(address | portio::kAddressSelectBit));
    uint8_t status = portio::SimLoad(port->idleStatus);
    uint32_t closed = portio::SimLoad(port->closedSwitches);
    if (closed & portio::SwitchBit(address, portio::kPaperEndLine)) status |= portio::kPaperEndBit;
    if (closed & portio::SwitchBit(address, portio::kBusyLine))
      status &= static_cast<uint8_t>(~portio::kBusyBit);
    statuses[address] = status ^ flip;
  }
}

// The floor's key test comes every 256 sweeps, whatever A does.
constexpr int kFloorSweepsPerKeyTest = 256;

// Each iteration runs a block of the floor's sweeps and a block of A's, each with
// its key tests, in alternating order, so that both see the same machine; each
// block is timed by the processor time of this thread. A's sweeps are its own
// procedure, as ReadAll runs it between two key tests.
void BM_ReadAllSweep(benchmark::State& state) {
  const int64_t period = state.range(0);
  constexpr int kKeyTests = 200;  // a block
  const int sweepsPerKeyTest = portio::SweepsPerCheck(program.port);
  double floor = 0, attached = 0;
  uint64_t floorSweeps = 0, attachedSweeps = 0, keyTest = 0;
  bool floorFirst = true;
  uint8_t statuses[portio::kSwitchAddresses];
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      bool runFloor = (half == 0) == floorFirst;
      double start = ThreadSeconds();
      for (int i = 0; i < kKeyTests; ++i) {
        ToggleSwitch(period, ++keyTest);
        if (runFloor) {
          for (int sweep = 0; sweep < kFloorSweepsPerKeyTest; ++sweep) {
            RawSweep(simPort, program.settings.inverted, statuses);
            benchmark::DoNotOptimize(statuses);
          }
        } else {
          porttest::SweepAddresses(&program, &shownMarks);
        }
        benchmark::DoNotOptimize(console::PresentAndLookForKey(&program.console));
      }
      (runFloor ? floor : attached) += ThreadSeconds() - start;
      (runFloor ? floorSweeps : attachedSweeps) +=
          uint64_t{kKeyTests} * (runFloor ? kFloorSweepsPerKeyTest : sweepsPerKeyTest);
    }
    floorFirst = !floorFirst;
  }
  // Sweeps a second with the screen attached over the floor's.
  double ratio = (attachedSweeps / attached) / (floorSweeps / floor);
  state.counters["attached_over_floor"] = ratio;
  state.counters["floor_ns_per_sweep"] = floor / floorSweeps * 1e9;
  std::string changes = period == 0 ? "nothing changing"
                        : period == 1
                            ? "a mark changing at every key test"
                            : "a mark changing every " + std::to_string(period) + " key tests";
  NoteFinding("A sweep rate, screen attached / raw loads and stores, " + changes, ratio, ">= 0.95");
}
BENCHMARK(BM_ReadAllSweep)->Arg(0)->Arg(100)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// --- The real binary on a pseudo-terminal -------------------------------------

const std::vector<std::string> kMenuEnd = {" ESC - GAME OVER", ""};

// A status register that keeps changing: bit 0, which C shows and the marks
// ignore, so that every frame of C differs from the last (the most C can send);
// with bit 5 as well, the paper-end mark of A and M changes too.
constexpr uint8_t kStatusFlip = 0x01;
constexpr uint8_t kStatusAndMarksFlip = 0x21;
struct ChangingStatus {
  std::atomic<bool> stop{false};
  std::thread thread;
};

void StartChangingStatus(ChangingStatus* changing, portio::SimPortRecord* port, uint8_t bits) {
  changing->thread = std::thread([changing, port, bits] {
    for (uint8_t flip = 0; !changing->stop; flip ^= bits) {
      portio::SimStore(port->idleStatus, static_cast<uint8_t>(0xDE ^ flip));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
}

void StopChangingStatus(ChangingStatus* changing) {
  changing->stop = true;
  if (changing->thread.joinable()) changing->thread.join();
}

// porttest on a terminal of its own, on a rig of its own.
struct Run {
  TestRig rig;
  TermSession& term = rig.session;
  ChangingStatus changing;
};

// Starts porttest and waits for its menu; the status register's |flipBits| (none
// when 0) keep changing from then on.
bool StartRun(Run* run, uint8_t flipBits, std::string* error) {
  if (!SetUpRig(&run->rig, error)) return false;
  if (flipBits != 0) StartChangingStatus(&run->changing, SimPort(&run->rig.sim, 1), flipBits);
  if (!StartOnRig(run->rig, &run->term, {.argv = {BuiltBinary("porttest/porttest")}}, error)) {
    return false;
  }
  if (!WaitForText(&run->term, " ESC - GAME OVER")) {
    *error = "no menu:\n" + ScreenText(&run->term);
    return false;
  }
  return true;
}

void EndRun(Run* run) {
  StopChangingStatus(&run->changing);
  TearDownRig(&run->rig);
}

// Gives up on a benchmark whose program did not do what it should.
void Abandon(benchmark::State& state, Run* run, const std::string& why) {
  state.SkipWithError(why.c_str());
  EndRun(run);
}

bool MenuShown(TermSession* term) { return RowText(term, 23) == kMenuEnd[0]; }

// The live views by number, as the benchmarks' arguments name them.
enum View { kViewA, kViewC, kViewM };
const char* const kViewKeys[] = {"A", "C", "M"};

// Whether the screen shows the view running: A's last address row, or C's fields
// or M's marks down to the menu's last line.
bool ViewShown(TermSession* term, int view) {
  switch (view) {
    case kViewC: return RowText(term, 23).starts_with("     22");
    case kViewM: return RowText(term, 23).starts_with("  --");
    default: return RowText(term, 17) == "  15 --";
  }
}

void BM_TerminalBytes(benchmark::State& state) {
  const bool continuous = state.range(0) != 0;
  Run run;
  std::string error;
  if (!StartRun(&run, continuous ? kStatusFlip : 0, &error)) return Abandon(state, &run, error);
  TermSession* term = &run.term;
  portio::SimPortRecord* port = SimPort(&run.rig.sim, 1);
  SendKeys(term, continuous ? "C" : "A");
  // The first frames: A's whole screen, or C's screen filled with fields.
  const int view = continuous ? kViewC : kViewA;
  if (!ReadAtPace(term, 0, 5000, [&] { return ViewShown(term, view); })) {
    return Abandon(state, &run, "the view did not start");
  }
  Pump(term, 200);
  double bytesPerSecond = 0, samplesPerSecond = 0;
  for (auto _ : state) {
    size_t bytes = term->output.size();
    uint32_t reads = portio::SimLoad(port->readCount);
    Clock::time_point start = Clock::now();
    Pump(term, 2000);
    double seconds = Seconds(Clock::now() - start);
    bytesPerSecond = (term->output.size() - bytes) / seconds;
    samplesPerSecond = (portio::SimLoad(port->readCount) - reads) / seconds;
  }
  if (continuous) {
    // A whole 80 x 25 screen at 60 frames a second is the most a frame-bound view
    // sends, give or take the escape sequences.
    double screensPerFrame = bytesPerSecond / (80.0 * 25 * 60);
    state.counters["bytes_per_sample"] = bytesPerSecond / samplesPerSecond;
    state.counters["bytes_over_full_screen_at_60Hz"] = screensPerFrame;
    NoteFinding("C terminal bytes per status sample (8 characters each), status changing",
                bytesPerSecond / samplesPerSecond, "<< 8: bounded by frames, not samples");
    NoteFinding("C terminal bytes/s over a full 80x25 screen at 60 frames/s, status changing",
                screensPerFrame, "<= ~1");
  } else {
    state.counters["bytes_per_second"] = bytesPerSecond;
    NoteFinding("A terminal bytes/s after the first frame, nothing changing", bytesPerSecond, "0");
  }
  EndRun(&run);
}
BENCHMARK(BM_TerminalBytes)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// Frames a second in A, C and M (0, 1, 2) with the status and the marks changing
// all the time, a fast reader answering: each frame ends with one status query.
void BM_FrameRate(benchmark::State& state) {
  const char* view = kViewKeys[state.range(0)];
  Run run;
  std::string error;
  if (!StartRun(&run, kStatusAndMarksFlip, &error)) return Abandon(state, &run, error);
  TermSession* term = &run.term;
  SendKeys(term, view);
  Pump(term, 500);
  double framesPerSecond = 0;
  for (auto _ : state) {
    size_t from = term->output.size();
    Clock::time_point start = Clock::now();
    Pump(term, 3000);
    double seconds = Seconds(Clock::now() - start);
    int frames = CountFrames(term->output, from);
    framesPerSecond = frames / seconds;
  }
  state.counters["frames_per_second"] = framesPerSecond;
  NoteFinding(std::string("frames/s in ") + view + ", switches changing, / 60",
              framesPerSecond / 60, ">= 0.95");
  EndRun(&run);
}
BENCHMARK(BM_FrameRate)->Arg(kViewA)->Arg(kViewC)->Arg(kViewM)->Iterations(1)->UseRealTime();

// Key to menu: the view runs, a key is typed, and the clock stops when the menu's
// last line shows on the emulated screen.
void BM_KeyToMenu(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  const bool continuous = view == kViewC;
  const int readerBytesPerSecond = static_cast<int>(state.range(1));
  Run run;
  std::string error;
  if (!StartRun(&run, continuous ? kStatusFlip : 0, &error)) return Abandon(state, &run, error);
  TermSession* term = &run.term;
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      SendKeys(term, kViewKeys[view]);
      bool running =
          ReadAtPace(term, readerBytesPerSecond, 10000, [&] { return ViewShown(term, view); });
      ReadAtPace(term, readerBytesPerSecond, 300, [] { return false; });
      if (!running || MenuShown(term)) return Abandon(state, &run, "the view did not start");
      Clock::time_point start = Clock::now();
      SendKeys(term, " ");
      if (!ReadAtPace(term, readerBytesPerSecond, 10000, [&] { return MenuShown(term); })) {
        return Abandon(state, &run, "no menu within 10 s of the key");
      }
      latencies.push_back(Seconds(Clock::now() - start) * 1000);
    }
  }
  std::sort(latencies.begin(), latencies.end());
  double median = latencies[latencies.size() / 2] / 50.0;
  double worst = latencies.back() / 50.0;
  state.counters["median_over_50ms"] = median;
  state.counters["worst_over_50ms"] = worst;
  std::string what = std::string("key to menu in ") + kViewKeys[view] +
                     (continuous ? ", status changing" : "") +
                     (readerBytesPerSecond != 0
                          ? ", reader at " + std::to_string(readerBytesPerSecond / 1024) + " KiB/s"
                          : ", fast reader");
  NoteFinding(what + ", median / 50 ms", median, "<= 1");
  NoteFinding(what + ", worst of 10 / 50 ms", worst, "<= 1");
  EndRun(&run);
}
BENCHMARK(BM_KeyToMenu)
    ->Args({kViewA, 0})
    ->Args({kViewC, 0})
    ->Args({kViewM, 0})
    ->Args({kViewA, 16 * 1024})
    ->Args({kViewC, 16 * 1024})
    ->Args({kViewM, 16 * 1024})
    ->Args({kViewC, 64 * 1024})
    ->Iterations(1)
    ->UseRealTime();

// Puts the in-process program on a new 80 x 25 pseudo-terminal (standard input and
// output) whose other end a thread reads as fast as it can and answers, binds port
// 1 of a new simulated interface and leaves A's screen drawn.
bool SetUpProgram(const std::string& dir, std::string* error) {
  std::string simPath = dir + "/bench.sim";
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int slave;
  if (openpty(&terminalMaster, &slave, nullptr, nullptr, &size) != 0) {
    *error = "openpty failed";
    return false;
  }
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  close(slave);
  std::thread([] {
    // Answers the console's status queries as a terminal would, so that its
    // frames go at the pace of the answers, as they do on a terminal.
    StatusAnswerer answerer;
    char bytes[65536];
    ssize_t n;
    while ((n = read(terminalMaster, bytes, sizeof bytes)) > 0) {
      terminalBytes += n;
      if (!AnswerStatusQueries(&answerer, terminalMaster, bytes, static_cast<size_t>(n))) return;
    }
  }).detach();
  if (!console::OpenConsole(&program.console, util::EnvironmentValue("TERM"), error)) return false;
  if (!portio::BindPort(1, simPath, &program.port, error)) return false;
  portio::SimFile file;
  if (!portio::OpenSimFile(simPath.c_str(), &file, error)) return false;
  simPort = &file.layout->ports[0];
  // A key typed ahead ends A after its first sweep, leaving its screen in place.
  if (write(terminalMaster, " ", 1) != 1) return false;
  porttest::ReadAll(&program);
  std::fill(std::begin(shownMarks.rows), std::end(shownMarks.rows), porttest::kNoMarksShown);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);
  // The report goes where standard output went; the program's console takes over
  // standard input and output.
  int reportFd = dup(STDOUT_FILENO);
  __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
  std::cout.rdbuf(&reportBuffer);
  std::string dir = MakeTempDir();
  std::string error;
  if (dir.empty() || !SetUpProgram(dir, &error)) {
    std::cerr << "porttest_bench: " << error << std::endl;
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  std::cout << FindingsReport("porttest: ratios against their goals");
  std::cout.flush();
  RemoveTempDir(dir);
  console::EndProgram(&program.console, 0);
}
