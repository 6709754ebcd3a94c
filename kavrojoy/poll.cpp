// The poll loop and the signals.

#include "kavrojoy/poll.h"

#include <cerrno>
#include <cstdlib>

#include "kavrojoy/joyevents.h"
#include "util/clock.h"

namespace kavrojoy {

volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gReloadAsked = 0;

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;

void OnEndSignal(int signal) { gEndSignal = signal; }

void OnReloadSignal(int) { gReloadAsked = 1; }

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

timespec Later(timespec time, long ns) {
  time.tv_nsec += ns;
  time.tv_sec += time.tv_nsec / kNanosecondsPerSecond;
  time.tv_nsec %= kNanosecondsPerSecond;
  return time;
}

bool Interrupted() { return gEndSignal != 0 || gReloadAsked != 0; }

}  // namespace

timespec NextDeadline(timespec deadline, long periodNs, timespec now) {
  timespec next = Later(deadline, periodNs);
  return Before(next, now) ? Later(now, periodNs) : next;
}

void CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal ends the wait between polls at once.
  action.sa_handler = OnEndSignal;
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2}) {
    sigaction(signal, &action, nullptr);
  }
  action.sa_handler = OnReloadSignal;
  sigaction(SIGHUP, &action, nullptr);
}

PollEnd RunPolling(const configformat::JoyConfig& config, portio::PortBinding* port,
                   const JoyDevices& devices, PollState* poll, std::string* error) {
  JoyEvent events[kMaxJoyEvents];
  poll->deadline = util::ClockTime(CLOCK_MONOTONIC);
  while (!Interrupted()) {
    uint32_t closed = portio::ReadMatrix(port);
    if (portio::PortFaulted(*port, error)) return PollEnd::kPortFault;
    int count = DiffJoysticks(config, poll->closed, closed, events);
    if (!SendJoyEvents(devices, events, count, error)) return PollEnd::kDeviceFault;
    poll->closed = closed;

    timespec now = util::ClockTime(CLOCK_MONOTONIC);
    poll->deadline = NextDeadline(poll->deadline, poll->periodNs, now);
    while (!Interrupted() &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &poll->deadline, nullptr) == EINTR) {
    }
  }
  return gEndSignal != 0 ? PollEnd::kEndSignal : PollEnd::kReload;
}

}  // namespace kavrojoy
