// The poll loop: the whole matrix read at a fixed rate, and what changed sent to
// the joysticks' devices, until a signal or a fault; and the signals that end it.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>

#include "configformat/configformat.h"
#include "kavrojoy/joydevices.h"
#include "portio/portio.h"
#include "switchread/reading.h"

namespace kavrojoy {

// A storm of SIGHUP reads the file again at most this often, so that the reading
// takes no noticeable share of the polls' time.
constexpr int64_t kReloadGapNs = 100'000'000;

struct PollState {
  uint32_t closed = 0;   // the positions reported closed at the last poll, SwitchBit layout
  long periodNs = 0;     // between two polls
  bool started = false;  // a poll has been made; the next is due at |deadline|
  timespec deadline{};   // when the next poll is due, on CLOCK_MONOTONIC
  // What the reads mean (switchread/reading.h); its debounce.holdNs is the hold
  // time, 0 reports every change read.
  switchread::SwitchReader reader;
  switchread::ReadNews
      news;  // what the poll after which RunPolling last returned kReadNews brought
  int64_t reloadGapNs = kReloadGapNs;  // the least time between two kReload returns
  int64_t reloadNs = 0;                // when RunPolling last returned kReload, on CLOCK_MONOTONIC
};

// Why the poll loop returned.
enum class PollEnd {
  kEndSignal,    // gEndSignal is set
  kReload,       // gReloadAsked is set, and the last kReload was reloadGapNs ago
  kReadNews,     // a poll brought something to say (a worn or stuck switch, no interface,
                 // the interface back, a flickering line): PollState::news says what
  kPortFault,    // the port stopped answering; the message says how
  kDeviceFault,  // a device refused an event; the message says which
  kDevicesDue,   // a poll was made while devices are still to be made (JoyDevicesPending)
};

// The deadline that follows |deadline| for a poll every |periodNs|: one period
// later; or, when that is already past |now| (the loop stalled or the machine was
// suspended), one period after |now|, so that missed polls are not made up in a burst.
timespec NextDeadline(timespec deadline, long periodNs, timespec now);

// Set to the signal's number by the signals that end the program: SIGINT, SIGTERM,
// SIGQUIT, SIGPIPE, SIGUSR1 and SIGUSR2.
extern volatile sig_atomic_t gEndSignal;

// Set by SIGHUP: the configuration file is to be read again.
extern volatile sig_atomic_t gReloadAsked;

// Makes the end signals set gEndSignal and SIGHUP gReloadAsked, and takes them all
// whatever mask the program inherited. An end signal cuts the wait between polls
// short; SIGHUP waits for the next poll, and is then held (blocked, one kept
// pending) until ListenForReload.
void CatchSignals();

// Clears gReloadAsked and takes SIGHUP again: one that came since it was last taken
// sets gReloadAsked at once. Called as the file is about to be read again, so that
// a SIGHUP during the reading asks for one more.
void ListenForReload();

// Polls |port| every |poll->periodNs|, the first time at once, each poll's read
// taken through |poll->reader| (a change confirmed by a second read at once, the
// whole-line rule, the debounce), and sends to |devices| each change from
// |poll->closed| on (all released at first; nothing pressed while the port reads no
// interface), until gEndSignal is set, gReloadAsked is found set after a poll, a poll
// brings news, a poll is made while |devices| has devices still to make (so that the
// caller makes them between polls), or the port or a device fails (with a message). The
// state is kept in |poll| when it returns: a later call goes on from there, its
// first poll when the next is due, so that however often it returns, polls keep
// their rate and at least one comes between two returns.
PollEnd RunPolling(const configformat::ControlMap& config, portio::PortBinding* port,
                   const JoyDevices& devices, PollState* poll, std::string* error);

}  // namespace kavrojoy
