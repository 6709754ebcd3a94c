// Benchmark of kavrojoy on a real kernel: the kernel-test machine boots, kavrojoy
// runs there on the simulated interface at 100 Hz and at 1000 Hz, and joyprobe
// measures the time from a switch change to the event evdev delivers (the mean as
// a share of the poll period, the worst in milliseconds) and the share of a
// processor kavrojoy takes while nothing changes. The machine is emulated (no KVM): its processor shares are many times
// what real hardware shows, and stand for comparison between the rates only.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "bench/findings.h"
#include "tests/harness/configs.h"
#include "tests/kernel/guest.h"

namespace {

constexpr int kChanges = 100;  // closes and as many opens, at each rate

void BM_GuestFigures(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Guest guest;
    std::string error;
    std::string command =
        WriteFileCommand("/tmp/J.cfg", kWorkedExampleFile) +
        "; for rate in 100 1000; do KAVROSIM=/tmp/k.sim kavrojoy --rate $rate /tmp/J.cfg "
        "2>/dev/null & joyprobe devices 6 >/dev/null; echo \"rate $rate\"; "
        "joyprobe latency /tmp/k.sim +0p " + std::to_string(kChanges) +
        "; joyprobe cpu $! 5; kill $!; wait $!; done >/dev/ttyS1";
    if (!BootGuest(&guest, command, &error) || GuestExit(&guest) != 0) {
      state.SkipWithError(("the guest did not run: " + error + GuestContext(&guest)).c_str());
      StopGuest(&guest);
      return;
    }
    std::string log = GuestLog(guest);
    StopGuest(&guest);
    static const std::regex kFigures(
        R"(rate (\d+)\nlatency over \d+ changes: mean ([\d.]+) ms, median [\d.]+ ms, max ([\d.]+) ms\n)"
        R"(processor share over \d+ s: ([\d.]+) %)");
    int rates = 0;
    for (std::sregex_iterator at(log.begin(), log.end(), kFigures), end; at != end; ++at, ++rates) {
      const std::smatch& m = *at;
      double rate = std::stod(m[1]);
      double periodMs = 1000.0 / rate;
      std::string where = " at " + m[1].str() + " Hz";
      NoteFinding("switch to event" + where + ", mean / poll period", std::stod(m[2]) / periodMs,
                  "<= 0.5");
      // The worst waits on the emulated machine's scheduler as much as on the poll.
      char worstGoal[64];
      snprintf(worstGoal, sizeof worstGoal, "<= %g (a period + 5, emulated)", periodMs + 5);
      NoteFinding("switch to event" + where + ", worst of " + std::to_string(2 * kChanges) + ", ms",
                  std::stod(m[3]), worstGoal);
      NoteFinding("kavrojoy" + where + ", nothing changing: % of the emulated processor",
                  std::stod(m[4]), "for comparison");
    }
    if (rates != 2) state.SkipWithError(("joyprobe reported no figures:\n" + log).c_str());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_GuestFigures)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fputs(FindingsReport("kavrojoy: on the real kernel in the test machine").c_str(), stdout);
}
