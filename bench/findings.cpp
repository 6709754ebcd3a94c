// The benchmarks' findings and the thread's processor time.

#include "bench/findings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "util/clock.h"

namespace {

// Keeps one list of findings for the whole process, filled by NoteFinding and printed by
// FindingsReport, beside the processor clocks and the benchmark start-up. The list has no lock, so
// notes must not come from two threads at once.
struct Finding {
  std::string what;
  double value;
  std::string goal;
};
std::vector<Finding> findings;

}  // namespace

void NoteFinding(const std::string& what, double value, const std::string& goal) {
  for (Finding& f : findings) {
    if (f.what == what) {
      // Overwriting in place keeps the finding's position in the report.
      f = {what, value, goal};
      return;
    }
  }
  findings.push_back({what, value, goal});
}

std::string FindingsReport(const std::string& title) {
  std::string report = "\n" + title + "\n";
  for (const Finding& f : findings) {
    char line[200];
    snprintf(line, sizeof line, "  %-78s %8.3f   goal %s\n", f.what.c_str(), f.value,
             f.goal.c_str());
    report += line;
  }
  return report;
}

double ThreadSeconds() {
  return static_cast<double>(util::ClockNs(CLOCK_THREAD_CPUTIME_ID)) * 1e-9;
}

void StartBenchmarks(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string noColour = "--benchmark_color=false";
  // Goes right after the program name, ahead of the user's own flags. Initialize edits this copy,
  // leaving the caller's argv as it was.
  args.insert(args.begin() + 1, noColour.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

double ProcessSeconds(pid_t pid) {
  clockid_t clock;
  timespec used;
  // The first call returns an error number, the second -1; either failure becomes -1, which no
  // real reading can be.
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}
