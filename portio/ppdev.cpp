// The ppdev backend: a printer port through the kernel's /dev/parportN, opened,
// made exclusive and claimed; every register access an ioctl whose result is checked,
// and the node looked at for a port the kernel has taken away.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "advice/advice.h"
#include "portio/backend.h"
#include "util/clock.h"

namespace portio {

namespace {

// The backend's record of a bound port.
struct PpdevPort {
  int fd = -1;  // the claimed /dev/parportN
  // The node it was opened through: a port the kernel takes away loses it.
  dev_t nodeDevice = 0;
  ino_t nodeInode = 0;
  dev_t nodeRdev = 0;
  int64_t lookNs = 0;     // when CheckPort last looked at the node (0: never)
  bool deadRead = false;  // a status read since then gave what a port taken away gives
  bool gone = false;      // the node was found gone or another's
};

PpdevPort* Port(const PortBinding& binding) { return static_cast<PpdevPort*>(binding.state); }

int PortFd(const PortBinding& binding) { return Port(binding)->fd; }

// What every status read of a port the kernel has taken away gives: its dead
// operations read 0 and fail nothing.
constexpr uint8_t kTakenAwayStatus = 0x00;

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
  if (binding->faultErrno == 0 && ioctl(PortFd(*binding), PPRSTATUS, &value) == 0) {
    if (value == kTakenAwayStatus) Port(*binding)->deadRead = true;
    return value;
  }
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

// True while |path| is still the node |port| was opened through.
bool SameNode(const PpdevPort& port, const std::string& path) {
  struct stat node;
  return stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode) && node.st_rdev == port.nodeRdev &&
         node.st_dev == port.nodeDevice && node.st_ino == port.nodeInode;
}

// A port taken away never fails an access; only its node tells. A read that gave
// what such a port gives is looked into before anyone uses it; otherwise the node is
// looked at now and then, a system call the live views cannot pay after each sweep.
void PpdevCheckPort(PortBinding* binding, bool) {
  if (binding->faultErrno != 0) return;
  PpdevPort* port = Port(*binding);
  int64_t nowNs = util::ClockNs(CLOCK_MONOTONIC_COARSE);
  if (!port->deadRead && port->lookNs != 0 && nowNs - port->lookNs < kLookAtPathNs) return;
  port->deadRead = false;
  port->lookNs = nowNs;
  if (SameNode(*port, DevicePath(binding->portNumber))) return;
  port->gone = true;
  // Reported as the read that it voids, in the words of a device that went away.
  errno = ENODEV;
  RecordFault(binding, "ReadStatus");
}

std::string PpdevPortName(const PortBinding& binding) { return DevicePath(binding.portNumber); }

// A failed read gives a status with no line active: what was read before stands;
// a port found taken away may have read its dead zeros for a while.
bool PpdevFaultVoidsReads(const PortBinding& binding) { return Port(binding)->gone; }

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
  // The node as the descriptor has it, for CheckPort to compare the path with.
  struct stat node;
  if (fstat(fd, &node) != 0) {
    int err = errno;
    close(fd);
    *error = device + ": cannot be looked at: " + strerror(err) + ".";
    return false;
  }
  binding->ops = &kPpdevOps;
  binding->state = new PpdevPort{
      .fd = fd, .nodeDevice = node.st_dev, .nodeInode = node.st_ino, .nodeRdev = node.st_rdev};
  binding->dataPort = base;
  return true;
}

}  // namespace portio
