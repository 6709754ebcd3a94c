// The ppdev backend: a printer port through the kernel's /dev/parportN, opened,
// made exclusive and claimed; every register access an ioctl whose result is checked.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// A user's or a group's name, or its number where it has none.
std::string OwnerName(uid_t uid) {
  const struct passwd* owner = getpwuid(uid);
  return owner != nullptr ? owner->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const struct group* group = getgrgid(gid);
  return group != nullptr ? group->gr_name : std::to_string(gid);
}

// The node's owner, group and mode as a refusal shows them: " (owner root, group
// lp, mode 0660)".
std::string NodeOwnership(const struct stat& info) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return " (owner " + OwnerName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " +
         mode + ")";
}

// Whether this process is in group |gid|, as its effective or a supplementary group.
bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

// The permission-denied message for |device|. Joining the device's group helps only
// when that group may read and write it: a node that the kernel made without udev's
// rules is root's alone (mode 0600), and there the group must be given access first.
// A process that has the access the node gives and is still refused is told what
// else refuses it; under the service, what the unit or the node lacks.
std::string PermissionDenied(const std::string& device, Remedy remedy) {
  std::string beyond = RefusedDespiteAccess(device, remedy);
  if (!beyond.empty()) return beyond;
  std::string message = device + ": permission denied";
  struct stat info;
  if (stat(device.c_str(), &info) != 0) {
    if (remedy == Remedy::kService) {
      return message + ". The service needs group lp (SupplementaryGroups=lp in its unit).";
    }
    return message + ". Add your user to group lp ('sudo usermod -aG lp $USER') and log in again.";
  }
  message += NodeOwnership(info);
  std::string groupName = GroupName(info.st_gid);
  mode_t groupReadWrite = S_IRGRP | S_IWGRP;
  bool groupMay = info.st_gid != 0 && (info.st_mode & groupReadWrite) == groupReadWrite;
  if (remedy == Remedy::kService) {
    return message + (groupMay ? ". The service is not in group " + groupName +
                                     ": its unit needs SupplementaryGroups=" + groupName + "."
                               : ": the node is not yet its group's. Give it to group lp with "
                                 "mode 0660 (udev's rules do: 'udevadm trigger' as root).");
  }
  if (groupMay) {
    return message + ". Add your user to group " + groupName + " ('sudo usermod -aG " + groupName +
           " $USER') and log in again.";
  }
  return message + ": only " + OwnerName(info.st_uid) +
         " may open it. Give it to group lp with mode 0660 "
         "(udev's rules do), add your user to group lp and log in again.";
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

std::string PpdevFaultMessage(const PortBinding& binding) {
  return DevicePath(binding.portNumber) + ": " + binding.faultOperation +
         " failed: " + strerror(binding.faultErrno) +
         ". The port has gone away or stopped answering.";
}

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
    PpdevReadStatus, PpdevWriteData,  PpdevSweepStatus,     PpdevCheckPort,
    PpdevPortName,   PpdevFaultMessage, PpdevFaultVoidsReads, PpdevRelease,
    1,
};

}  // namespace

int PpdevDescriptor(const PortBinding& binding) { return PortFd(binding); }

std::string RefusedDespiteAccess(const std::string& device, Remedy remedy) {
  struct stat info;
  if (stat(device.c_str(), &info) != 0) return "";
  mode_t readWrite = S_IRUSR | S_IWUSR;
  bool byOwner = info.st_uid == geteuid() && (info.st_mode & readWrite) == readWrite;
  mode_t groupReadWrite = S_IRGRP | S_IWGRP;
  bool byGroup = InGroup(info.st_gid) && (info.st_mode & groupReadWrite) == groupReadWrite;
  if (!byOwner && !byGroup) return "";
  std::string message = device + ": permission denied" + NodeOwnership(info) +
                        ", although this process may open it as " +
                        (byOwner ? "its owner" : "a member of group " + GroupName(info.st_gid));
  if (remedy == Remedy::kService) {
    char allow[64];
    snprintf(allow, sizeof allow, "DeviceAllow=/dev/char/%u:%u rw", major(info.st_rdev),
             minor(info.st_rdev));
    return message + ": the service's device policy refuses it. Its unit needs " + allow + ".";
  }
  return message +
         ": something else refuses it, such as the device policy of the service or "
         "container this runs in, or a security module.";
}

bool BindPpdev(uint8_t portNumber, PortBinding* binding, std::string* error, Remedy remedy) {
  std::string device = DevicePath(portNumber);
  uint16_t base = 0;
  if (!ReadBaseAddress(portNumber, &base)) {
    *error = device + ": printer port " + std::to_string(portNumber) + " does not exist (no " +
             BaseAddressPath(portNumber) + "). Ports present: " + ExistingPorts() +
             (remedy == Remedy::kService
                  ? ". Load the drivers as root ('modprobe parport_pc ppdev'), or give the "
                    "instance a port that is there (KAVROPORT in /etc/kavro/INSTANCE.env)."
                  : ". Load the drivers with 'modprobe parport_pc ppdev', or set KAVROSIM to use "
                    "the simulated interface.");
    return false;
  }
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENODEV || err == ENXIO) {
      *error = device + ": no such device (" + strerror(err) + "). Load the driver with " +
               (remedy == Remedy::kService ? "'modprobe ppdev' as root: the service cannot."
                                           : "'modprobe ppdev'.");
    } else if (err == EACCES || err == EPERM) {
      *error = PermissionDenied(device, remedy);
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
      *error = device +
               ": busy: another driver (such as lp: 'rmmod lp') or another "
               "program holds the port.";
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
