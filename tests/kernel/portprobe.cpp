// Runs inside the test machine: binds a printer port through the port library and
// reports what the kernel answered, one line each, for the kernel tests to read back;
// or takes the port away from under a program and times how long it runs on.
// The data register is read through ppdev's PPRDATA, which the library never uses.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/ppdev.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "portio/backend.h"
#include "portio/portio.h"

namespace {

// The data register as the port reads it back; -1 when the read fails.
int ReadDataRegister(const portio::PortBinding& binding) {
  unsigned char value = 0;
  if (ioctl(portio::PpdevDescriptor(binding), PPRDATA, &value) != 0) return -1;
  return value;
}

void PrintRegisters(portio::PortBinding* binding) {
  int data = ReadDataRegister(*binding);
  uint8_t status = portio::ReadStatus(binding, false);
  printf("portprobe: port %u base %u data %d status 0x%02X\n", binding->portNumber,
         binding->dataPort, data, status);
}

int Usage() {
  fprintf(stderr,
          "usage: portprobe bind PORT | write PORT VALUE | scan PORT COUNT | hold PORT\n"
          "       portprobe unbind DEVICE PID now|busy|idle [PATH]\n"
          "  bind:   bind the port, print base, data register and status, release\n"
          "  write:  write VALUE to the data register, then print as bind does\n"
          "  scan:   run COUNT matrix scans and print how long they took and the last result\n"
          "  hold:   keep the port bound until killed\n"
          "  unbind: once PID is busy (sweeping the port), idle (waiting for a key) or\n"
          "          now, unbind the port's PnP DEVICE from parport_pc and say how long\n"
          "          PID runs on, and PATH stays there\n");
  return 2;
}

// The processor time |pid| has used, in the clock ticks of /proc; -1 once it is gone.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  // After the name: state, then fields 4 to 13, then utime and stime.
  const char* field = text.c_str() + at + 2;
  for (int skip = 0; skip < 11; ++skip) field = strchr(field, ' ') + 1;
  char* end;
  long user = strtol(field, &end, 10);
  return user + strtol(end, nullptr, 10);
}

// Waits until |pid| has spent at least half of each of two 0.2 s windows on the
// processor (|busy|), or none of one whole second (idle); false when it ended first.
bool AwaitState(pid_t pid, bool busy) {
  const auto window = std::chrono::milliseconds(busy ? 200 : 1000);
  const long ticks = sysconf(_SC_CLK_TCK) * (busy ? 200 : 1000) / 1000;
  int inRow = 0;
  for (long last = CpuTicks(pid); last >= 0;) {
    std::this_thread::sleep_for(window);
    long now = CpuTicks(pid);
    if (now < 0) return false;
    bool met = busy ? now - last >= ticks / 2 : now == last;
    inRow = met ? inRow + 1 : 0;
    if (inRow == (busy ? 2 : 1)) return true;
    last = now;
  }
  return false;
}

// The port taken away from under |pid| as an administrator takes it, its PnP device
// unbound from parport_pc; then how long |pid| runs on, up to 30 s, and how long
// |path| (when not empty) stays, to the millisecond.
int Unbind(const std::string& device, pid_t pid, const std::string& when, const std::string& path) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    printf("portprobe: no process %d: %s\n", pid, strerror(errno));
    return 1;
  }
  if (when != "now" && !AwaitState(pid, when == "busy")) {
    printf("portprobe: %d ended before it was %s\n", pid, when.c_str());
    return 1;
  }
  std::ofstream unbind("/sys/bus/pnp/drivers/parport_pc/unbind");
  unbind << device << std::flush;
  auto start = std::chrono::steady_clock::now();
  if (!unbind) {
    printf("portprobe: %s cannot be unbound from parport_pc\n", device.c_str());
    return 1;
  }
  printf("portprobe: unbound %s\n", device.c_str());
  fflush(stdout);
  auto since = [start] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
  };
  bool watching = !path.empty();
  pollfd ended{pidfd, POLLIN, 0};
  while (since() < 30000) {
    if (watching && access(path.c_str(), F_OK) != 0) {
      printf("portprobe: %s gone %lld ms after the unbind\n", path.c_str(), since());
      watching = false;
    }
    if (poll(&ended, 1, watching ? 1 : 100) == 1) {
      printf("portprobe: %d ended %lld ms after the unbind\n", pid, since());
      return 0;
    }
  }
  printf("portprobe: %d still runs 30 s after the unbind\n", pid);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  if (command == "unbind") {
    if (argc != 5 && argc != 6) return Usage();
    return Unbind(argv[2], static_cast<pid_t>(atoi(argv[3])), argv[4], argc == 6 ? argv[5] : "");
  }
  int port = atoi(argv[2]);
  if (port < 1 || port > 3) return Usage();

  portio::PortBinding binding;
  std::string error;
  if (!portio::BindPort(static_cast<uint8_t>(port), "", &binding, &error)) {
    printf("portprobe: %s\n", error.c_str());
    return 1;
  }

  if (command == "hold") {
    printf("portprobe: holding port %d\n", port);
    fflush(stdout);
    for (;;) pause();
  }
  if (command == "write" && argc == 4) {
    portio::WriteData(&binding, static_cast<uint8_t>(strtoul(argv[3], nullptr, 0)));
  } else if (command == "scan" && argc == 4) {
    long count = strtol(argv[3], nullptr, 10);
    portio::SwitchId found{};
    std::string fault;
    bool faulted = false;
    // Nothing but the scans between binding and release: the syscall count of the
    // whole run, less that of a run without scans, is the cost of the scans alone.
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count && !faulted; ++i)
      faulted = !portio::ScanMatrix(&binding, &found, &fault);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    portio::ReleasePort(&binding);
    printf("portprobe: %ld scans in %lld ms, last found address %u line %u\n", count,
           static_cast<long long>(ms), found.address, found.line);
    if (faulted) printf("portprobe: %s\n", fault.c_str());
    return faulted ? 1 : 0;
  } else if (command != "bind") {
    portio::ReleasePort(&binding);
    return Usage();
  }
  PrintRegisters(&binding);
  std::string fault;
  bool faulted = !portio::CheckPort(&binding, true, &fault);
  if (faulted) printf("portprobe: %s\n", fault.c_str());
  portio::ReleasePort(&binding);
  return faulted ? 1 : 0;
}
