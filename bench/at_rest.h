// What a program on a rig costs while nothing happens: its share of a processor, its
// whole reads of the matrix and its bytes to the terminal, each a second.
#pragma once

#include "tests/harness/rig.h"

struct RestCost {
  double share = 0;            // of one processor
  double sweepsPerSecond = 0;  // whole reads of port 1's matrix
  double bytesPerSecond = 0;   // written to the terminal
};

// Pumps the program of |rig| for |seconds| and measures what it costs meanwhile;
// false when its processor time cannot be read.
bool MeasureAtRest(TestRig* rig, int seconds, RestCost* cost);
