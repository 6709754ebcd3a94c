// The poll loop: the whole matrix read at a fixed rate, and what changed sent to
// the joysticks' devices, until a stop signal or a fault.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>

#include "configformat/configformat.h"
#include "kavrojoy/joydevices.h"
#include "portio/portio.h"

struct PollState {
  uint32_t closed = 0;   // the positions closed at the last poll, SwitchBit layout
  long periodNs = 0;     // between two polls
  timespec deadline{};   // when the next poll is due, on CLOCK_MONOTONIC
};

// The deadline that follows |deadline| for a poll every |periodNs|: one period
// later; or, when that is already past |now| (the loop stalled or the machine was
// suspended), one period after |now|, so that missed polls are not made up in a burst.
timespec NextDeadline(timespec deadline, long periodNs, timespec now);

// Set by the stop signals (SIGINT, SIGTERM, SIGHUP) to the signal's number.
extern volatile sig_atomic_t stopSignal;

// Makes the stop signals set stopSignal and interrupt the wait between polls.
void CatchStopSignals();

// Polls |port| every |poll->periodNs| from now, sending each change to |devices|,
// until stopSignal is set (returns true) or the port or a device fails (returns
// false and a message). Devices start with every control released.
bool RunPolling(const JoyConfig& config, PortBinding* port, const JoyDevices& devices,
                PollState* poll, std::string* error);
