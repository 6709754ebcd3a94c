// Benchmark of kavrojoy on a real kernel: the kernel-test machine boots, kavrojoy
// runs there on the simulated interface at 100 Hz and at 1000 Hz, each with and
// without debouncing (the default hold of 5 ms, and 0), and joyprobe measures the
// time from a switch change to the event evdev delivers (the mean as a share of the
// poll period, the worst in milliseconds) and the share of a processor kavrojoy
// takes while nothing changes. Debouncing must add nothing to the first change. The machine is
// emulated (no KVM): its processor shares are many times what real hardware shows, and stand for
// comparison between the rates only.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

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
        "; for rate in 100 1000; do for hold in 0 5; do "
        "KAVROSIM=/tmp/k.sim kavrojoy --rate $rate --debounce $hold /tmp/J.cfg "
        "2>/dev/null & joyprobe devices 6 >/dev/null; echo \"rate $rate hold $hold\"; "
        "joyprobe latency /tmp/k.sim +0p " +
        std::to_string(kChanges) + "; joyprobe cpu $! 5; kill $!; wait $!; done; done >/dev/ttyS1";
    if (!BootGuest(&guest, command, &error) || GuestExit(&guest, 2 * kGuestBootMs) != 0) {
      state.SkipWithError(("the guest did not run: " + error + GuestContext(&guest)).c_str());
      StopGuest(&guest);
      return;
    }
    std::string log = GuestLog(guest);
    StopGuest(&guest);
    static const std::regex kFigures(
        R"(rate (\d+) hold (\d+)\nlatency over \d+ changes: mean ([\d.]+) ms, median [\d.]+ ms, )"
        R"(max ([\d.]+) ms\n)"
        R"(processor share over \d+ s: ([\d.]+) %)");
    // Each figure at the four settings, one below the other: with and without
    // debouncing side by side.
    std::vector<std::smatch> runs(std::sregex_iterator(log.begin(), log.end(), kFigures),
                                  std::sregex_iterator());
    auto where = [](const std::smatch& m) {
      return " at " + m[1].str() + " Hz, " +
             (m[2] == "0" ? "not debounced" : "debounced " + m[2].str() + " ms");
    };
    for (const std::smatch& m : runs) {
      double periodMs = 1000.0 / std::stod(m[1]);
      NoteFinding("switch to event" + where(m) + ", mean / poll period", std::stod(m[3]) / periodMs,
                  "<= 0.5");
    }
    for (const std::smatch& m : runs) {
      // The worst waits on the emulated machine's scheduler as much as on the poll.
      double periodMs = 1000.0 / std::stod(m[1]);
      char worstGoal[64];
      snprintf(worstGoal, sizeof worstGoal, "<= %g (a period + 5, emulated)", periodMs + 5);
      NoteFinding(
          "switch to event" + where(m) + ", worst of " + std::to_string(2 * kChanges) + ", ms",
          std::stod(m[4]), worstGoal);
    }
    for (const std::smatch& m : runs) {
      NoteFinding("kavrojoy" + where(m) + ", nothing changing: % of the emulated processor",
                  std::stod(m[5]), "for comparison");
    }
    if (runs.size() != 4) state.SkipWithError(("joyprobe reported no figures:\n" + log).c_str());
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
