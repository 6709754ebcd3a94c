// A terminal that takes in output at a pace of its own, as a slow serial line or
// network link does: what the program writes queues in the pseudo-terminal behind
// it, and the emulator answers the program's queries only as it reaches them.
#pragma once

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "tests/harness/terminal.h"

// Reads |session|'s terminal at most |bytesPerSecond| (0: as fast as it comes) for
// up to |milliseconds|, until |done()| holds. Returns whether it held. The pace
// starts afresh with each call.
template <typename Done>
bool ReadAtPace(TermSession* session, int bytesPerSecond, int milliseconds, Done done) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::milliseconds(milliseconds);
  double taken = 0;
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (bytesPerSecond == 0) {
      Pump(session, 1);
      continue;
    }
    // What the reader may have taken by now, less what it took. A line that had
    // nothing to carry for a while does not carry more afterwards: no more than a
    // few milliseconds' worth is saved up.
    double allowance = bytesPerSecond * std::chrono::duration<double>(now - start).count() - taken;
    double saved = bytesPerSecond * 0.004;
    if (allowance > saved) {
      taken += allowance - saved;
      allowance = saved;
    }
    pollfd ready{session->master, POLLIN, 0};
    if (allowance >= 1 && poll(&ready, 1, 0) == 1) {
      char bytes[4096];
      ssize_t n = read(session->master, bytes, std::min<size_t>(sizeof bytes, allowance));
      if (n > 0) {
        taken += n;
        TakeOutput(session, bytes, static_cast<size_t>(n));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
