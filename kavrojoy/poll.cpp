// The poll loop and the stop signals.

#include "kavrojoy/poll.h"

#include <cerrno>

#include "kavrojoy/joyevents.h"

volatile sig_atomic_t stopSignal = 0;

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;

void NoteStopSignal(int signal) { stopSignal = signal; }

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

timespec Later(timespec time, long ns) {
  time.tv_nsec += ns;
  time.tv_sec += time.tv_nsec / kNanosecondsPerSecond;
  time.tv_nsec %= kNanosecondsPerSecond;
  return time;
}

}  // namespace

timespec NextDeadline(timespec deadline, long periodNs, timespec now) {
  timespec next = Later(deadline, periodNs);
  return Before(next, now) ? Later(now, periodNs) : next;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the signal ends the wait between polls at once.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool RunPolling(const JoyConfig& config, PortBinding* port, const JoyDevices& devices,
                PollState* poll, std::string* error) {
  JoyEvent events[kMaxJoyEvents];
  poll->closed = 0;
  clock_gettime(CLOCK_MONOTONIC, &poll->deadline);
  while (stopSignal == 0) {
    uint32_t closed = ReadMatrix(port);
    if (PortFaulted(*port, error)) return false;
    int count = DiffJoysticks(config, poll->closed, closed, events);
    if (!SendJoyEvents(devices, events, count, error)) return false;
    poll->closed = closed;

    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    poll->deadline = NextDeadline(poll->deadline, poll->periodNs, now);
    while (stopSignal == 0 &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &poll->deadline, nullptr) == EINTR) {
    }
  }
  return true;
}
