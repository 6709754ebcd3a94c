// The poll loop and the signals.

#include "kavrojoy/poll.h"

#include <cerrno>
#include <cstdlib>
#include <ucontext.h>

#include "kavrojoy/joyevents.h"
#include "util/clock.h"

namespace kavrojoy {

volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gReloadAsked = 0;

namespace {

// The signals that end the program, as poll.h lists them.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2};

void OnEndSignal(int signal) { gEndSignal = signal; }

// Leaves SIGHUP blocked when the handler returns, until ListenForReload: the SIGHUPs
// that follow stay pending, one at most, and cost this process nothing, however many
// are sent.
void OnReloadSignal(int, siginfo_t*, void* context) {
  gReloadAsked = 1;
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, SIGHUP);
}

}  // namespace

timespec NextDeadline(timespec deadline, long periodNs, timespec now) {
  timespec next = util::TimeAfter(deadline, periodNs);
  return util::TimeNs(next) < util::TimeNs(now) ? util::TimeAfter(now, periodNs) : next;
}

void CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal ends the wait between polls at once (SIGHUP's then
  // goes on waiting).
  action.sa_handler = OnEndSignal;
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
  action.sa_handler = nullptr;
  action.sa_sigaction = OnReloadSignal;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGHUP, &action, nullptr);
  // A mask is inherited across exec: a parent that held these signals blocked would
  // leave this process deaf to them.
  sigset_t served;
  sigemptyset(&served);
  sigaddset(&served, SIGHUP);
  for (int signal : kEndSignals) sigaddset(&served, signal);
  sigprocmask(SIG_UNBLOCK, &served, nullptr);
}

void ListenForReload() {
  gReloadAsked = 0;
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &hangup, nullptr);
}

PollEnd RunPolling(const configformat::ControlMap& config, portio::PortBinding* port,
                   const JoyDevices& devices, PollState* poll, std::string* error) {
  JoyEvent events[kMaxJoyEvents];
  if (!poll->started) {
    poll->deadline = util::ClockTime(CLOCK_MONOTONIC);
    poll->started = true;
  }
  for (;;) {
    // A reload waits for its poll: however often SIGHUP comes, the polls keep their
    // rate and no switch change goes unseen.
    while (gEndSignal == 0 &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &poll->deadline, nullptr) == EINTR) {
    }
    if (gEndSignal != 0) return PollEnd::kEndSignal;
    switchread::ReadNews news;
    if (!switchread::ReadSwitches(&poll->reader, port, &news, error)) return PollEnd::kPortFault;
    // The reader's own end of the read serves as now: a clock read fewer a poll.
    const int64_t nowNs = poll->reader.lastReadNs;
    const timespec now = util::TimeAfter(timespec{}, nowNs);
    uint32_t closed = poll->reader.closed;
    int count = DiffJoysticks(config, poll->closed, closed, events);
    if (!SendJoyEvents(devices, events, count, error)) return PollEnd::kDeviceFault;
    poll->closed = closed;
    poll->deadline = NextDeadline(poll->deadline, poll->periodNs, now);
    if (news.lost || news.answered || news.worn != 0 || news.stuck != 0 || news.flickerBegan != 0) {
      poll->news = news;
      return PollEnd::kReadNews;
    }
    if (gReloadAsked != 0 && nowNs - poll->reloadNs >= poll->reloadGapNs) {
      poll->reloadNs = nowNs;
      return PollEnd::kReload;
    }
    if (JoyDevicesPending(devices)) return PollEnd::kDevicesDue;
  }
}

}  // namespace kavrojoy
