// Benchmarks of kavrojoy's poll on the simulated interface, printed as shares of
// one processor against their goals:
// - one poll, the whole matrix read through the shared reader (a change confirmed by
//   a second read at once, the whole-line rule, the debounce or not) and the events
//   worked out, with nothing changing (the usual poll) and with a switch changing at
//   every poll, and the share of a processor that makes at 100 Hz and 1000 Hz;
// - the poll at rest through the reader against the bare read and debounce that
//   polls made before it, and what the second read adds to a change's latency;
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
#include "kavrojoy/joyevents.h"
#include "kavrojoy/poll.h"
#include "portio/portio.h"
#include "portio/simport.h"
#include "switchread/reading.h"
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
  switchread::SwitchReader reader;
  reader.debounce.holdNs = state.range(1) * 1000000;
  uint32_t before = 0;
  kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents];
  portio::SimStore(simPort->closedSwitches, portio::SwitchBit(7, portio::kBusyLine));
  uint64_t sent = 0, polls = 0;
  std::string error;
  double cpuStart = ThreadSeconds();
  for (auto _ : state) {
    if (changing) portio::SimSetSwitch(simPort, 0, portio::kPaperEndLine, (polls++ & 1) == 0);
    switchread::ReadNews news;
    if (!switchread::ReadSwitches(&reader, &port, &news, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    int count = kavrojoy::DiffJoysticks(config, before, reader.closed, events);
    benchmark::DoNotOptimize(events);
    sent += static_cast<uint64_t>(count);
    before = reader.closed;
  }
  double perPoll = (ThreadSeconds() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["events/poll"] =
      static_cast<double>(sent) / static_cast<double>(state.iterations());
  std::string kind = std::string(changing ? "a change read at every poll" : "nothing changing") +
                     (reader.debounce.holdNs != 0 ? ", debounced" : ", not debounced");
  NoteFinding(std::string("one poll, ") + kind + ", at 100 Hz: % of a processor",
              perPoll * 100 * 100, "< 0.01 %");
  NoteFinding(std::string("one poll, ") + kind + ", at 1000 Hz: % of a processor",
              perPoll * 1000 * 100, "< 0.1 %");
  portio::SimStore(simPort->closedSwitches, 0u);
}
BENCHMARK(BM_Poll)->Args({0, 0})->Args({0, 5})->Args({1, 0})->Args({1, 5})->MinTime(1.0);

// Processor seconds per poll of |poll| run |polls| times.
template <typename Poll>
double SecondsPerPoll(int polls, Poll poll) {
  double start = ThreadSeconds();
  for (int i = 0; i < polls; ++i) poll(i);
  return (ThreadSeconds() - start) / polls;
}

// A poll at rest through the reader, against the bare read and debounce of a poll
// before the reader (taken in turns, so that a busy machine weighs on both alike);
// and a poll that reads a change, whose second read is what the glitch filter adds
// to the time from a switch to its event.
void BM_ReaderCost(benchmark::State& state) {
  constexpr int kPolls = 200000;
  std::string error;
  portio::SimStore(simPort->closedSwitches, portio::SwitchBit(7, portio::kBusyLine));
  for (auto _ : state) {
    double bare = 0, reader = 0, change = 0;
    for (int round = 0; round < 5; ++round) {
      switchread::Debounce debounce;
      debounce.holdNs = 5000000;
      uint32_t before = 0, worn = 0;
      bare += SecondsPerPoll(kPolls, [&](int) {
        int64_t startNs = util::ClockNs(CLOCK_MONOTONIC);
        uint32_t read;
        portio::ReadMatrix(&port, &read, &error);
        before = switchread::DebounceSwitches(&debounce, before, read, startNs,
                                              util::ClockNs(CLOCK_MONOTONIC), &worn);
        benchmark::DoNotOptimize(before);
      });
      switchread::SwitchReader rest;
      rest.debounce.holdNs = 5000000;
      switchread::ReadNews news;
      reader += SecondsPerPoll(kPolls, [&](int) {
        switchread::ReadSwitches(&rest, &port, &news, &error);
        benchmark::DoNotOptimize(rest.closed);
      });
      switchread::SwitchReader moving;
      change += SecondsPerPoll(kPolls, [&](int i) {
        portio::SimSetSwitch(simPort, 0, portio::kPaperEndLine, (i & 1) == 0);
        switchread::ReadSwitches(&moving, &port, &news, &error);
        benchmark::DoNotOptimize(moving.closed);
      });
    }
    NoteFinding("one poll at rest through the reader / the bare read and debounce", reader / bare,
                "<= 1.1");
    // What a change waits for beyond a poll at rest: the second read, at once.
    for (long rate : {100L, 1000L}) {
      NoteFinding("the second read on a change, added to switch to event at " +
                      std::to_string(rate) + " Hz / poll period",
                  (change - reader) / 5 * static_cast<double>(rate), "<= 0.01");
    }
  }
  portio::SimStore(simPort->closedSwitches, 0u);
}
BENCHMARK(BM_ReaderCost)->Iterations(1)->Unit(benchmark::kMillisecond);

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
