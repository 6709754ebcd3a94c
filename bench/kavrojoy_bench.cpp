// Benchmarks of kavrojoy's poll on the simulated interface, printed as shares of
// one processor against their goals:
// - one poll, the whole matrix read, debounced (or not) and the events worked out,
//   with nothing changing (the usual poll) and with a switch changing at every poll,
//   and the share of a processor that makes at 100 Hz and 1000 Hz;
// - the poll loop itself run for two seconds at 100 Hz and 1000 Hz: the share of a
//   processor its thread used, waits and wake-ups included, and the polls it made
//   against those asked for (a wake-up later than a whole period skips the polls
//   it missed, so a busy machine shows here).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/findings.h"
#include "configformat/configformat.h"
#include "switchread/debounce.h"
#include "kavrojoy/joyevents.h"
#include "kavrojoy/poll.h"
#include "portio/portio.h"
#include "portio/simport.h"
#include "tests/harness/configs.h"
#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"
#include "util/clock.h"

namespace {

configformat::ControlMap config;
portio::PortBinding port;
portio::SimPortRecord* simPort = nullptr;

// Arg 0: nothing changes between polls; 1: joystick 1's left closes and opens at
// alternate polls, so every poll reads a change (debounced, most are a bounce held
// back). Arg 1: the hold time in ms, 0 for none.
void BM_Poll(benchmark::State& state) {
  bool changing = state.range(0) != 0;
  switchread::Debounce debounce;
  debounce.holdNs = state.range(1) * 1000000;
  uint32_t before = 0, worn = 0;
  kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents];
  portio::SimStore(simPort->closedSwitches, portio::SwitchBit(7, portio::kBusyLine));
  uint64_t sent = 0, polls = 0;
  std::string error;
  double cpuStart = ThreadSeconds();
  for (auto _ : state) {
    if (changing) portio::SimSetSwitch(simPort, 0, portio::kPaperEndLine, (polls++ & 1) == 0);
    int64_t startNs = util::ClockNs(CLOCK_MONOTONIC);
    uint32_t read;
    if (!portio::ReadMatrix(&port, &read, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    int64_t endNs = util::ClockNs(CLOCK_MONOTONIC);
    uint32_t closed = switchread::DebounceSwitches(&debounce, before, read, startNs, endNs, &worn);
    int count = kavrojoy::DiffJoysticks(config, before, closed, events);
    benchmark::DoNotOptimize(events);
    sent += static_cast<uint64_t>(count);
    before = closed;
  }
  double perPoll = (ThreadSeconds() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["events/poll"] =
      static_cast<double>(sent) / static_cast<double>(state.iterations());
  std::string kind = std::string(changing ? "a change read at every poll" : "nothing changing") +
                     (debounce.holdNs != 0 ? ", debounced" : ", not debounced");
  NoteFinding(std::string("one poll, ") + kind + ", at 100 Hz: % of a processor",
              perPoll * 100 * 100, "< 0.01 %");
  NoteFinding(std::string("one poll, ") + kind + ", at 1000 Hz: % of a processor",
              perPoll * 1000 * 100, "< 0.1 %");
  portio::SimStore(simPort->closedSwitches, 0u);
}
BENCHMARK(BM_Poll)->Args({0, 0})->Args({0, 5})->Args({1, 0})->Args({1, 5})->MinTime(1.0);

// The real poll loop at Arg hertz for two seconds, nothing changing (so no device
// is written), in a thread of its own whose processor time is its own alone.
void BM_PollLoop(benchmark::State& state) {
  long rate = state.range(0);
  for (auto _ : state) {
    kavrojoy::gEndSignal = 0;
    kavrojoy::PollState poll;
    poll.periodNs = 1000000000L / rate;
    kavrojoy::JoyDevices none;
    std::string error;
    double cpu = 0;
    uint32_t readsBefore = portio::SimLoad(simPort->readCount);
    auto start = std::chrono::steady_clock::now();
    std::thread loop([&] {
      double cpuStart = ThreadSeconds();
      if (kavrojoy::RunPolling(config, &port, none, &poll, &error) !=
          kavrojoy::PollEnd::kEndSignal) {
        fprintf(stderr, "%s\n", error.c_str());
      }
      cpu = ThreadSeconds() - cpuStart;
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kavrojoy::gEndSignal = SIGTERM;
    loop.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double polls = (portio::SimLoad(simPort->readCount) - readsBefore) / 16.0;
    state.SetIterationTime(wall);
    state.counters["cpu%"] = cpu / wall * 100;
    state.counters["polls/s"] = polls / wall;
    std::string at = " at " + std::to_string(rate) + " Hz";
    NoteFinding("the poll loop" + at + ": % of a processor", cpu / wall * 100,
                rate <= 100 ? "< 0.5 %" : "<= 1 %");
    NoteFinding("the poll loop" + at + ": polls made, % of those asked for",
                polls / wall / static_cast<double>(rate) * 100, ">= 95 %");
  }
}
BENCHMARK(BM_PollLoop)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);

  std::string dir = MakeTempDir();
  TestSim sim;
  std::string error;
  configformat::ConfigReading reading;
  if (dir.empty() || !CreateTestSim(dir, &sim, &error) ||
      !configformat::ParseConfiguration(kWorkedExampleFile, &reading, &error)) {
    fprintf(stderr, "kavrojoy_bench: %s\n", error.c_str());
    return 1;
  }
  config = reading.map;
  if (!portio::BindPort(1, sim.path, &port, &error)) {
    fprintf(stderr, "kavrojoy_bench: %s\n", error.c_str());
    return 1;
  }
  simPort = SimPort(&sim, 1);

  benchmark::RunSpecifiedBenchmarks();
  fputs(FindingsReport("kavrojoy: on the simulated interface").c_str(), stdout);
  portio::ReleasePort(&port);
  CloseTestSim(&sim);
  RemoveTempDir(dir);
}
