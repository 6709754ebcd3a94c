// Runs inside the test machine: binds a printer port through the port library and
// reports what the kernel answered, one line each, for the kernel tests to read back.
// The data register is read through ppdev's PPRDATA, which the library never uses.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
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
          "  bind:  bind the port, print base, data register and status, release\n"
          "  write: write VALUE to the data register, then print as bind does\n"
          "  scan:  run COUNT matrix scans and print the last result\n"
          "  hold:  keep the port bound until killed\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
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
    for (long i = 0; i < count && !faulted; ++i)
      faulted = !portio::ScanMatrix(&binding, &found, &fault);
    portio::ReleasePort(&binding);
    printf("portprobe: %ld scans, last found address %u line %u\n", count, found.address,
           found.line);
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
