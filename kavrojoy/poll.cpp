// The poll loop and the signals.

#include "kavrojoy/poll.h"

#include <cerrno>
#include <cstdlib>

#include "kavrojoy/joyevents.h"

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

}  // namespace

timespec NextDeadline(timespec deadline, long periodNs, timespec now) {
  timespec next = Later(deadline, periodNs);
  return Before(next, now) ? Later(now, periodNs) : next;
}

void CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal ends the wait between polls at once (SIGHUP's then
  // goes on waiting).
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
  if (!poll->started) {
    clock_gettime(CLOCK_MONOTONIC, &poll->deadline);
    poll->started = true;
  }
  for (;;) {
    // A reload waits for its poll: however often SIGHUP comes, the polls keep their
    // rate and no switch change goes unseen.
    while (gEndSignal == 0 &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &poll->deadline, nullptr) == EINTR) {
    }
    if (gEndSignal != 0) return PollEnd::kEndSignal;
    uint32_t read = portio::ReadMatrix(port);
    if (portio::PortFaulted(*port, error)) return PollEnd::kPortFault;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t closed =
        DebounceSwitches(&poll->debounce, poll->closed, read,
                         now.tv_sec * kNanosecondsPerSecond + now.tv_nsec, &poll->worn);
    int count = DiffJoysticks(config, poll->closed, closed, events);
    if (!SendJoyEvents(devices, events, count, error)) return PollEnd::kDeviceFault;
    poll->closed = closed;
    poll->deadline = NextDeadline(poll->deadline, poll->periodNs, now);
    if (poll->worn != 0) return PollEnd::kWornSwitch;
    if (gReloadAsked != 0) return PollEnd::kReload;
  }
}

}  // namespace kavrojoy
