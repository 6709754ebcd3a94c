// Benchmarks of kavrosim, the real binary on a pseudo-terminal, printed as ratios
// against their goals:
// - how often it wakes a second while nothing happens (its processor asleep);
// - how soon the panel shows a switch another program closed, after a rest and
//   while another program is at work on the port;
// - how soon it shows a program's first write to the port after a rest, woken by
//   the nudge of the port library's check.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/findings.h"
#include "portio/portio.h"
#include "tests/harness/rig.h"

namespace {

using Clock = std::chrono::steady_clock;

// A frame at 60 a second; "a frame or two" is twice this.
constexpr double kFrameMs = 1000.0 / 60;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The times |pid| has been put to sleep and woken so far: its voluntary and
// involuntary context switches.
long WakeUps(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// kavrosim on a rig of its own, its panel shown; else the benchmark is skipped
// with the reason and the rig taken down.
bool StartPanel(benchmark::State& state, TestRig* rig) {
  std::string error;
  bool started =
      SetUpRig(rig, &error) &&
      StartOnRig(*rig, &rig->session, {.argv = {BuiltBinary("kavrosim/kavrosim")}}, &error);
  if (started && !WaitForText(&rig->session, "q quit")) {
    error = "no panel:\n" + ScreenText(&rig->session);
    started = false;
  }
  if (!started) {
    state.SkipWithError(error.c_str());
    TearDownRig(rig);
  }
  return started;
}

void BM_WakeUpsAtRest(benchmark::State& state) {
  TestRig rig;
  if (!StartPanel(state, &rig)) return;
  Pump(&rig.session, 1500);  // past the time after which it rests
  double perSecond = 0;
  for (auto _ : state) {
    long before = WakeUps(rig.session.pid);
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    perSecond = (WakeUps(rig.session.pid) - before) / (Milliseconds(Clock::now() - start) / 1000);
  }
  state.counters["wake_ups_per_second"] = perSecond;
  NoteFinding("kavrosim wake-ups a second at rest / 5", perSecond / 5, "<= 1");
  TearDownRig(&rig);
}
BENCHMARK(BM_WakeUpsAtRest)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Closes joystick 1's left switch from outside, nudging the file as programs do,
// and times the panel until it shows it, then opens it again; |busy|: another
// program keeps accessing the port all the while (nudging once, as it starts),
// else the panel has rested before each round.
void BM_OutsideChangeShown(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  TestRig rig;
  if (!StartPanel(state, &rig)) return;
  portio::SimPortRecord* port = SimPort(&rig.sim, 1);
  std::atomic<bool> stop{false};
  std::thread other;
  if (busy) {
    other = std::thread([&] {
      for (uint32_t n = 1; !stop; ++n) {
        portio::SimStore(port->readCount, n);
        if (n == 1) portio::NudgeSimFile(rig.sim.file.fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int round = 0; round < 6; ++round) {
      Pump(&rig.session, busy ? 100 : 1500);
      Clock::time_point start = Clock::now();
      portio::SimSetSwitch(port, 0, portio::kPaperEndLine, true);
      portio::NudgeSimFile(rig.sim.file.fd);
      if (!WaitForText(&rig.session, "[L]", 5000)) {
        state.SkipWithError("the panel did not show the switch");
        break;
      }
      latencies.push_back(Milliseconds(Clock::now() - start));
      portio::SimSetSwitch(port, 0, portio::kPaperEndLine, false);
      portio::NudgeSimFile(rig.sim.file.fd);
      for (int waited = 0;
           waited < 5000 && ScreenText(&rig.session).find("[L]") != std::string::npos;
           waited += 5) {
        Pump(&rig.session, 5);
      }
    }
  }
  stop = true;
  if (other.joinable()) other.join();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    double median = latencies[latencies.size() / 2] / (2 * kFrameMs);
    state.counters["median_over_two_frames"] = median;
    NoteFinding(std::string("kavrosim: another program's switch shown, ") +
                    (busy ? "port in use" : "after a rest") + ", median / two frames",
                median, "<= 1");
  }
  TearDownRig(&rig);
}
BENCHMARK(BM_OutsideChangeShown)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime();

// A program's port after a rest of the panel: a data register write and the check
// that ends the run, as the programs make them; the check nudges the file, since the
// port was quiet. Timed until the panel shows the new data register.
void BM_ProgramAfterARestShown(benchmark::State& state) {
  TestRig rig;
  if (!StartPanel(state, &rig)) return;
  portio::PortBinding port;
  std::string error;
  if (!portio::BindPort(1, rig.sim.path, &port, &error)) {
    state.SkipWithError(error.c_str());
    TearDownRig(&rig);
    return;
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int round = 0; round < 6; ++round) {
      Pump(&rig.session, 1500);
      auto data = static_cast<uint8_t>(0x10 + round);
      char shown[16];
      snprintf(shown, sizeof shown, "data 0x%02X", data);
      Clock::time_point start = Clock::now();
      portio::WriteData(&port, data);
      portio::CheckPort(&port, true);
      if (!WaitForText(&rig.session, shown, 5000)) {
        state.SkipWithError("the panel did not show the data register");
        break;
      }
      latencies.push_back(Milliseconds(Clock::now() - start));
    }
  }
  portio::ReleasePort(&port);
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    double median = latencies[latencies.size() / 2] / (2 * kFrameMs);
    state.counters["median_over_two_frames"] = median;
    NoteFinding("kavrosim: a program's first write after a rest shown, median / two frames", median,
                "<= 1");
  }
  TearDownRig(&rig);
}
BENCHMARK(BM_ProgramAfterARestShown)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  StartBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fputs(FindingsReport("kavrosim: ratios against their goals").c_str(), stdout);
}
