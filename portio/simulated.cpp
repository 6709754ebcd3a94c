// The simulated backend: a port's record in the mapped interface file. Register
// accesses are loads and stores on the record; the checks that are no register
// access (the file cut, rewritten or replaced; the nudge after a rest) run once per
// run of accesses.

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/types.h>

#include "advice/advice.h"
#include "portio/backend.h"
#include "portio/simport.h"
#include "util/clock.h"
#include "util/quote.h"

namespace portio {

namespace {

// The backend's record of a bound port.
struct SimulatedPort {
  SimFile file;            // the mapped file, whose descriptor holds the claim
  SimPortRecord* record;   // this port's record in it
  std::string path;        // the file's name, as the program's KAVROSIM gave it
  int64_t checkNs = 0;     // when CheckPort last ran (0: never)
  int64_t pathLookNs = 0;  // when CheckPort last looked at the name
  SimFileChange change = SimFileChange::kNone;  // what ended the port, if the file did
};

SimulatedPort* Port(const PortBinding& binding) {
  return static_cast<SimulatedPort*>(binding.state);
}

// Adds |count| accesses to one of a port's counters. Only the program that holds
// the port's claim counts on it, so a load and a store do, without the cost of a
// locked add.
void CountAccesses(uint32_t& counter, uint32_t count) {
  SimStore(counter, SimLoad(counter) + count);
}

uint8_t SimReadStatus(PortBinding* binding) {
  const uint8_t idle = 0x80;  // what a port without a line active reads
  if (binding->faultErrno != 0) return idle;
  SimPortRecord* record = Port(*binding)->record;
  uint8_t status = SimStatusFor(*record);
  CountAccesses(record->readCount, 1);
  return status;
}

void SimWriteData(PortBinding* binding, uint8_t value) {
  if (binding->faultErrno != 0) return;
  SimPortRecord* record = Port(*binding)->record;
  SimStore(record->data, value);
  CountAccesses(record->writeCount, 1);
}

// The register accesses as bare loads and stores, counted once for all the sweeps:
// the live views sweep as fast as this loop goes.
void SimSweepStatus(PortBinding* binding, bool inverted, int sweeps,
                    uint8_t statuses[kSwitchAddresses]) {
  if (binding->faultErrno != 0) return;
  SimPortRecord* record = Port(*binding)->record;
  const uint8_t flip = inverted ? 0xFF : 0x00;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
      const auto data = static_cast<uint8_t>(address | kAddressSelectBit);
      SimStore(record->data, data);
      statuses[address] = SimStatusFor(*record, data) ^ flip;
    }
  }
  const auto accesses = static_cast<uint32_t>(sweeps * kSwitchAddresses);
  CountAccesses(record->writeCount, accesses);
  CountAccesses(record->readCount, accesses);
}

void EndByChange(PortBinding* binding, SimFileChange change) {
  errno = EIO;
  RecordFault(binding, "CheckPort");
  Port(*binding)->change = change;
}

void SimCheckPort(PortBinding* binding, bool exact) {
  if (binding->faultErrno != 0) return;
  SimulatedPort* port = Port(*binding);
  SimFileChange change = SimFileChanged(port->file, exact);
  if (change != SimFileChange::kNone) return EndByChange(binding, change);
  // The coarse clock (util/clock.h): its grain is nothing beside the quiet gap. A run of accesses
  // takes microseconds, so the gap since the last check is the gap since the last access.
  int64_t nowNs = util::ClockNs(CLOCK_MONOTONIC_COARSE);
  // What the old file reads after another was renamed over it is still a whole
  // interface's, only no one else's: looked for now and then, not after each run.
  if (nowNs - port->pathLookNs >= kLookAtPathNs) {
    port->pathLookNs = nowNs;
    if (SimFileReplaced(port->file, port->path.c_str())) {
      return EndByChange(binding, SimFileChange::kReplaced);
    }
  }
  if (port->checkNs == 0 || nowNs - port->checkNs > kSimNudgeAfterQuietNs) {
    NudgeSimFile(port->file.fd);
  }
  port->checkNs = nowNs;
}

std::string SimPortName(const PortBinding& binding) {
  return "the simulated interface " + util::ShownText(Port(binding)->path) + " (port " +
         std::to_string(binding.portNumber) + ")";
}

std::string SimFaultMessage(const PortBinding& binding) {
  return SimFileChangeMessage(Port(binding)->change, SimPortName(binding)) +
         " The port has gone away.";
}

// Nothing read from a file cut short or rewritten stands.
bool SimFaultVoidsReads(const PortBinding& binding) {
  return Port(binding)->change != SimFileChange::kNone;
}

void SimRelease(PortBinding* binding) {
  SimulatedPort* port = Port(*binding);
  CloseSimFile(&port->file);
  delete port;
}

// The file's asked word is shared by its three ports; the nudge wakes a panel at
// rest at once.
void SimAnnounceAsked(PortBinding* binding, int joystick, int control) {
  SimulatedPort* port = Port(*binding);
  SimStore(port->file.layout->asked, SimAskedWord({binding->portNumber, joystick, control}));
  NudgeSimFile(port->file.fd);
}

// A sweep takes nanoseconds, and a check or key test each sweep would cost as
// much again.
const PortOps kSimulatedOps = {
    SimReadStatus,   SimWriteData,       SimSweepStatus, SimCheckPort,     SimPortName,
    SimFaultMessage, SimFaultVoidsReads, SimRelease,     SimAnnounceAsked, kSimSweepsPerCheck,
};

// Who holds a port is told by a second lock beside the claim: a process's lock
// (F_SETLK) of one byte past the file's end for port n, whose holder F_GETLK
// reports, as it does not for the claim's open-file lock. It says who, never
// whether: the claim alone decides, and this lock goes with any descriptor of the
// file the holder closes, when the refusal says only "another program".
flock HolderMark(uint8_t portNumber, short type) {
  flock mark{};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = static_cast<off_t>(sizeof(SimFileLayout) + portNumber);
  mark.l_len = 1;
  return mark;
}

void MarkHolder(const SimFile& file, uint8_t portNumber) {
  flock mark = HolderMark(portNumber, F_WRLCK);
  (void)fcntl(file.fd, F_SETLK, &mark);
}

// The program that holds |portNumber|, as "kavrojoy (pid 42)"; empty where the
// mark names none this process can see.
std::string PortHolder(const SimFile& file, uint8_t portNumber) {
  flock mark = HolderMark(portNumber, F_WRLCK);
  if (fcntl(file.fd, F_GETLK, &mark) != 0 || mark.l_type == F_UNLCK || mark.l_pid <= 0) return "";
  std::string name;
  std::ifstream comm("/proc/" + std::to_string(mark.l_pid) + "/comm");
  if (!std::getline(comm, name) || name.empty()) name = "a program";
  return util::ShownText(name) + " (pid " + std::to_string(mark.l_pid) + ")";
}

}  // namespace

bool BindSimulated(const std::string& simPath, uint8_t portNumber, PortBinding* binding,
                   std::string* error) {
  SimFile file;
  if (!OpenSimFile(simPath.c_str(), &file, error)) return false;
  SimPortRecord* port = &file.layout->ports[portNumber - 1];
  if (!ClaimSimPort(file, portNumber)) {
    *error = advice::SimPortHeld("simulated interface " + util::ShownText(simPath) +
                                     ": printer port " + std::to_string(portNumber),
                                 PortHolder(file, portNumber));
    CloseSimFile(&file);
    return false;
  }
  MarkHolder(file, portNumber);
  uint16_t base = SimLoad(port->base);
  if (base == 0) {
    CloseSimFile(&file);
    *error = "simulated interface " + util::ShownText(simPath) + ": printer port " +
             std::to_string(portNumber) +
             " does not exist (its base address is 0); choose another port or set its base "
             "address in kavrosim";
    return false;
  }
  binding->ops = &kSimulatedOps;
  binding->state = new SimulatedPort{.file = file, .record = port, .path = simPath};
  binding->dataPort = base;
  return true;
}

void AgeSimCheck(PortBinding* binding, int64_t ns) { Port(*binding)->checkNs -= ns; }

}  // namespace portio
