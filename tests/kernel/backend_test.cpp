// The port library's ppdev backend on the real kernel, through portprobe in the
// guest: what a scan costs in system calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/kernel/guest.h"

namespace {

// A scan costs two ioctls per address, PPWDATA and PPRSTATUS, and no other call but
// a look at /dev/parport0 (is the port still there?) at most every 50 ms: the calls
// of a run with N scans, less those of a run with none, are 32 N and those looks
// when no line is active and all 16 addresses are visited.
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
  std::smatch took;
  const std::string& output = guest.term.output;
  ASSERT_TRUE(
      std::regex_search(output, took, std::regex(std::to_string(kScans) + R"( scans in (\d+) ms)")))
      << output;
  long looks = scans["newfstatat"] - none["newfstatat"];
  EXPECT_GE(looks, 1) << log;
  // Every 50 ms on the coarse clock, whose grain is a few milliseconds.
  EXPECT_LE(looks, std::stol(took[1]) / 45 + 2) << log;
  EXPECT_EQ(scans["total"] - none["total"], kScans * 2 * 16 + looks) << log;
  printf(
      "system calls per scan of 16 addresses: %.2f, of them ioctl: %ld; looks at the node: "
      "%ld in %s ms\n",
      static_cast<double>(scans["total"] - none["total"]) / kScans,
      (scans["ioctl"] - none["ioctl"]) / kScans, looks, took[1].str().c_str());
  StopGuest(&guest);
}

}  // namespace
