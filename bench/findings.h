// What the benchmarks share: their start, the findings each prints at its end
// (figures against the goals they serve), and the processor time of the caller.
#pragma once

#include <string>
#include <sys/types.h>

// Notes |value| for |what| against |goal|; a later note of the same |what| (a
// benchmark run again) replaces the earlier one.
void NoteFinding(const std::string& what, double value, const std::string& goal);

// |title| and then the findings noted so far, one line each, in the order first noted.
std::string FindingsReport(const std::string& title);

// This thread's processor time in seconds, system calls included: the machine is
// shared, and another process's turn must not count against what is measured.
double ThreadSeconds();

// The processor time process |pid| has used so far, in seconds, all its threads and
// system calls included; a negative number when it cannot be read.
double ProcessSeconds(pid_t pid);

// Hands the command line to Google Benchmark, with colours off: the report goes to
// a pipe or to the user's terminal alike.
void StartBenchmarks(int argc, char** argv);
