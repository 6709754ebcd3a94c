// The ppdev shim's state file: creation by the tests, mapping by both sides, and the
// call log.

#include "tests/shim/shim_state.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No terminating NUL, so sizeof is the eight bytes that are both copied into and compared with
// ShimState::magic.
constexpr char kShimMagic[8] = {'K', 'A', 'V', 'R', 'O', 'S', 'H', 'M'};

}  // namespace

bool CreateShimState(const std::string& path, ShimState** state, std::string* error) {
  ShimState fresh;
  // Zero already means no error, no fault, no holder and an empty log, so only the magic and the
  // ports' base and idle status need setting.
  memset(&fresh, 0, sizeof fresh);
  memcpy(fresh.magic, kShimMagic, sizeof kShimMagic);
  for (int i = 0; i < kShimPorts; ++i) {
    fresh.ports[i].sim.base = portio::kSimDefaultBases[i];
    fresh.ports[i].sim.idleStatus = portio::kSimDefaultIdleStatus;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "shim state " + path + ": " + strerror(errno);
    return false;
  }
  bool written = write(fd, &fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh);
  *state = written ? MapShimState(fd) : nullptr;
  // The shared mapping outlives the descriptor.
  close(fd);
  if (*state == nullptr) {
    *error = "shim state " + path + ": cannot be written or mapped";
    return false;
  }
  return true;
}

ShimState* MapShimState(int fd) {
  struct stat st;
  // Checked before mapping, since touching pages past the end of a shorter file would raise
  // SIGBUS.
  if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(ShimState))) return nullptr;
  void* mapping = mmap(nullptr, sizeof(ShimState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto* state = static_cast<ShimState*>(mapping);
  if (memcmp(state->magic, kShimMagic, sizeof kShimMagic) != 0) {
    munmap(mapping, sizeof(ShimState));
    return nullptr;
  }
  return state;
}

void UnmapShimState(ShimState* state) {
  if (state != nullptr) munmap(state, sizeof(ShimState));
}

void RecordShimCall(ShimState* state, int port, ShimCall call, uint8_t value, int error) {
  // fetch_add returns the count before this call, so concurrent callers in either process get
  // different slots; the 513th call gets index 512 and is counted but not stored.
  uint32_t index = std::atomic_ref<uint32_t>(state->logCount).fetch_add(1);
  if (index < kShimLogEntries) {
    state->log[index] =
        ShimLogEntry{static_cast<uint8_t>(port), call, value, static_cast<uint8_t>(error)};
  }
  // Ports count from 1: port 3 is ports[2]. This total grows even when the log is full.
  std::atomic_ref<uint32_t>(state->ports[port - 1].calls[call]).fetch_add(1);
}

void TakeShimPortAway(ShimPortState* port, bool anotherNode) {
  // With another node the path stays openable (nodeGone 0), and only the raised generation marks
  // older descriptors as stale.
  portio::SimStore(port->nodeGone, static_cast<uint8_t>(!anotherNode));
  std::atomic_ref<uint32_t>(port->nodeGeneration).fetch_add(1);
}
