// The ppdev backend: a printer port through the kernel's /dev/parportN, opened,
// made exclusive and claimed; every register access an ioctl whose result is checked.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "advice/advice.h"
#include "portio/backend.h"

namespace portio {

namespace {

// The backend's record of a bound port.
struct PpdevPort {
  int fd = -1;  // the claimed /dev/parportN
};

int PortFd(const PortBinding& binding) { return static_cast<PpdevPort*>(binding.state)->fd; }

std::string DevicePath(int portNumber) { return "/dev/parport" + std::to_string(portNumber - 1); }

std::string BaseAddressPath(int portNumber) {
  return "/proc/sys/dev/parport/parport" + std::to_string(portNumber - 1) + "/base-addr";
}

// Reads the first number of the procfs base-addr entry; false when there is none.
bool ReadBaseAddress(int portNumber, uint16_t* base) {
  int fd = open(BaseAddressPath(portNumber).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[64];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 10);
  if (end == text || value == 0 || value > 0xFFFF) return false;
  *base = static_cast<uint16_t>(value);
  return true;
}

// "parport0 (port 1), parport2 (port 3)", or "none", for the no-such-port message.
std::string ExistingPorts() {
  std::string list;
  for (int n = 1; n <= kPrinterPorts; ++n) {
    uint16_t base;
    if (!ReadBaseAddress(n, &base)) continue;
    if (!list.empty()) list += ", ";
    list += "parport" + std::to_string(n - 1) + " (port " + std::to_string(n) + ")";
  }
  return list.empty() ? "none" : list;
}

uint8_t PpdevReadStatus(PortBinding* binding) {
  unsigned char value;
  if (binding->faultErrno == 0 && ioctl(PortFd(*binding), PPRSTATUS, &value) == 0) return value;
  RecordFault(binding, "ReadStatus");
  return 0x80;  // what a port without a line active reads
}

void PpdevWriteData(PortBinding* binding, uint8_t value) {
  unsigned char byte = value;
  if (binding->faultErrno != 0 || ioctl(PortFd(*binding), PPWDATA, &byte) != 0) {
    RecordFault(binding, "WriteData");
  }
}

// Every access is a system call, so the sweeps are the single accesses in turn.
void PpdevSweepStatus(PortBinding* binding, bool inverted, int sweeps,
                      uint8_t statuses[kSwitchAddresses]) {
  const uint8_t flip = inverted ? 0xFF : 0x00;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
      PpdevWriteData(binding, static_cast<uint8_t>(address | kAddressSelectBit));
      statuses[address] = PpdevReadStatus(binding) ^ flip;
    }
  }
}

// Its accesses fail by themselves: nothing else to look at.
void PpdevCheckPort(PortBinding*, bool) {}

std::string PpdevPortName(const PortBinding& binding) { return DevicePath(binding.portNumber); }

// A failed read gives a status with no line active: what was read before stands.
bool PpdevFaultVoidsReads(const PortBinding&) { return false; }

void PpdevRelease(PortBinding* binding) {
  auto* port = static_cast<PpdevPort*>(binding->state);
  ioctl(port->fd, PPRELEASE);
  close(port->fd);
  delete port;
}

// On ppdev every access is a system call, and a key is answered within a sweep.
const PortOps kPpdevOps = {
    PpdevReadStatus,    PpdevWriteData,       PpdevSweepStatus, PpdevCheckPort, PpdevPortName,
    AccessFaultMessage, PpdevFaultVoidsReads, PpdevRelease,     nullptr,        1,
};

}  // namespace

int PpdevDescriptor(const PortBinding& binding) { return PortFd(binding); }

bool BindPpdev(uint8_t portNumber, PortBinding* binding, std::string* error, Remedy remedy) {
  std::string device = DevicePath(portNumber);
  uint16_t base = 0;
  if (!ReadBaseAddress(portNumber, &base)) {
    *error = device + ": printer port " + std::to_string(portNumber) + " does not exist (no " +
             BaseAddressPath(portNumber) + "). Ports present: " + ExistingPorts() +
             advice::MissingPortRemedy(remedy);
    return false;
  }
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENODEV || err == ENXIO) {
      *error = device + ": no such device (" + strerror(err) + "). " +
               advice::MissingPpdevRemedy(remedy);
    } else if (err == EACCES || err == EPERM) {
      *error = advice::PortPermissionDenied(device, remedy);
    } else if (err == EBUSY) {
      *error = device + ": busy: another program holds the port.";
    } else {
      *error = device + ": cannot be opened: " + strerror(err) + ".";
    }
    return false;
  }
  // Exclusive: a port shared with another driver could be switched away mid-scan.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    int err = errno;
    close(fd);
    if (err == EBUSY || err == ENXIO) {
      *error = advice::PortClaimedElsewhere(device);
    } else {
      *error = device + ": cannot be claimed: " + strerror(err) + ".";
    }
    return false;
  }
  binding->ops = &kPpdevOps;
  binding->state = new PpdevPort{fd};
  binding->dataPort = base;
  return true;
}

}  // namespace portio
