// Where uinput stands, read from a fake /sys and /lib/modules, and the advice each
// case gives: a module to load, a node to make, or a kernel without uinput.

#include "advice/advice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/system.h"

namespace advice {
namespace {

constexpr char kRelease[] = "6.1.0-test";

TEST(FindUinput, TellsLoadedOrBuiltInFromAModuleFromNone) {
  struct Case {
    const char* name;
    const char* file;  // made under the root, "" for none
    const char* text;  // its contents
    ModulePresence presence;
  } cases[] = {
      {"nothing at all", "", "", ModulePresence::kAbsent},
      {"a misc device", "sys/class/misc/uinput/dev", "10:223\n", ModulePresence::kInKernel},
      {"a loaded module", "sys/module/uinput/refcnt", "0\n", ModulePresence::kInKernel},
      {"built in", "lib/modules/6.1.0-test/modules.builtin",
       "kernel/drivers/input/evdev.ko\nkernel/drivers/input/misc/uinput.ko\n",
       ModulePresence::kInKernel},
      {"a module, compressed", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/hid/uhid.ko.xz:\nkernel/drivers/input/misc/uinput.ko.xz:\n",
       ModulePresence::kModule},
      {"other modules only", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/hid/uhid.ko:\nkernel/drivers/input/misc/notuinput.ko:\n",
       ModulePresence::kAbsent},
      {"modules of another kernel", "lib/modules/6.1.0-other/modules.dep",
       "kernel/drivers/input/misc/uinput.ko:\n", ModulePresence::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = MakeTempDir();
    ASSERT_FALSE(root.empty());
    if (c.file[0] != '\0') {
      std::filesystem::path file = root + "/" + c.file;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << c.text;
    }
    EXPECT_EQ(static_cast<int>(FindUinput(root, kRelease)), static_cast<int>(c.presence));
    RemoveTempDir(root);
  }
}

TEST(UinputAdvice, AMissingNodeIsAdvisedByWhatTheKernelHas) {
  struct Case {
    ModulePresence presence;
    Remedy remedy;
    const char* says;
    const char* never;
  } cases[] = {
      {ModulePresence::kModule, Remedy::kTerminal,
       "/dev/uinput does not exist: load the module with 'sudo modprobe uinput' (and list uinput "
       "in /etc/modules-load.d/uinput.conf to load it at every boot)",
       "built without"},
      {ModulePresence::kModule, Remedy::kService,
       "load the module with 'modprobe uinput' as root (the service cannot load it)", "sudo"},
      {ModulePresence::kAbsent, Remedy::kTerminal,
       "/dev/uinput does not exist: this kernel (6.1.0-test) is built without uinput and has no "
       "module of it, so 'modprobe uinput' cannot help",
       "sudo modprobe"},
      {ModulePresence::kInKernel, Remedy::kTerminal,
       "although the kernel has uinput: its node was not made. Make it with 'sudo udevadm "
       "trigger --sysname-match=uinput'",
       "modprobe"},
  };
  for (const Case& c : cases) {
    std::string advice = UinputAdvice(ENOENT, c.remedy, c.presence, kRelease);
    EXPECT_NE(advice.find(c.says), std::string::npos) << advice;
    EXPECT_EQ(advice.find(c.never), std::string::npos) << advice;
  }
  // A refusal is no missing node: the kernel's uinput does not change its advice.
  EXPECT_EQ(UinputAdvice(EACCES, Remedy::kTerminal, ModulePresence::kAbsent, kRelease),
            UinputAdvice(EACCES, Remedy::kTerminal, ModulePresence::kModule, kRelease));
}

TEST(FindModule, TellsTheDriverByItsWholeName) {
  struct Case {
    const char* name;
    const char* file;  // made under the root
    const char* text;
    ModulePresence presence;
  } cases[] = {
      {"parport_pc", "sys/module/parport_pc/refcnt", "1\n", ModulePresence::kInKernel},
      {"ppdev", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/parport/parport_pc.ko.xz: kernel/drivers/parport/parport.ko.xz\n"
       "kernel/drivers/char/ppdev.ko.xz: kernel/drivers/parport/parport.ko.xz\n",
       ModulePresence::kModule},
      {"parport", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/parport/parport_pc.ko.xz:\n", ModulePresence::kAbsent},
      {"parport_pc", "lib/modules/6.1.0-test/modules.builtin",
       "kernel/drivers/parport/parport.ko\nkernel/drivers/parport/parport_pc.ko\n",
       ModulePresence::kInKernel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = MakeTempDir();
    ASSERT_FALSE(root.empty());
    std::filesystem::path file = root + "/" + c.file;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << c.text;
    EXPECT_EQ(static_cast<int>(FindModule(root, kRelease, c.name)), static_cast<int>(c.presence));
    RemoveTempDir(root);
  }
}

// A missing port or node is advised by what the kernel has and by who asks: a
// driver to load (with sudo for a user, as root without, by root for the
// service), a kernel without the driver where modprobe cannot help, or the drivers
// in and no such port.
TEST(MissingPortRemedy, FollowsTheKernelsDriversAndWhoAsks) {
  constexpr auto kIn = ModulePresence::kInKernel;
  constexpr auto kModule = ModulePresence::kModule;
  constexpr auto kAbsent = ModulePresence::kAbsent;
  struct Case {
    bool ppdevNode;  // the advice on a missing /dev/parportN, not on a missing port
    ModulePresence presence;
    bool asRoot;
    Remedy remedy;
    const char* says;
    const char* never;
  } cases[] = {
      {false, kModule, false, Remedy::kTerminal,
       ". Load the drivers with 'sudo modprobe parport_pc ppdev'. Or set KAVROSIM", "cannot help"},
      {false, kModule, true, Remedy::kTerminal,
       "Load the drivers with 'modprobe parport_pc ppdev'.", "sudo"},
      {false, kModule, true, Remedy::kService,
       "'modprobe parport_pc ppdev' as root (the service cannot). Or give the instance a port "
       "that is there (KAVROPORT in /etc/kavro/INSTANCE.env).",
       "sudo"},
      {false, kAbsent, false, Remedy::kTerminal,
       ". This kernel (6.1.0-test) has no parport_pc driver, built in or as a module, so "
       "modprobe cannot help",
       "Load the drivers"},
      {false, kIn, false, Remedy::kTerminal,
       ". The parport_pc driver is loaded and found no such port", "modprobe"},
      {true, kModule, false, Remedy::kTerminal, "Load the driver with 'sudo modprobe ppdev'.",
       "cannot help"},
      {true, kModule, true, Remedy::kTerminal, "Load the driver with 'modprobe ppdev'.", "sudo"},
      {true, kAbsent, true, Remedy::kTerminal,
       "This kernel (6.1.0-test) has no ppdev driver, built in or as a module, so modprobe "
       "cannot help",
       "Load the driver"},
      {true, kIn, true, Remedy::kTerminal,
       "The ppdev driver is loaded but its node was not made: make it with 'udevadm trigger'.",
       "modprobe"},
  };
  for (const Case& c : cases) {
    DriverFacts facts;
    facts.release = kRelease;
    (c.ppdevNode ? facts.ppdev : facts.parportPc) = c.presence;
    facts.asRoot = c.asRoot;
    std::string advice =
        c.ppdevNode ? MissingPpdevRemedy(c.remedy, facts) : MissingPortRemedy(c.remedy, facts);
    EXPECT_NE(advice.find(c.says), std::string::npos) << advice;
    EXPECT_EQ(advice.find(c.never), std::string::npos) << advice;
  }
}

TEST(SimPortHeld, NamesTheHolderWhereItIsKnown) {
  EXPECT_EQ(SimPortHeld("simulated interface f: printer port 2", "kavrojoy (pid 42)"),
            "simulated interface f: printer port 2 is busy: kavrojoy (pid 42) holds it; end it "
            "first, or choose another port.");
  EXPECT_EQ(SimPortHeld("simulated interface f: printer port 2", ""),
            "simulated interface f: printer port 2 is busy: another program holds it.");
}

// A node of root's alone (mode 0600; here 0000, whose bits give this process,
// root as it is, no access) is given to group lp by the commands the message
// prints; a process already in group lp is not told to join it.
TEST(PortPermissionDenied, ANodeOfRootsAloneGetsTheCommandsThatGiveItToLp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a node of root's alone";
  const struct group* lp = getgrnam("lp");
  ASSERT_NE(lp, nullptr) << "this machine has no group lp";
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string node = dir + "/parport0";
  std::ofstream(node) << "";
  ASSERT_EQ(chmod(node.c_str(), 0000), 0);
  std::string give = ": only root may open it. Give it to group lp: 'sudo chgrp lp " + node +
                     " && sudo chmod 0660 " + node + "' (udev's rules do so at every boot)";
  std::string outside = PortPermissionDenied(node, Remedy::kTerminal);
  EXPECT_NE(outside.find(give + ". Add your user to group lp ('sudo usermod -aG lp $USER')"),
            std::string::npos)
      << outside;
  // In group lp, in a child so that this process keeps its groups.
  int words[2];
  ASSERT_EQ(pipe(words), 0);
  pid_t child = fork();
  if (child == 0) {
    gid_t groups[] = {lp->gr_gid};
    std::string inside = setgroups(1, groups) == 0 ? PortPermissionDenied(node, Remedy::kTerminal)
                                                   : std::string("setgroups failed");
    (void)!write(words[1], inside.data(), inside.size());
    _exit(0);
  }
  close(words[1]);
  std::string inside;
  char buffer[512];
  for (ssize_t got; (got = read(words[0], buffer, sizeof buffer)) > 0;) inside.append(buffer, got);
  close(words[0]);
  waitpid(child, nullptr, 0);
  EXPECT_NE(inside.find(give + "; you are in group lp already."), std::string::npos) << inside;
  EXPECT_EQ(inside.find("usermod"), std::string::npos) << inside;
  unlink(node.c_str());
  rmdir(dir.c_str());
}

// A node this process may open by its owner or group bits, and that still refuses
// it, is refused by something else: the message says so and blames no group;
// under the service it names the unit's device policy. A node that gives the
// process no access is left to the caller's remedy (an empty message).
TEST(DeviceRefusal, BlamesNoGroupTheProcessHas) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string node = dir + "/node";
  FILE* file = fopen(node.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  struct Case {
    mode_t mode;
    Remedy remedy;
    const char* says;  // nullptr: no message
  } cases[] = {
      {0600, Remedy::kTerminal, "as its owner: something else refuses it"},
      {0060, Remedy::kTerminal, "as a member of group"},
      {0060, Remedy::kService,
       "the service's device policy refuses it. Its unit needs DeviceAllow="},
      {0000, Remedy::kTerminal, nullptr},
      {0400, Remedy::kService, nullptr},  // read only: the access asked for is not given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
    std::string message = RefusedDespiteAccess(node, c.remedy);
    if (c.says == nullptr) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_NE(message.find(node + ": permission denied"), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find("usermod"), std::string::npos) << message;
  }
  EXPECT_EQ(RefusedDespiteAccess(dir + "/missing", Remedy::kService), "");
  unlink(node.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace advice
