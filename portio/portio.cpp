// Port binding, register access and the matrix scan, whichever the backend: the
// binding's table of operations (portio/backend.h), chosen once by BindPort, does
// the backend's part.

#include "portio/portio.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "portio/backend.h"

namespace portio {

// Dispatches port operations through the table of the backend that BindPort chose, and records an
// ENODEV fault when a register access finds no table. Only the first fault is kept, and the matrix
// scan and read consult it before they hand out results. The order is BindPort, register accesses,
// CheckPort, PortFaulted, and ReleasePort last. BindPort overwrites the binding without releasing
// it, so release a bound one first.
bool BindPort(uint8_t portNumber, std::string_view simFile, PortBinding* binding,
              std::string* error, Remedy remedy) {
  *binding = PortBinding{};
  if (portNumber < 1 || portNumber > kPrinterPorts) {
    *error = "printer port " + std::to_string(portNumber) + " does not exist: ports are 1 to 3";
    return false;
  }
  binding->portNumber = portNumber;
  bool bound = !simFile.empty() ? BindSimulated(std::string(simFile), portNumber, binding, error)
                                : BindPpdev(portNumber, binding, error, remedy);
  // Clearing the binding again leaves ops null, so a later ReleasePort does nothing.
  if (!bound) {
    *binding = PortBinding{};
    return false;
  }
  return true;
}

void ReleasePort(PortBinding* binding) {
  // Nulling ops makes a second release harmless; the port number and any recorded fault stay
  // readable.
  if (binding->ops != nullptr) binding->ops->release(binding);
  binding->ops = nullptr;
  binding->state = nullptr;
}

std::string PortName(const PortBinding& binding) {
  if (binding.ops == nullptr) return "/dev/parport" + std::to_string(binding.portNumber - 1);
  return binding.ops->portName(binding);
}

uint8_t ReadStatus(PortBinding* binding, bool inverted) {
  uint8_t status = 0x80;  // what a port without a line active reads, should the read fail
  if (binding->ops != nullptr) {
    status = binding->ops->readStatus(binding);
  } else {
    // RecordFault takes its code from errno, so errno must be set first.
    errno = ENODEV;
    RecordFault(binding, "ReadStatus");
  }
  return inverted ? static_cast<uint8_t>(~status) : status;
}

void WriteData(PortBinding* binding, uint8_t value) {
  if (binding->ops != nullptr) {
    binding->ops->writeData(binding, value);
  } else {
    errno = ENODEV;
    RecordFault(binding, "WriteData");
  }
}

void WriteAddress(PortBinding* binding, SwitchAddress address) {
  WriteData(binding, static_cast<uint8_t>(address | kAddressSelectBit));
}

void SweepStatus(PortBinding* binding, bool inverted, int sweeps,
                 uint8_t statuses[kSwitchAddresses]) {
  if (binding->ops != nullptr)
    return binding->ops->sweepStatus(binding, inverted, sweeps, statuses);
  // A sweep's first access is its first address's write.
  errno = ENODEV;
  // The statuses stay unwritten here, so a caller must look at the fault before decoding them.
  RecordFault(binding, "WriteData");
}

void CheckPort(PortBinding* binding, bool exact) {
  if (binding->ops != nullptr) binding->ops->checkPort(binding, exact);
}

int SweepsPerCheck(const PortBinding& binding) {
  return binding.ops != nullptr ? binding.ops->sweepsPerCheck : 1;
}

void AnnounceAsked(PortBinding* binding, int joystick, int control) {
  if (binding->ops == nullptr || binding->ops->announceAsked == nullptr) return;
  if (binding->faultErrno != 0) return;
  binding->ops->announceAsked(binding, joystick, control);
}

SwitchId ScanMatrix(PortBinding* binding) {
  SwitchId found;
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    WriteAddress(binding, address);
    SenseLine line = DecodeSenseLine(ReadStatus(binding, false));
    // The fault is tested before the line, so a failed read's status never counts as a switch.
    if (binding->faultErrno != 0) break;
    if (line != kNoLine) {
      found = SwitchId{static_cast<uint8_t>(address), line};
      break;
    }
  }
  CheckPort(binding, true);
  // The closing check can itself record a fault, which discards a position already found.
  return binding->faultErrno == 0 ? found : SwitchId{};
}

uint32_t ReadMatrix(PortBinding* binding) {
  uint8_t statuses[kSwitchAddresses];
  SweepStatus(binding, false, 1, statuses);
  CheckPort(binding, true);
  // A null table is tested first: it has no faultVoidsReads to call, and the statuses were never
  // filled.
  if (binding->faultErrno != 0 &&
      (binding->ops == nullptr || binding->ops->faultVoidsReads(*binding))) {
    return 0;
  }
  uint32_t closed = 0;
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    // The lines are judged separately, unlike in DecodeSenseLine, where busy hides paper-end:
    // status 0x20 at address 5 sets bits 10 and 11, 0xC00.
    if (PaperEndActive(statuses[address])) closed |= SwitchBit(address, kPaperEndLine);
    if (BusyActive(statuses[address])) closed |= SwitchBit(address, kBusyLine);
  }
  return closed;
}

bool PortFaulted(const PortBinding& binding, std::string* message) {
  // Without a fault the message is left untouched.
  if (binding.faultErrno == 0) return false;
  *message = binding.ops != nullptr ? binding.ops->faultMessage(binding)
                                    : PortName(binding) + ": " + binding.faultOperation +
                                          " failed: " + strerror(binding.faultErrno) +
                                          ". The port has gone away or stopped answering.";
  return true;
}

}  // namespace portio
