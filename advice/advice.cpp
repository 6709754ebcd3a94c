// Advice for the operator: what the port's and /dev/uinput's refusals tell the user
// at a terminal or the operator of the service to do.

#include "advice/advice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace advice {

namespace {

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

// Whether |path| exists.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether the list |path| (modules.builtin or modules.dep) names uinput's module:
// a line that starts with a path ending in "/uinput.ko", compressed or not.
bool ListsUinput(const std::string& path) {
  std::ifstream list(path);
  std::string line;
  while (std::getline(list, line)) {
    std::string module = line.substr(0, line.find(':'));
    size_t at = module.rfind("/uinput.ko");
    if (at != std::string::npos && (at + 10 == module.size() || module[at + 10] == '.')) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The permission-denied message for |device|. Joining the device's group helps only
// when that group may read and write it: a node that the kernel made without udev's
// rules is root's alone (mode 0600), and there the group must be given access first.
// A process that has the access the node gives and is still refused is told what
// else refuses it; under the service, what the unit or the node lacks.
std::string PortPermissionDenied(const std::string& device, Remedy remedy) {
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

std::string MissingPortRemedy(Remedy remedy) {
  return remedy == Remedy::kService
             ? ". Load the drivers as root ('modprobe parport_pc ppdev'), or give the "
               "instance a port that is there (KAVROPORT in /etc/kavro/INSTANCE.env)."
             : ". Load the drivers with 'modprobe parport_pc ppdev', or set KAVROSIM to use "
               "the simulated interface.";
}

std::string PortClaimedElsewhere(const std::string& device) {
  return device +
         ": busy: another driver (such as lp: 'rmmod lp') or another program holds the port.";
}

std::string MissingPpdevRemedy(Remedy remedy) {
  return remedy == Remedy::kService
             ? "Load the driver with 'modprobe ppdev' as root: the service cannot."
             : "Load the driver with 'modprobe ppdev'.";
}

UinputPresence FindUinput(const std::string& root, const std::string& release) {
  if (Exists(root + "/sys/class/misc/uinput") || Exists(root + "/sys/module/uinput")) {
    return UinputPresence::kInKernel;
  }
  std::string modules = root + "/lib/modules/" + release;
  if (ListsUinput(modules + "/modules.builtin")) return UinputPresence::kInKernel;
  if (ListsUinput(modules + "/modules.dep")) return UinputPresence::kModule;
  return UinputPresence::kAbsent;
}

// What to do about a /dev/uinput that cannot be used, for error |err|: at a
// terminal, what the user does; under the service, what the machine or the unit
// lacks, which no group the user joins would mend.
std::string UinputAdvice(int err, Remedy remedy, UinputPresence presence,
                         const std::string& release) {
  bool service = remedy == Remedy::kService;
  bool missing = err == ENOENT || err == ENODEV || err == ENXIO;
  if (missing && presence == UinputPresence::kAbsent) {
    return "/dev/uinput does not exist: this kernel (" + release +
           ") is built without uinput and has no module of it, so 'modprobe uinput' cannot "
           "help. kavrojoy needs a kernel built with CONFIG_INPUT_UINPUT (y or m), as "
           "distributions' kernels are; kavrocfg, kavroview and porttest need none";
  }
  if (missing && presence == UinputPresence::kInKernel) {
    return std::string(
               "/dev/uinput does not exist although the kernel has uinput: its node "
               "was not made. Make it with ") +
           (service ? "'udevadm trigger --sysname-match=uinput' as root"
                    : "'sudo udevadm trigger --sysname-match=uinput'") +
           ", or where no udev runs, 'mknod -m 0660 /dev/uinput c 10 223' as root";
  }
  if (missing) {
    return std::string("/dev/uinput does not exist: load the module with ") +
           (service ? "'modprobe uinput' as root (the service cannot load it)"
                    : "'sudo modprobe uinput'") +
           " (and list uinput in /etc/modules-load.d/uinput.conf to load it at every boot)";
  }
  if (err == EACCES || err == EPERM) {
    std::string beyond = RefusedDespiteAccess("/dev/uinput", remedy);
    if (!beyond.empty()) return beyond;
    if (service) {
      return "/dev/uinput: permission denied: the node is not group input's yet. The rule "
             "60-kavrojoy.rules gives it to the group: apply it with 'udevadm trigger' as root, "
             "and keep SupplementaryGroups=input in the unit";
    }
    return "/dev/uinput: permission denied. Give it to group input with the udev rule "
           "KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\" (in "
           "/etc/udev/rules.d/60-kavrojoy.rules, then 'sudo udevadm trigger'), join "
           "the group ('sudo usermod -aG input $USER') and log in again; see kavrojoy(1)";
  }
  return std::string("/dev/uinput: the input device cannot be made: ") + strerror(err);
}

std::string UinputAdviceHere(int err, Remedy remedy) {
  struct utsname names;
  std::string release = uname(&names) == 0 ? names.release : "";
  return UinputAdvice(err, remedy, FindUinput("", release), release);
}

}  // namespace advice
