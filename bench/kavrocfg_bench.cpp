// Benchmark of kavrocfg --hands-free, the real binary on a pseudo-terminal over the
// simulated interface, printed as ratios against its goals: while a prompt waits
// it watches the matrix, and that must cost under 1 % of a processor, at about 200
// whole reads of the matrix a second. Beside it, for comparison, what as many bare
// sleeps of 5 ms cost here: the machine's own price of waking up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "bench/at_rest.h"
#include "bench/findings.h"
#include "portio/portio.h"
#include "portio/simport.h"
#include "tests/harness/rig.h"

namespace {

using Clock = std::chrono::steady_clock;

// kavrocfg --hands-free at its first prompt, every switch open, for |seconds|.
void BM_HandsFreeAtAPrompt(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  TestRig rig;
  std::string error;
  std::string configDir;
  TermOptions options;
  options.argv = {BuiltBinary("kavrocfg/kavrocfg"), "--hands-free"};
  bool started = SetUpRig(&rig, &error);
  if (started) {
    configDir = rig.dir + "/config";
    mkdir(configDir.c_str(), 0755);
    options.env = {"KAVROPATH=" + configDir, "KAVROTONE=off", "KAVROPORT"};
    started = StartOnRig(rig, &rig.session, options, &error);
  }
  RestCost cost;
  if (!BenchAtRest(state, &rig, started, error, "     left", seconds, &cost)) return;
  state.counters["share_of_a_processor"] = cost.share;
  state.counters["matrix_reads_per_second"] = cost.sweepsPerSecond;
  NoteFinding("kavrocfg --hands-free waiting at a prompt: share of a processor / 1 %",
              cost.share / 0.01, "< 1");
  NoteFinding("kavrocfg --hands-free waiting at a prompt: whole matrix reads a second / 200",
              cost.sweepsPerSecond / 200, "about 1");
}
BENCHMARK(BM_HandsFreeAtAPrompt)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A loop of nothing but 5 ms sleeps in this thread for |seconds|: what waking 200
// times a second costs on this machine, with no work at all.
void BM_BareSleeps(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  double share = 0;
  for (auto _ : state) {
    double cpuBefore = ThreadSeconds();
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) poll(nullptr, 0, 5);
    share =
        (ThreadSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["share_of_a_processor"] = share;
  NoteFinding("for comparison, bare 5 ms sleeps in a loop: share of a processor / 1 %",
              share / 0.01, "(the machine's)");
}
BENCHMARK(BM_BareSleeps)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fputs(FindingsReport("kavrocfg --hands-free: ratios against their goals").c_str(), stdout);
}
