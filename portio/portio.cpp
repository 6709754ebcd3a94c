// Port binding, register access and the matrix scan, for the ppdev and the
// simulated backend. The backend is a field of the binding, switched on here only.

#include "portio/portio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "portio/simport.h"
#include "util/clock.h"
#include "util/quote.h"

namespace portio {

namespace {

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

bool BindSimulated(const std::string& simPath, uint8_t portNumber, PortBinding* binding,
                   std::string* error) {
  SimFile file;
  if (!OpenSimFile(simPath.c_str(), &file, error)) return false;
  SimPortRecord* port = &file.layout->ports[portNumber - 1];
  if (!ClaimSimPort(file, portNumber)) {
    CloseSimFile(&file);
    *error = "simulated interface " + util::ShownText(simPath) + ": printer port " +
             std::to_string(portNumber) + " is busy: another program holds it.";
    return false;
  }
  uint16_t base = SimLoad(port->base);
  if (base == 0) {
    CloseSimFile(&file);
    *error = "simulated interface " + util::ShownText(simPath) + ": printer port " +
             std::to_string(portNumber) +
             " does not exist (its base address is 0); choose another port or set its base "
             "address in kavrosim";
    return false;
  }
  binding->backend = PortBackend::kSimulated;
  binding->simFile = simPath;
  binding->dataPort = base;
  binding->sim = port;
  binding->simMapping = file.layout;
  binding->fd = file.fd;
  return true;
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
  binding->backend = PortBackend::kPpdev;
  binding->dataPort = base;
  binding->fd = fd;
  return true;
}

void RecordFault(PortBinding* binding, const char* operation) {
  if (binding->faultErrno != 0) return;
  binding->faultErrno = errno != 0 ? errno : EIO;
  binding->faultOperation = operation;
}

// Adds |count| accesses to one of a simulated port's counters. Only the program
// that holds the port's claim counts on it, so a load and a store do, without the
// cost of a locked add.
void CountSimAccesses(uint32_t& counter, uint32_t count) {
  SimStore(counter, SimLoad(counter) + count);
}

}  // namespace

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
  if (!bound) {
    *binding = PortBinding{};
    return false;
  }
  binding->statusPort = static_cast<uint16_t>(binding->dataPort + 1);
  return true;
}

void ReleasePort(PortBinding* binding) {
  if (binding->backend == PortBackend::kPpdev && binding->fd >= 0) {
    ioctl(binding->fd, PPRELEASE);
    close(binding->fd);
  } else if (binding->backend == PortBackend::kSimulated) {
    SimFile file{static_cast<SimFileLayout*>(binding->simMapping), binding->fd};
    CloseSimFile(&file);
  }
  binding->backend = PortBackend::kNone;
  binding->fd = -1;
  binding->sim = nullptr;
  binding->simMapping = nullptr;
}

std::string PortName(const PortBinding& binding) {
  if (binding.backend == PortBackend::kSimulated) {
    return "the simulated interface " + util::ShownText(binding.simFile) + " (port " +
           std::to_string(binding.portNumber) + ")";
  }
  return DevicePath(binding.portNumber);
}

uint8_t ReadStatus(PortBinding* binding, bool inverted) {
  uint8_t status = 0x80;  // what a port without a line active reads, should the read fail
  switch (binding->backend) {
    case PortBackend::kPpdev: {
      unsigned char value;
      if (binding->faultErrno == 0 && ioctl(binding->fd, PPRSTATUS, &value) == 0) {
        status = value;
      } else {
        RecordFault(binding, "ReadStatus");
      }
      break;
    }
    case PortBackend::kSimulated:
      if (binding->faultErrno != 0) break;
      status = SimStatusFor(*binding->sim);
      CountSimAccesses(binding->sim->readCount, 1);
      break;
    case PortBackend::kNone:
      errno = ENODEV;
      RecordFault(binding, "ReadStatus");
      break;
  }
  return inverted ? static_cast<uint8_t>(~status) : status;
}

void WriteData(PortBinding* binding, uint8_t value) {
  switch (binding->backend) {
    case PortBackend::kPpdev: {
      unsigned char byte = value;
      if (binding->faultErrno != 0 || ioctl(binding->fd, PPWDATA, &byte) != 0) {
        RecordFault(binding, "WriteData");
      }
      break;
    }
    case PortBackend::kSimulated:
      if (binding->faultErrno != 0) break;
      SimStore(binding->sim->data, value);
      CountSimAccesses(binding->sim->writeCount, 1);
      break;
    case PortBackend::kNone:
      errno = ENODEV;
      RecordFault(binding, "WriteData");
      break;
  }
}

void WriteAddress(PortBinding* binding, SwitchAddress address) {
  WriteData(binding, static_cast<uint8_t>(address | kAddressSelectBit));
}

void SweepStatus(PortBinding* binding, bool inverted, int sweeps,
                 uint8_t statuses[kSwitchAddresses]) {
  if (binding->backend == PortBackend::kSimulated && binding->faultErrno == 0) {
    // The register accesses as bare loads and stores, counted once for all the
    // sweeps: the live views sweep as fast as this loop goes.
    SimPortRecord* port = binding->sim;
    const uint8_t flip = inverted ? 0xFF : 0x00;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
      for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
        const auto data = static_cast<uint8_t>(address | kAddressSelectBit);
        SimStore(port->data, data);
        statuses[address] = SimStatusFor(*port, data) ^ flip;
      }
    }
    const auto accesses = static_cast<uint32_t>(sweeps * kSwitchAddresses);
    CountSimAccesses(port->writeCount, accesses);
    CountSimAccesses(port->readCount, accesses);
    return;
  }
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
      WriteAddress(binding, address);
      statuses[address] = ReadStatus(binding, inverted);
    }
  }
}

void CheckPort(PortBinding* binding, bool exact) {
  if (binding->backend != PortBackend::kSimulated || binding->faultErrno != 0) return;
  SimFile file{static_cast<SimFileLayout*>(binding->simMapping), binding->fd};
  if (SimFileCutShort(file, exact)) {
    errno = EIO;
    RecordFault(binding, "CheckPort");
    binding->simCutShort = true;
    return;
  }
  // The coarse clock (util/clock.h): its grain is nothing beside the quiet gap. A run of accesses
  // takes microseconds, so the gap since the last check is the gap since the last access.
  int64_t nowNs = util::ClockNs(CLOCK_MONOTONIC_COARSE);
  if (binding->simCheckNs == 0 || nowNs - binding->simCheckNs > kSimNudgeAfterQuietNs) {
    NudgeSimFile(binding->fd);
  }
  binding->simCheckNs = nowNs;
}

void AnnounceAsked(PortBinding* binding, int joystick, int control) {
  if (binding->backend != PortBackend::kSimulated || binding->faultErrno != 0) return;
  auto* layout = static_cast<SimFileLayout*>(binding->simMapping);
  SimStore(layout->asked, SimAskedWord({binding->portNumber, joystick, control}));
  NudgeSimFile(binding->fd);
}

SwitchId ScanMatrix(PortBinding* binding) {
  SwitchId found;
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    WriteAddress(binding, address);
    SenseLine line = DecodeSenseLine(ReadStatus(binding, false));
    if (binding->faultErrno != 0) break;
    if (line != kNoLine) {
      found = SwitchId{static_cast<uint8_t>(address), line};
      break;
    }
  }
  CheckPort(binding, true);
  return binding->faultErrno == 0 ? found : SwitchId{};
}

uint32_t ReadMatrix(PortBinding* binding) {
  uint8_t statuses[kSwitchAddresses];
  SweepStatus(binding, false, 1, statuses);
  CheckPort(binding, true);
  // A failed read gives a status with no line active, so what was read before a
  // device failed stands; nothing read from a file cut short does.
  if (binding->simCutShort) return 0;
  uint32_t closed = 0;
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    if (PaperEndActive(statuses[address])) closed |= SwitchBit(address, kPaperEndLine);
    if (BusyActive(statuses[address])) closed |= SwitchBit(address, kBusyLine);
  }
  return closed;
}

bool PortFaulted(const PortBinding& binding, std::string* message) {
  if (binding.faultErrno == 0) return false;
  if (binding.simCutShort) {
    *message = CutShortMessage(PortName(binding)) + " The port has gone away.";
    return true;
  }
  *message = PortName(binding) + ": " + binding.faultOperation +
             " failed: " + strerror(binding.faultErrno) +
             ". The port has gone away or stopped answering.";
  return true;
}

}  // namespace portio
