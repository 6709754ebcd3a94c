// What a program on a rig costs at rest.

#include "bench/at_rest.h"

#include <chrono>

#include "bench/findings.h"
#include "portio/portio.h"

// Samples the program's processor time, the simulated port's read counter and the session's output
// length, pumps the session, then divides the differences by elapsed time. BenchAtRest drives this
// once per iteration after the program has shown its text and settled, and tears the rig down
// whether or not that worked.
bool MeasureAtRest(TestRig* rig, int seconds, RestCost* cost) {
  const uint32_t* reads = &SimPort(&rig->sim, 1)->readCount;
  double cpuBefore = ProcessSeconds(rig->session.pid);
  uint32_t readsBefore = portio::SimLoad(*reads);
  size_t bytesBefore = rig->session.output.size();
  auto start = std::chrono::steady_clock::now();
  Pump(&rig->session, seconds * 1000);
  // The rates divide by the time that really passed, which may differ from |seconds|.
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = ProcessSeconds(rig->session.pid) - cpuBefore;
  // ProcessSeconds gives -1 on failure, so a failed second reading also shows as a negative
  // difference: -1 - 2.5 = -3.5. |cost| is then left untouched.
  if (cpuBefore < 0 || cpu < 0) return false;
  cost->share = cpu / wall;
  // The counter wraps at 2^32; the unsigned difference is still right.
  cost->sweepsPerSecond = static_cast<uint32_t>(portio::SimLoad(*reads) - readsBefore) /
                          double{portio::kSwitchAddresses} / wall;
  cost->bytesPerSecond = static_cast<double>(rig->session.output.size() - bytesBefore) / wall;
  return true;
}

bool BenchAtRest(benchmark::State& state, TestRig* rig, bool started, std::string error,
                 const char* shown, int seconds, RestCost* cost) {
  if (started && !WaitForText(&rig->session, shown)) {
    error = "it never showed '" + std::string(shown) + "':\n" + ScreenText(&rig->session);
    started = false;
  }
  if (started) {
    Pump(&rig->session, 500);  // past start-up and the first frames
    for (auto _ : state) {
      // Each iteration overwrites |cost|, so the last one's figures stand.
      if (!MeasureAtRest(rig, seconds, cost)) {
        error = "its processor time cannot be read";
        started = false;
        break;
      }
    }
  }
  if (!started) state.SkipWithError(error.c_str());
  TearDownRig(rig);
  return started;
}
