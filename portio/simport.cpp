// The simulated interface file: creation, validation, mapping and the switch model.

#include "portio/simport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Describe(const char* path, const char* what) {
  return std::string("simulated interface ") + path + ": " + what;
}

void FillDefaults(SimFileLayout* layout) {
  memset(layout, 0, sizeof *layout);
  memcpy(layout->magic, "KAVROSIM", 8);
  layout->version = kSimVersion;
  for (int i = 0; i < 3; ++i) {
    layout->ports[i].base = kSimDefaultBases[i];
    layout->ports[i].idleStatus = kSimDefaultIdleStatus;
  }
}

// Writes a new default file under a temporary name and links it into place, so a
// reader never sees a half-written file and two starters cannot both create it.
// The temporary name is removed on every way out.
bool CreateDefaultFile(const char* path, std::string* error) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = Describe(path, "cannot be created: ") + strerror(errno);
    return false;
  }
  SimFileLayout layout;
  FillDefaults(&layout);
  bool written = write(fd, &layout, sizeof layout) == static_cast<ssize_t>(sizeof layout) &&
                 fchmod(fd, 0644) == 0;
  if (close(fd) != 0) written = false;
  if (!written) {
    *error = Describe(path, "cannot be written: ") + strerror(errno);
  } else if (link(temp.c_str(), path) != 0 && errno != EEXIST) {
    // EEXIST: someone else created the file meanwhile, and theirs stands.
    *error = Describe(path, "cannot be created: ") + strerror(errno);
    written = false;
  }
  unlink(temp.c_str());
  return written;
}

}  // namespace

bool OpenSimFile(const char* path, SimFile* file, std::string* error) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (!CreateDefaultFile(path, error)) return false;
    fd = open(path, O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = Describe(path, "cannot be opened: ") + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != sizeof(SimFileLayout)) {
    close(fd);
    *error = Describe(path, "is not a simulated interface file (it must be exactly 64 bytes)");
    return false;
  }
  void* mapping = mmap(nullptr, sizeof(SimFileLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapping == MAP_FAILED) {
    *error = Describe(path, "cannot be mapped: ") + strerror(errno);
    return false;
  }
  auto* layout = static_cast<SimFileLayout*>(mapping);
  if (memcmp(layout->magic, "KAVROSIM", 8) != 0 || SimLoad(layout->version) != kSimVersion) {
    munmap(mapping, sizeof(SimFileLayout));
    *error = Describe(path, "has another magic or version; it is left as it is");
    return false;
  }
  file->layout = layout;
  return true;
}

void CloseSimFile(SimFile* file) {
  if (file->layout != nullptr) munmap(file->layout, sizeof(SimFileLayout));
  file->layout = nullptr;
}

void SimSetSwitch(SimPortRecord* port, SwitchAddress address, SenseLine line, bool closed) {
  uint32_t bit = SwitchBit(address, line);
  std::atomic_ref<uint32_t> switches(port->closedSwitches);
  if (closed) {
    switches.fetch_or(bit, std::memory_order_acq_rel);
  } else {
    switches.fetch_and(~bit, std::memory_order_acq_rel);
  }
}

uint8_t SimStatusFor(const SimPortRecord& port) {
  uint8_t status = SimLoad(port.idleStatus);
  uint8_t data = SimLoad(port.data);
  if ((data & kAddressSelectBit) == 0) return status;
  SwitchAddress address = data & kAddressMask;
  uint32_t closed = SimLoad(port.closedSwitches);
  if (closed & SwitchBit(address, kPaperEndLine)) status |= kPaperEndBit;
  if (closed & SwitchBit(address, kBusyLine)) status &= static_cast<uint8_t>(~kBusyBit);
  return status;
}
