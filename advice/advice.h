// What an operator is told to do about a device the programs cannot use: the
// printer port's and /dev/uinput's refusals, for the user at a terminal or for the
// operator of the systemd service, in one home shared by the port library and
// kavrojoy.
#pragma once

#include <string>

namespace advice {

// Who a refusal's remedy is for: the user at a terminal, or the operator of the
// systemd service that runs the program, who mends the machine or the unit rather
// than joins a group and logs in again.
enum class Remedy : unsigned char { kTerminal, kService };

// The message for a device node that refused this process reading and writing
// (EACCES or EPERM) although the process may open it by its owner or group: then
// its groups are not the cause, and the message names what else refuses it (under
// the service, the unit's device policy and the DeviceAllow= line it needs). Empty
// when the node's owner, group and mode do not give this process access, or it
// cannot be looked at: the caller's own remedy stands then.
std::string RefusedDespiteAccess(const std::string& device, Remedy remedy);

// The permission-denied message for the printer port's node |device|: the group
// to join (or, for a user the group database lists but whose login came before,
// to log in again), the commands that give a node of root's alone to group lp, or
// what the node or the unit lacks.
std::string PortPermissionDenied(const std::string& device, Remedy remedy);

// The message for the printer port's node |device| that opened but could not be
// claimed (EBUSY, ENXIO): who may hold it, and how the lp printer driver lets go.
std::string PortClaimedElsewhere(const std::string& device);

// Where a driver stands in the running kernel, looked for under |root| ("" for the
// machine's own /sys and /lib/modules; a test's fake tree otherwise) for kernel
// release |release|.
enum class ModulePresence : unsigned char {
  kInKernel,  // built in or loaded
  kModule,    // a module of this kernel that is not loaded
  kAbsent,    // neither: the kernel is built without it, or has no modules to load
};
ModulePresence FindModule(const std::string& root, const std::string& release,
                          const std::string& name);

// What the advice on a missing printer port rests on: the kernel's release, its
// parport_pc and ppdev drivers, and whether the program runs as root (a command
// it gives then needs no sudo).
struct DriverFacts {
  std::string release;
  ModulePresence parportPc = ModulePresence::kModule;
  ModulePresence ppdev = ModulePresence::kModule;
  bool asRoot = false;
};
DriverFacts DriverFactsHere();

// What to do about a printer port with no procfs entry (after "... Ports present:
// ...", so it begins ". "), and about a /dev/parportN that does not exist: a
// driver to load, with sudo unless root; a kernel without the driver, where no
// modprobe can help; or, with the drivers in, a port the machine lacks. The forms
// without facts look at the running machine.
std::string MissingPortRemedy(Remedy remedy, const DriverFacts& facts);
std::string MissingPortRemedy(Remedy remedy);
std::string MissingPpdevRemedy(Remedy remedy, const DriverFacts& facts);
std::string MissingPpdevRemedy(Remedy remedy);

// The refusal of a simulated interface's port |port| ("simulated interface F:
// printer port N") that another program claims: |holder| names it ("kavrojoy
// (pid 42)"), or is empty where it cannot be known.
std::string SimPortHeld(const std::string& port, const std::string& holder);

// Where uinput stands in the running kernel (FindModule's answer, and the misc
// device in /sys that a built-in uinput shows).
ModulePresence FindUinput(const std::string& root, const std::string& release);

// What to do about a /dev/uinput that cannot be used, for error |err|: at a
// terminal, what the user does; under the service, what the machine or the unit
// lacks, which no group the user joins would mend. A missing node is told apart by
// |presence|: a module to load, a node to make, or a kernel without uinput, where
// loading a module cannot help.
std::string UinputAdvice(int err, Remedy remedy, ModulePresence presence,
                         const std::string& release);

// UinputAdvice for the running kernel.
std::string UinputAdviceHere(int err, Remedy remedy);

}  // namespace advice
