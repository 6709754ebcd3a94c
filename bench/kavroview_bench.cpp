// Benchmark of kavroview, the real binary on a pseudo-terminal over the simulated
// interface, printed as ratios against its goals: at rest, every switch still, it
// reads the whole matrix about 100 times a second for under 1 % of a processor and
// writes nothing at all to the terminal.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/at_rest.h"
#include "bench/findings.h"
#include "configformat/configformat.h"
#include "portio/portio.h"
#include "tests/harness/rig.h"

namespace {

// kavroview on the documented example for |seconds| at rest, one switch held (and
// named stuck).
void BM_PictureAtRest(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  TestRig rig;
  std::string error;
  bool started = SetUpRig(&rig, &error);
  if (started) {
    std::ofstream(rig.dir + "/EXAMPLE.cfg", std::ios::binary)
        << configformat::FormatConfiguration(configformat::ExampleControlMap());
    // A closed switch must cost no more at rest than an open one.
    portio::SimSetSwitch(SimPort(&rig.sim, 1), 0, portio::kPaperEndLine, true);
    TermOptions options{.argv = {BuiltBinary("kavroview/kavroview"), "EXAMPLE"},
                        .env = {"KAVROPATH=" + rig.dir, "KAVROPORT"}};
    started = StartOnRig(rig, &rig.session, options, &error);
    // A switch held since the start is named stuck after 5 s, a change the picture
    // shows once; at rest is after that.
    if (started) Pump(&rig.session, 5500);
  }
  RestCost cost;
  if (!BenchAtRest(state, &rig, started, error, "has been closed since the start", seconds,
                   &cost)) {
    return;
  }
  state.counters["share_of_a_processor"] = cost.share;
  state.counters["matrix_reads_per_second"] = cost.sweepsPerSecond;
  state.counters["terminal_bytes_per_second"] = cost.bytesPerSecond;
  NoteFinding("kavroview at rest: share of a processor / 1 %", cost.share / 0.01, "<= 1");
  NoteFinding("kavroview at rest: bytes a second to the terminal", cost.bytesPerSecond, "0");
  NoteFinding("kavroview at rest: whole matrix reads a second / 100", cost.sweepsPerSecond / 100,
              "about 1");
}
BENCHMARK(BM_PictureAtRest)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fputs(FindingsReport("kavroview: ratios against their goals").c_str(), stdout);
}
