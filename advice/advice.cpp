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

// Whether the list |path| (modules.builtin or modules.dep) names the module |name|:
// a line that starts with a path ending in "/NAME.ko", compressed or not.
bool ListsModule(const std::string& path, const std::string& name) {
  std::ifstream list(path);
  std::string line;
  std::string file = "/" + name + ".ko";
  while (std::getline(list, line)) {
    std::string module = line.substr(0, line.find(':'));
    size_t at = module.rfind(file);
    if (at != std::string::npos &&
        (at + file.size() == module.size() || module[at + file.size()] == '.')) {
      return true;
    }
  }
  return false;
}

// The group lp's id, or -1 where the machine has no such group.
gid_t LpGroup() {
  const struct group* lp = getgrnam("lp");
  return lp != nullptr ? lp->gr_gid : static_cast<gid_t>(-1);
}

// Whether the group database lists this process's user in group |gid|, as a
// member or by the user's own group: then joining it is done, and what is missing
// is a login since.
bool ListedInGroup(gid_t gid) {
  const struct passwd* user = getpwuid(geteuid());
  const struct group* group = getgrgid(gid);
  if (user == nullptr || group == nullptr) return false;
  if (user->pw_gid == gid) return true;
  for (char** member = group->gr_mem; *member != nullptr; ++member) {
    if (strcmp(*member, user->pw_name) == 0) return true;
  }
  return false;
}

// The remedy for a user who is to have group |group| ("lp"): join it and log in
// again, or only log in again where the group database lists the user already.
std::string JoinGroup(gid_t gid, const std::string& group) {
  if (ListedInGroup(gid)) {
    return "Your user is in group " + group +
           " already, but this login began before it joined: log in again (or run "
           "'newgrp " +
           group + "' first).";
  }
  return "Add your user to group " + group + " ('sudo usermod -aG " + group +
         " $USER') and log in again.";
}

// |command| as the user at a terminal runs it: with sudo unless root.
std::string AsTyped(const std::string& command, bool asRoot) {
  return "'" + std::string(asRoot ? "" : "sudo ") + command + "'";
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
    return message + ". " + JoinGroup(LpGroup(), "lp");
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
  if (groupMay) return message + ". " + JoinGroup(info.st_gid, groupName);
  // Only root may change the node; udev's rules do so again at every boot.
  std::string give = "Give it to group lp: 'sudo chgrp lp " + device + " && sudo chmod 0660 " +
                     device + "' (udev's rules do so at every boot)";
  gid_t lp = LpGroup();
  if (lp != static_cast<gid_t>(-1) && InGroup(lp)) {
    return message + ": only " + OwnerName(info.st_uid) + " may open it. " + give +
           "; you are in group lp already.";
  }
  return message + ": only " + OwnerName(info.st_uid) + " may open it. " + give + ". " +
         JoinGroup(lp, "lp");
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

DriverFacts DriverFactsHere() {
  struct utsname names;
  DriverFacts facts;
  facts.release = uname(&names) == 0 ? names.release : "";
  facts.parportPc = FindModule("", facts.release, "parport_pc");
  facts.ppdev = FindModule("", facts.release, "ppdev");
  facts.asRoot = geteuid() == 0;
  return facts;
}

std::string MissingPortRemedy(Remedy remedy, const DriverFacts& facts) {
  bool service = remedy == Remedy::kService;
  std::string otherwise = service ? " Or give the instance a port that is there (KAVROPORT in "
                                    "/etc/kavro/INSTANCE.env)."
                                  : " Or set KAVROSIM to use the simulated interface.";
  if (facts.parportPc == ModulePresence::kAbsent) {
    return ". This kernel (" + facts.release +
           ") has no parport_pc driver, built in or as a module, so modprobe cannot help: the "
           "port needs a kernel built with CONFIG_PARPORT_PC, as distributions' kernels are." +
           otherwise;
  }
  if (facts.parportPc == ModulePresence::kInKernel) {
    return ". The parport_pc driver is loaded and found no such port: the machine has none, "
           "or it is turned off in the firmware setup." +
           otherwise;
  }
  return std::string(". Load the drivers with ") +
         (service ? "'modprobe parport_pc ppdev' as root (the service cannot)"
                  : AsTyped("modprobe parport_pc ppdev", facts.asRoot)) +
         "." + otherwise;
}

std::string MissingPortRemedy(Remedy remedy) {
  return MissingPortRemedy(remedy, DriverFactsHere());
}

std::string PortClaimedElsewhere(const std::string& device) {
  return device +
         ": busy: another driver (such as lp: 'rmmod lp') or another program holds the port.";
}

std::string MissingPpdevRemedy(Remedy remedy, const DriverFacts& facts) {
  bool service = remedy == Remedy::kService;
  if (facts.ppdev == ModulePresence::kAbsent) {
    return "This kernel (" + facts.release +
           ") has no ppdev driver, built in or as a module, so modprobe cannot help: the "
           "programs need a kernel built with CONFIG_PPDEV, as distributions' kernels are.";
  }
  if (facts.ppdev == ModulePresence::kInKernel) {
    return std::string("The ppdev driver is loaded but its node was not made: make it with ") +
           (service ? "'udevadm trigger' as root."
                    : AsTyped("udevadm trigger", facts.asRoot) + ".");
  }
  return service ? "Load the driver with 'modprobe ppdev' as root: the service cannot."
                 : "Load the driver with " + AsTyped("modprobe ppdev", facts.asRoot) + ".";
}

std::string MissingPpdevRemedy(Remedy remedy) {
  return MissingPpdevRemedy(remedy, DriverFactsHere());
}

std::string SimPortHeld(const std::string& port, const std::string& holder) {
  if (holder.empty()) return port + " is busy: another program holds it.";
  return port + " is busy: " + holder + " holds it; end it first, or choose another port.";
}

ModulePresence FindModule(const std::string& root, const std::string& release,
                          const std::string& name) {
  if (Exists(root + "/sys/module/" + name)) return ModulePresence::kInKernel;
  std::string modules = root + "/lib/modules/" + release;
  if (ListsModule(modules + "/modules.builtin", name)) return ModulePresence::kInKernel;
  if (ListsModule(modules + "/modules.dep", name)) return ModulePresence::kModule;
  return ModulePresence::kAbsent;
}

ModulePresence FindUinput(const std::string& root, const std::string& release) {
  if (Exists(root + "/sys/class/misc/uinput")) return ModulePresence::kInKernel;
  return FindModule(root, release, "uinput");
}

// What to do about a /dev/uinput that cannot be used, for error |err|: at a
// terminal, what the user does; under the service, what the machine or the unit
// lacks, which no group the user joins would mend.
std::string UinputAdvice(int err, Remedy remedy, ModulePresence presence,
                         const std::string& release) {
  bool service = remedy == Remedy::kService;
  bool missing = err == ENOENT || err == ENODEV || err == ENXIO;
  if (missing && presence == ModulePresence::kAbsent) {
    return "/dev/uinput does not exist: this kernel (" + release +
           ") is built without uinput and has no module of it, so 'modprobe uinput' cannot "
           "help. kavrojoy needs a kernel built with CONFIG_INPUT_UINPUT (y or m), as "
           "distributions' kernels are; kavrocfg, kavroview and porttest need none";
  }
  if (missing && presence == ModulePresence::kInKernel) {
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
