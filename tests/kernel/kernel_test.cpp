// End-to-end tests on a real kernel: Debian's kernel boots under QEMU with its
// parport, parport_pc and ppdev modules on the emulated printer port at 0x378 (888),
// whose status register reads 0xD8 with no line active. The guest's serial console
// is the terminal, read back through libvterm; its second serial line is a log file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/harness/terminal.h"

namespace {

constexpr int kBootMs = 120000;  // TCG on a busy machine: generous
constexpr int kStepMs = 30000;
constexpr const char* kExitMarker = "kavro-guest: exit ";

struct Guest {
  TermSession term;
  std::string logPath;  // the guest's /dev/ttyS1
  std::string tempDir;
};

// Boots the guest to run |command| (a shell command line) on its console.
::testing::AssertionResult BootGuest(Guest* guest, const std::string& command) {
  guest->tempDir = MakeTempDir();
  guest->logPath = guest->tempDir + "/ttyS1.log";
  TermOptions options;
  options.argv = {KAVRO_RUN_GUEST, KAVRO_GUEST_IMAGE, command, guest->logPath};
  std::string error;
  if (!StartTerm(&guest->term, options, &error)) {
    return ::testing::AssertionFailure() << "cannot start the guest: " << error;
  }
  return ::testing::AssertionSuccess();
}

void StopGuest(Guest* guest) {
  CloseTerm(&guest->term);
  if (!guest->tempDir.empty()) std::filesystem::remove_all(guest->tempDir);
}

// Pumps until the console's byte stream from |from| on holds |text|; returns the
// offset just past it, or npos when the time ran out. The stream, unlike the
// screen, keeps what a later clear would wipe.
size_t WaitForOutput(Guest* guest, const std::string& text, size_t from = 0,
                     int timeoutMs = kStepMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t at = guest->term.output.find(text, from);
    if (at != std::string::npos) return at + text.size();
    if (guest->term.exited || std::chrono::steady_clock::now() > deadline) {
      return std::string::npos;
    }
    Pump(&guest->term, 50);
  }
}

// Waits for the guest to power off and returns the status its command ended with;
// -1 when it did not end in time or printed no status.
int GuestExit(Guest* guest, int timeoutMs = kStepMs) {
  if (!WaitExit(&guest->term, timeoutMs)) return -1;
  size_t at = guest->term.output.rfind(kExitMarker);
  if (at == std::string::npos) return -1;
  return atoi(guest->term.output.c_str() + at + strlen(kExitMarker));
}

// The guest's second serial line as read so far, line ends as written.
std::string GuestLog(const Guest& guest) {
  std::ifstream in(guest.logPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Context(Guest* guest) {
  return "screen:\n" + ScreenText(&guest->term) + "\nconsole bytes:\n" + guest->term.output;
}

// syscall name -> calls, from a table of `strace -c -U calls,name`.
std::map<std::string, long> SyscallCounts(const std::string& table) {
  std::map<std::string, long> counts;
  static const std::regex kRow(R"(^\s*(\d+)\s+([a-z0-9_]+)\s*$)");
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_match(line, match, kRow)) counts[match[2]] = std::stol(match[1]);
  }
  return counts;
}

TEST(KernelBackend, BindsReadsAndWritesPortOneThroughPpdev) {
  Guest guest;
  ASSERT_TRUE(BootGuest(&guest, "cat /proc/sys/dev/parport/parport0/base-addr; "
                                "portprobe write 1 0xA5 && portprobe bind 1 && "
                                "portprobe write 1 0 && portprobe bind 1"));
  EXPECT_NE(WaitForOutput(&guest, "kavro-guest: ready", 0, kBootMs), std::string::npos)
      << Context(&guest);
  int status = GuestExit(&guest, kBootMs);
  const std::string& out = guest.term.output;
  EXPECT_EQ(status, 0) << Context(&guest);
  // The procfs entry holds the base and, after a tab, the upper base (0: none).
  EXPECT_NE(out.find("888\t0"), std::string::npos) << Context(&guest);
  // Written by one process, read back by the next: the register keeps its value.
  size_t written = out.find("portprobe: port 1 base 888 data 165 status 0xD8");
  EXPECT_NE(written, std::string::npos) << Context(&guest);
  EXPECT_NE(out.find("portprobe: port 1 base 888 data 0 status 0xD8", written),
            std::string::npos)
      << Context(&guest);
  StopGuest(&guest);
}

// What a user meets when the port cannot be had: the program ends at once with a
// message that names the device, the cause and the remedy.
struct Refusal {
  const char* name;
  const char* command;
  const char* message;
  int status;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class KernelRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(KernelRefusal, EndsAtOnceWithItsMessage) {
  const Refusal& refusal = GetParam();
  Guest guest;
  ASSERT_TRUE(BootGuest(&guest, refusal.command));
  int status = GuestExit(&guest, kBootMs);
  EXPECT_EQ(status, refusal.status) << Context(&guest);
  EXPECT_NE(guest.term.output.find(refusal.message), std::string::npos) << Context(&guest);
  StopGuest(&guest);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, KernelRefusal,
    ::testing::Values(
        Refusal{"NoSuchPort", "portprobe bind 2",
                "/dev/parport1: printer port 2 does not exist (no "
                "/proc/sys/dev/parport/parport1/base-addr). Ports present: parport0 (port 1).",
                1},
        Refusal{"PpdevNotLoaded", "rmmod ppdev && portprobe bind 1",
                "/dev/parport0: no such device (No such file or directory). "
                "Load the driver with 'modprobe ppdev'.",
                1},
        Refusal{"RootsNodeOnly", "su -s /bin/sh kavro -c 'portprobe bind 1'",
                "/dev/parport0: permission denied (owner root, group root, mode 0600): "
                "only root may open it.",
                1},
        Refusal{"GroupLpMayOpen",
                "chgrp lp /dev/parport0 && chmod 0660 /dev/parport0 && "
                "su -s /bin/sh kavro -c 'portprobe bind 1'",
                "/dev/parport0: permission denied (owner root, group lp, mode 0660). "
                "Add your user to group lp",
                1},
        Refusal{"LpHoldsThePort", "insmod /lib/modules/lp.ko && portprobe bind 1",
                "/dev/parport0: busy: another driver (such as lp: 'rmmod lp') or another "
                "program holds the port.",
                1}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// A scan costs two ioctls per address, PPWDATA and PPRSTATUS, and no other call: the
// syscalls of a run with N scans, less those of a run with none, are 32 N when no
// line is active and all 16 addresses are visited.
TEST(KernelBackend, ScanIsTwoIoctlsPerAddressAndNothingElse) {
  constexpr long kScans = 100;
  Guest guest;
  ASSERT_TRUE(BootGuest(&guest,
                        "strace -c -U calls,name -o /tmp/none portprobe scan 1 0 && "
                        "strace -c -U calls,name -o /tmp/scans portprobe scan 1 " +
                            std::to_string(kScans) +
                            " && cat /tmp/none >/dev/ttyS1 && echo === >/dev/ttyS1 && "
                            "cat /tmp/scans >/dev/ttyS1"));
  ASSERT_EQ(GuestExit(&guest, kBootMs), 0) << Context(&guest);
  std::string log = GuestLog(guest);
  size_t split = log.find("===");
  ASSERT_NE(split, std::string::npos) << log;
  std::map<std::string, long> none = SyscallCounts(log.substr(0, split));
  std::map<std::string, long> scans = SyscallCounts(log.substr(split));
  ASSERT_GT(none["total"], 0) << log;
  EXPECT_EQ(scans["ioctl"] - none["ioctl"], kScans * 2 * 16) << log;
  EXPECT_EQ(scans["total"] - none["total"], kScans * 2 * 16) << log;
  printf("syscalls per scan of 16 addresses: %g (ioctl %g)\n",
         static_cast<double>(scans["total"] - none["total"]) / kScans,
         static_cast<double>(scans["ioctl"] - none["ioctl"]) / kScans);
  StopGuest(&guest);
}

}  // namespace
