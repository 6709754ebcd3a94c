// The guest helpers' steps: switches of a simulated port closed and opened, written
// "+0p-3b" (+ closes, - opens; p paper-end, b busy).
#pragma once

#include <cstdlib>

#include "portio/simport.h"

// Applies |step| to |port|; false when the text is not such a step.
inline bool ApplyStep(portio::SimPortRecord* port, const char* step) {
  const char* at = step;
  if (*at == '\0') return false;
  while (*at != '\0') {
    if (*at != '+' && *at != '-') return false;
    bool close = *at++ == '+';
    char* end;
    long address = strtol(at, &end, 10);
    if (end == at || address < 0 || address > 15 || (*end != 'p' && *end != 'b')) return false;
    portio::SimSetSwitch(port, static_cast<unsigned>(address),
                         *end == 'p' ? portio::kPaperEndLine : portio::kBusyLine, close);
    at = end + 1;
  }
  return true;
}
