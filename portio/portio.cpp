// Port binding, register access and the matrix scan, whichever the backend: the
// binding's table of operations (portio/backend.h), chosen once by BindPort, does
// the backend's part; a binding with none fails every access.

#include "portio/portio.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "portio/backend.h"

namespace portio {

namespace {

// A binding never bound, or released: every access fails as one to a device gone
// away does, and the port is named as the device it would have been.
uint8_t UnboundReadStatus(PortBinding* binding) {
  // RecordFault takes its code from errno, so errno must be set before the call.
  errno = ENODEV;
  RecordFault(binding, "ReadStatus");
  // Bit 7 set means busy is inactive and bit 5 clear means paper-end is, so DecodeSenseLine gives
  // kNoLine.
  return 0x80;  // what a port without a line active reads
}

void UnboundWriteData(PortBinding* binding, uint8_t) {
  errno = ENODEV;
  RecordFault(binding, "WriteData");
}

// A sweep's first access is its first address's write.
void UnboundSweepStatus(PortBinding* binding, bool, int, uint8_t[kSwitchAddresses]) {
  // Leaves the caller's statuses unwritten; UnboundFaultVoidsReads keeps ReadMatrix from decoding
  // them.
  UnboundWriteData(binding, 0);
}

void UnboundCheckPort(PortBinding*, bool) {}

std::string UnboundPortName(const PortBinding& binding) {
  // Device nodes count from 0 and ports from 1: port 2 is /dev/parport1.
  return "/dev/parport" + std::to_string(binding.portNumber - 1);
}

bool UnboundFaultVoidsReads(const PortBinding&) { return true; }

void UnboundRelease(PortBinding*) {}

// The entries are positional, so their order must follow PortOps. The null announceAsked is tested
// in AnnounceAsked before the call.
const PortOps kUnboundOps = {
    UnboundReadStatus,
    UnboundWriteData,
    UnboundSweepStatus,
    UnboundCheckPort,
    UnboundPortName,
    AccessFaultMessage,
    UnboundFaultVoidsReads,
    UnboundRelease,
    nullptr,
    1,
};

// The binding's operations: its backend's, or those of a port not bound.
const PortOps& Ops(const PortBinding& binding) {
  return binding.ops != nullptr ? *binding.ops : kUnboundOps;
}

}  // namespace

void RecordFault(PortBinding* binding, const char* operation) {
  // A nonzero faultErrno marks the binding as failed, so later failures never replace the first.
  // The EIO fallback keeps the mark nonzero when errno is 0.
  if (binding->faultErrno != 0) return;
  binding->faultErrno = errno != 0 ? errno : EIO;
  binding->faultOperation = operation;
}

std::string AccessFaultMessage(const PortBinding& binding) {
  // Call only once a fault is recorded: faultOperation is null until then and cannot be appended
  // to a string.
  return PortName(binding) + ": " + binding.faultOperation +
         " failed: " + strerror(binding.faultErrno) +
         ". The port has gone away or stopped answering.";
}

bool BindPort(uint8_t portNumber, std::string_view simFile, PortBinding* binding,
              std::string* error, Remedy remedy) {
  *binding = PortBinding{};
  // The reset above has already dropped any earlier ops and state, so a binding still in use must
  // go through ReleasePort first.
  if (portNumber < 1 || portNumber > kPrinterPorts) {
    *error = "printer port " + std::to_string(portNumber) + " does not exist: ports are 1 to 3";
    return false;
  }
  binding->portNumber = portNumber;
  bool bound = !simFile.empty() ? BindSimulated(std::string(simFile), portNumber, binding, error)
                                : BindPpdev(portNumber, binding, error, remedy);
  // A failed bind leaves the default binding, whose null ops send later accesses to kUnboundOps.
  if (!bound) {
    *binding = PortBinding{};
    return false;
  }
  return true;
}

void ReleasePort(PortBinding* binding) {
  // The backend needs its state here, so the pointers are cleared afterwards. A second call then
  // reaches UnboundRelease and does nothing. The port number and any recorded fault stay for later
  // messages.
  Ops(*binding).release(binding);
  binding->ops = nullptr;
  binding->state = nullptr;
}

std::string PortName(const PortBinding& binding) { return Ops(binding).portName(binding); }

uint8_t ReadStatus(PortBinding* binding, bool inverted) {
  uint8_t status = Ops(*binding).readStatus(binding);
  // The complement is computed as an int, so the cast cuts it back to 8 bits: 0x80 becomes 0x7F.
  return inverted ? static_cast<uint8_t>(~status) : status;
}

void WriteData(PortBinding* binding, uint8_t value) { Ops(*binding).writeData(binding, value); }

void WriteAddress(PortBinding* binding, SwitchAddress address) {
  WriteData(binding, static_cast<uint8_t>(address | kAddressSelectBit));
}

void SweepStatus(PortBinding* binding, bool inverted, int sweeps,
                 uint8_t statuses[kSwitchAddresses]) {
  Ops(*binding).sweepStatus(binding, inverted, sweeps, statuses);
}

bool CheckPort(PortBinding* binding, bool exact, std::string* fault) {
  const PortOps& ops = Ops(*binding);
  ops.checkPort(binding, exact);
  // Also catches a fault that an earlier access recorded, not just one this check found.
  if (binding->faultErrno == 0) return true;
  if (fault != nullptr) *fault = ops.faultMessage(*binding);
  return false;
}

int SweepsPerCheck(const PortBinding& binding) { return Ops(binding).sweepsPerCheck; }

void AnnounceAsked(PortBinding* binding, int joystick, int control) {
  const PortOps& ops = Ops(*binding);
  if (ops.announceAsked == nullptr || binding->faultErrno != 0) return;
  ops.announceAsked(binding, joystick, control);
}

bool ScanMatrix(PortBinding* binding, SwitchId* found, std::string* fault) {
  *found = SwitchId{};
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    WriteAddress(binding, address);
    SenseLine line = DecodeSenseLine(ReadStatus(binding, false));
    // Tested before the line is used, so a failed read's byte is not taken for a closed switch.
    if (binding->faultErrno != 0) break;
    if (line != kNoLine) {
      *found = SwitchId{static_cast<uint8_t>(address), line};
      break;
    }
  }
  // The position found is provisional until this check passes; otherwise it is cleared again.
  if (CheckPort(binding, true, fault)) return true;
  *found = SwitchId{};
  return false;
}

bool ReadMatrix(PortBinding* binding, uint32_t* closed, std::string* fault) {
  uint8_t statuses[kSwitchAddresses];
  SweepStatus(binding, false, 1, statuses);
  const bool answered = CheckPort(binding, true, fault);
  *closed = 0;
  // When the fault voids the reads, the statuses may be unset or worthless, so closed stays 0.
  // Otherwise the positions are still decoded, though the result is false.
  if (!answered && Ops(*binding).faultVoidsReads(*binding)) return false;
  *closed = ClosedPositions(statuses);
  return answered;
}

uint32_t ClosedPositions(const uint8_t statuses[kSwitchAddresses]) {
  uint32_t closed = 0;
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    // Two separate tests, unlike DecodeSenseLine, where busy hides paper-end. With both lines
    // active at address 5, bits 10 and 11 are set, giving 0x00000C00.
    if (PaperEndActive(statuses[address])) closed |= SwitchBit(address, kPaperEndLine);
    if (BusyActive(statuses[address])) closed |= SwitchBit(address, kBusyLine);
  }
  return closed;
}

}  // namespace portio
