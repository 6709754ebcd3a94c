// Which printer ports this machine has, for the words that tell a person to try
// another one: the ppdev nodes there are, or the simulated interface's ports.

#include <fcntl.h>
#include <unistd.h>

#include "portio/portio.h"
#include "portio/simport.h"

namespace portio {

uint8_t PresentPorts(std::string_view simFile) {
  uint8_t ports = 0;
  if (simFile.empty()) {
    for (int n = 1; n <= kPrinterPorts; ++n) {
      std::string device = "/dev/parport" + std::to_string(n - 1);
      if (access(device.c_str(), F_OK) == 0) ports |= static_cast<uint8_t>(1 << (n - 1));
    }
    return ports;
  }
  // A plain read: the bound port keeps its own mapping, and a file it cannot read
  // names no port.
  int fd = open(std::string(simFile).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  SimFileLayout layout;
  ssize_t n = pread(fd, &layout, sizeof layout, 0);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof layout)) return 0;
  for (int port = 1; port <= kPrinterPorts; ++port) {
    if (SimLoad(layout.ports[port - 1].base) != 0) ports |= static_cast<uint8_t>(1 << (port - 1));
  }
  return ports;
}

std::string PortListWords(uint8_t present) {
  std::string list;
  for (int n = 1; n <= kPrinterPorts; ++n) {
    if ((present >> (n - 1) & 1) != 0) list += (list.empty() ? "" : ", ") + std::to_string(n);
  }
  return list;
}

}  // namespace portio
