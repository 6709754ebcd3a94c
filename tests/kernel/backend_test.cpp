// The port library's ppdev backend on the real kernel, through portprobe in the
// guest: what a scan costs in system calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/kernel/guest.h"

namespace {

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

}  // namespace
