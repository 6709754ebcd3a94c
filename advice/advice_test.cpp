// Where uinput stands, read from a fake /sys and /lib/modules, and the advice each
// case gives: a module to load, a node to make, or a kernel without uinput.

#include "advice/advice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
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
    UinputPresence presence;
  } cases[] = {
      {"nothing at all", "", "", UinputPresence::kAbsent},
      {"a misc device", "sys/class/misc/uinput/dev", "10:223\n", UinputPresence::kInKernel},
      {"a loaded module", "sys/module/uinput/refcnt", "0\n", UinputPresence::kInKernel},
      {"built in", "lib/modules/6.1.0-test/modules.builtin",
       "kernel/drivers/input/evdev.ko\nkernel/drivers/input/misc/uinput.ko\n",
       UinputPresence::kInKernel},
      {"a module, compressed", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/hid/uhid.ko.xz:\nkernel/drivers/input/misc/uinput.ko.xz:\n",
       UinputPresence::kModule},
      {"other modules only", "lib/modules/6.1.0-test/modules.dep",
       "kernel/drivers/hid/uhid.ko:\nkernel/drivers/input/misc/notuinput.ko:\n",
       UinputPresence::kAbsent},
      {"modules of another kernel", "lib/modules/6.1.0-other/modules.dep",
       "kernel/drivers/input/misc/uinput.ko:\n", UinputPresence::kAbsent},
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
    UinputPresence presence;
    Remedy remedy;
    const char* says;
    const char* never;
  } cases[] = {
      {UinputPresence::kModule, Remedy::kTerminal,
       "/dev/uinput does not exist: load the module with 'sudo modprobe uinput' (and list uinput "
       "in /etc/modules-load.d/uinput.conf to load it at every boot)",
       "built without"},
      {UinputPresence::kModule, Remedy::kService,
       "load the module with 'modprobe uinput' as root (the service cannot load it)", "sudo"},
      {UinputPresence::kAbsent, Remedy::kTerminal,
       "/dev/uinput does not exist: this kernel (6.1.0-test) is built without uinput and has no "
       "module of it, so 'modprobe uinput' cannot help",
       "sudo modprobe"},
      {UinputPresence::kInKernel, Remedy::kTerminal,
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
  EXPECT_EQ(UinputAdvice(EACCES, Remedy::kTerminal, UinputPresence::kAbsent, kRelease),
            UinputAdvice(EACCES, Remedy::kTerminal, UinputPresence::kModule, kRelease));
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
