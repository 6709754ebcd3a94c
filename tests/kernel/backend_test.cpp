// The port library's ppdev backend on the real kernel, through portprobe in the
// guest: what binding meets, and what a scan costs in system calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/kernel/guest.h"

namespace {

// syscall name -> calls, from the table of `strace -c -U calls,name`.
std::map<std::string, long> SyscallCounts(const std::string& table) {
  std::map<std::string, long> counts;
  static const std::regex kRow(R"(^\s*(\d+)\s+([a-z0-9_]+)\s*$)");
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, kRow)) counts[match[2]] = std::stol(match[1]);
  }
  return counts;
}

// A scan costs two ioctls per address, PPWDATA and PPRSTATUS, and no other call: the
// calls of a run with N scans, less those of a run with none, are 32 N when no line
// is active and all 16 addresses are visited.
TEST(KernelBackend, ScanIsTwoIoctlsPerAddressAndNothingElse) {
  constexpr long kScans = 100;
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest,
                        "strace -c -U calls,name -o /tmp/none portprobe scan 1 0 && "
                        "strace -c -U calls,name -o /tmp/scans portprobe scan 1 " +
                            std::to_string(kScans) +
                            " && cat /tmp/none >/dev/ttyS1 && echo === >/dev/ttyS1 && "
                            "cat /tmp/scans >/dev/ttyS1",
                        &error))
      << error;
  ASSERT_EQ(GuestExit(&guest), 0) << GuestContext(&guest);
  std::string log = GuestLog(guest);
  size_t split = log.find("===");
  ASSERT_NE(split, std::string::npos) << log;
  std::map<std::string, long> none = SyscallCounts(log.substr(0, split));
  std::map<std::string, long> scans = SyscallCounts(log.substr(split));
  ASSERT_GT(none["total"], 0) << log;
  EXPECT_EQ(scans["ioctl"] - none["ioctl"], kScans * 2 * 16) << log;
  EXPECT_EQ(scans["total"] - none["total"], kScans * 2 * 16) << log;
  printf("system calls per scan of 16 addresses: %ld, of them ioctl: %ld\n",
         (scans["total"] - none["total"]) / kScans, (scans["ioctl"] - none["ioctl"]) / kScans);
  StopGuest(&guest);
}

// What a user meets when the port cannot be had: binding ends at once with a message
// that names the device, the cause and the remedy.
struct Refusal {
  const char* name;
  const char* command;
  const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class KernelRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(KernelRefusal, EndsAtOnceWithItsMessage) {
  const Refusal& refusal = GetParam();
  Guest guest;
  std::string error;
  ASSERT_TRUE(BootGuest(&guest, refusal.command, &error)) << error;
  EXPECT_EQ(GuestExit(&guest), 1) << GuestContext(&guest);
  EXPECT_NE(guest.term.output.find(refusal.message), std::string::npos)
      << GuestContext(&guest);
  StopGuest(&guest);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, KernelRefusal,
    ::testing::Values(
        Refusal{"NoSuchPort", "portprobe bind 2",
                "/dev/parport1: printer port 2 does not exist (no "
                "/proc/sys/dev/parport/parport1/base-addr). Ports present: parport0 (port 1)."},
        Refusal{"PpdevNotLoaded", "rmmod ppdev && portprobe bind 1",
                "/dev/parport0: no such device (No such file or directory). "
                "Load the driver with 'modprobe ppdev'."},
        Refusal{"RootsNodeOnly", "su -s /bin/sh kavro -c 'portprobe bind 1'",
                "/dev/parport0: permission denied (owner root, group root, mode 0600): "
                "only root may open it."},
        Refusal{"GroupLpMayOpen",
                "chgrp lp /dev/parport0 && chmod 0660 /dev/parport0 && "
                "su -s /bin/sh kavro -c 'portprobe bind 1'",
                "/dev/parport0: permission denied (owner root, group lp, mode 0660). "
                "Add your user to group lp"},
        Refusal{"LpHoldsThePort", "insmod /lib/modules/lp.ko && portprobe bind 1",
                "/dev/parport0: busy: another driver (such as lp: 'rmmod lp') or another "
                "program holds the port."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
