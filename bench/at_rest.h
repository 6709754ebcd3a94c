// What a program on a rig costs while nothing happens: its share of a processor, its
// whole reads of the matrix and its bytes to the terminal, each a second.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "tests/harness/rig.h"

struct RestCost {
  double share = 0;            // of one processor
  double sweepsPerSecond = 0;  // whole reads of port 1's matrix
  double bytesPerSecond = 0;   // written to the terminal
};

// Pumps the program of |rig| for |seconds| and measures what it costs meanwhile;
// false when its processor time cannot be read.
bool MeasureAtRest(TestRig* rig, int seconds, RestCost* cost);

// For a benchmark of a program started on |rig| (|started|, else |error| says why
// not): waits until it shows |shown|, lets it settle, then measures it at rest for
// |seconds| in each iteration of |state|. Takes the rig down in every case; false,
// with the benchmark skipped and the reason given, when anything failed.
bool BenchAtRest(benchmark::State& state, TestRig* rig, bool started, std::string error,
                 const char* shown, int seconds, RestCost* cost);
