// An LD_PRELOAD library that plays /dev/parport0..2 (their nodes, as stat sees them,
// too) and their procfs base-addr entries from the state file KAVRO_PPDEV_SHIM names, so that the
// port library's real ppdev code runs, unchanged, on a machine without a printer port; and the PC
// speaker's input device into the file KAVRO_PCSPKR_SHIM names. Every other file,
// and everything when the variables are unset, passes through.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/shim/shim_state.h"

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using IoctlFunction = int (*)(int, unsigned long, ...);
using StatFunction = int (*)(const char*, struct stat*);
using FstatFunction = int (*)(int, struct stat*);

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

constexpr int kMaxPlayedFd = 4096;

// A played device descriptor: which port, and what the program has done with it.
struct PlayedDevice {
  uint8_t port = 0;  // 0: not a played descriptor
  bool exclusive = false;
  bool registered = false;  // claimed once: the port counts it until the close
  bool claimed = false;
  uint32_t generation = 0;  // the node it was opened through (see nodeGeneration)
};

std::mutex gLock;
PlayedDevice gDevices[kMaxPlayedFd];

// What each descriptor plays, read without the lock: a descriptor that plays
// nothing (the terminal's, above all) passes straight through, so a signal handler
// that writes while the program is inside the shim cannot wait on the lock.
enum Played : uint8_t { kNotPlayed, kPlayedPort, kPlayedSpeaker };
uint8_t gPlayed[kMaxPlayedFd];

Played PlayedAs(int fd) {
  if (fd < 0 || fd >= kMaxPlayedFd) return kNotPlayed;
  return static_cast<Played>(std::atomic_ref<uint8_t>(gPlayed[fd]).load());
}

void MarkPlayed(int fd, Played played) { std::atomic_ref<uint8_t>(gPlayed[fd]).store(played); }
// The mapped state, and which file it came from, so a test that points the
// variable at a new file (or recreates one) is followed.
ShimState* gState = nullptr;
std::string gStatePath;
dev_t gStateDevice = 0;
ino_t gStateInode = 0;

// The state to play from, or null when the variable is unset or names no state
// file. Called with gLock held.
ShimState* CurrentState() {
  const char* path = getenv(kShimStateVariable);
  if (path == nullptr || path[0] == '\0') return nullptr;
  struct stat st;
  if (stat(path, &st) != 0) return nullptr;
  if (gState != nullptr && gStatePath == path && gStateDevice == st.st_dev &&
      gStateInode == st.st_ino) {
    return gState;
  }
  UnmapShimState(gState);
  gState = nullptr;
  // The real open: this one would come back here.
  int fd = Real<OpenFunction>("open")(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  gState = MapShimState(fd);
  Real<CloseFunction>("close")(fd);
  gStatePath = path;
  gStateDevice = st.st_dev;
  gStateInode = st.st_ino;
  return gState;
}

// Port 1 to 3 when |path| is that port's device or base-addr entry, else 0.
int PlayedPort(const char* path, bool* isDevice) {
  if (path == nullptr) return 0;
  for (int port = 1; port <= kShimPorts; ++port) {
    char device[32];
    char baseAddress[64];
    snprintf(device, sizeof device, "/dev/parport%d", port - 1);
    snprintf(baseAddress, sizeof baseAddress, "/proc/sys/dev/parport/parport%d/base-addr",
             port - 1);
    if (strcmp(path, device) == 0) {
      *isDevice = true;
      return port;
    }
    if (strcmp(path, baseAddress) == 0) {
      *isDevice = false;
      return port;
    }
  }
  return 0;
}

// Opens a played path: true with *result set (a descriptor, or -1 and errno) when
// |path| is played; false to let the real open have it.
bool PlayOpen(const char* path, int flags, int* result) {
  bool isDevice = false;
  int port = PlayedPort(path, &isDevice);
  if (port == 0) return false;
  std::lock_guard<std::mutex> hold(gLock);
  ShimState* state = CurrentState();
  if (state == nullptr) return false;
  ShimPortState* played = &state->ports[port - 1];
  uint16_t base = portio::SimLoad(played->sim.base);
  if (!isDevice) {
    if (base == 0) {
      errno = ENOENT;
      *result = -1;
      return true;
    }
    // What the kernel shows: the base and the extended-register base.
    char text[48];
    int length = snprintf(text, sizeof text, "%u\t%u\n", base, base + 0x400u);
    int fd = memfd_create("base-addr", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd >= 0 &&
        (Real<WriteFunction>("write")(fd, text, length) != length || lseek(fd, 0, SEEK_SET) != 0)) {
      Real<CloseFunction>("close")(fd);
      fd = -1;
    }
    *result = fd;
    return true;
  }
  int openErrno = portio::SimLoad(played->openErrno);
  int error = base == 0 || portio::SimLoad(played->nodeGone) ? ENOENT : openErrno;
  int fd = -1;
  if (error == 0) {
    fd = Real<OpenFunction>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0 || fd >= kMaxPlayedFd) {
      if (fd >= 0) Real<CloseFunction>("close")(fd);
      fd = -1;
      error = EMFILE;
    } else {
      gDevices[fd] = PlayedDevice{.port = static_cast<uint8_t>(port),
                                  .generation = portio::SimLoad(played->nodeGeneration)};
      MarkPlayed(fd, kPlayedPort);
      std::atomic_ref<int32_t>(played->openDescriptors).fetch_add(1);
    }
  }
  RecordShimCall(state, port, kShimOpen, 0, error);
  errno = error;
  *result = fd;
  return true;
}

// The played device behind |fd|, or null. Called with gLock held.
PlayedDevice* DeviceFor(int fd) {
  if (fd < 0 || fd >= kMaxPlayedFd || gDevices[fd].port == 0) return nullptr;
  return &gDevices[fd];
}

// True while another live process holds |played|; a holder that has gone is
// forgotten, as the kernel drops its device when the process ends.
bool HeldElsewhere(ShimPortState* played) {
  pid_t holder = portio::SimLoad(played->holderPid);
  if (holder == 0 || holder == getpid()) return false;
  if (kill(holder, 0) != 0 && errno == ESRCH) {
    portio::SimStore(played->holderPid, 0);
    return false;
  }
  return true;
}

// PPCLAIM past the checks of the call itself: registers the descriptor at its
// first claim, then takes the port, waiting while another process has it claimed
// (ppdev blocks there). Returns the errno, or 0.
int ClaimPort(ShimPortState* played, PlayedDevice* device) {
  if (!device->registered) {
    if (HeldElsewhere(played) && (portio::SimLoad(played->holderExclusive) || device->exclusive)) {
      return ENXIO;  // what the kernel says when the device cannot be registered
    }
    device->registered = true;
  }
  while (HeldElsewhere(played) && portio::SimLoad(played->holderClaimed)) {
    usleep(10000);
  }
  portio::SimStore(played->holderPid, static_cast<int32_t>(getpid()));
  portio::SimStore(played->holderExclusive, static_cast<uint8_t>(device->exclusive));
  portio::SimStore(played->holderClaimed, uint8_t{1});
  return 0;
}

void CountMisuse(ShimState* state, int port) {
  std::atomic_ref<uint32_t>(state->ports[port - 1].misuse).fetch_add(1);
}

// |status| as the port's wrong reads make it (ShimPortState::wrongReads and
// noisePerMille): a read wrong by itself, that the next sweep does not repeat.
// Called with gLock held.
uint8_t Disturbed(ShimPortState* played, uint8_t status) {
  uint32_t wrong = portio::SimLoad(played->wrongReads);
  if (wrong != 0) {
    portio::SimStore(played->wrongReads, wrong - 1);
    return portio::SimLoad(played->wrongStatus);
  }
  uint32_t perMille = portio::SimLoad(played->noisePerMille);
  if (perMille == 0) return status;
  uint32_t right = portio::SimLoad(played->rightReads);
  if (right != 0) {
    portio::SimStore(played->rightReads, right - 1);
    return status;
  }
  uint32_t seed = portio::SimLoad(played->noiseSeed) * 1103515245u + 12345u;
  portio::SimStore(played->noiseSeed, seed);
  if ((seed >> 16) % 1000 >= perMille) return status;
  portio::SimStore(played->rightReads, uint32_t{16});
  // Bit 7 clear: busy active.
  return static_cast<uint8_t>(status & 0x7F);
}

// Plays one ioctl on a device descriptor; returns the errno it fails with, or 0.
int PlayIoctl(ShimState* state, PlayedDevice* device, unsigned long request, void* argument) {
  int port = device->port;
  ShimPortState* played = &state->ports[port - 1];
  uint32_t number = std::atomic_ref<uint32_t>(played->ioctls).fetch_add(1) + 1;
  uint32_t faultAfter = portio::SimLoad(played->faultAfter);
  int fault = faultAfter != 0 && number > faultAfter ? portio::SimLoad(played->faultErrno) : 0;
  uint8_t* byte = static_cast<uint8_t*>(argument);
  // The kernel keeps a descriptor of a port it took away working on dead
  // operations: nothing reaches the port, and the status reads 0.
  const bool taken = device->generation != portio::SimLoad(played->nodeGeneration);

  ShimCall call = kShimUnexpected;
  int error = fault;
  uint8_t value = 0;
  switch (request) {
    case PPEXCL:
      call = kShimExclusive;
      if (error == 0 && device->claimed) error = EINVAL;  // ppdev: too late once claimed
      if (error == 0) error = portio::SimLoad(played->exclusiveErrno);
      if (error == 0) device->exclusive = true;
      break;
    case PPCLAIM:
      call = kShimClaim;
      if (error == 0 && device->claimed) error = EINVAL;
      if (error == 0) error = portio::SimLoad(played->claimErrno);
      if (error == 0) error = ClaimPort(played, device);
      if (error == 0) device->claimed = true;
      break;
    case PPRELEASE:
      call = kShimRelease;
      if (error == 0 && !device->claimed) error = EINVAL;
      if (error == 0) {
        device->claimed = false;
        portio::SimStore(played->holderClaimed, uint8_t{0});
      }
      break;
    case PPWDATA:
      call = kShimWriteData;
      value = *byte;
      if (error == 0 && !device->claimed) error = EINVAL;
      if (error == 0 && !taken) {
        portio::SimStore(played->sim.data, value);
        std::atomic_ref<uint32_t>(played->sim.writeCount).fetch_add(1);
      }
      break;
    case PPRSTATUS:
      call = kShimReadStatus;
      if (error == 0 && !device->claimed) error = EINVAL;
      if (error == 0 && taken) *byte = 0;
      if (error == 0 && !taken) {
        value = Disturbed(played, portio::SimStatusFor(played->sim));
        *byte = value;
        std::atomic_ref<uint32_t>(played->sim.readCount).fetch_add(1);
      }
      break;
    default:
      if (error == 0) error = ENOTTY;
      break;
  }
  if (call == kShimUnexpected || (error == EINVAL && fault == 0)) CountMisuse(state, port);
  RecordShimCall(state, port, call, value, error);
  return error;
}

// Runs a read or write on a played device: ppdev has none, so it is refused and
// counted. False when |fd| is not played.
bool PlayTransfer(int fd) {
  if (PlayedAs(fd) != kPlayedPort) return false;
  std::lock_guard<std::mutex> hold(gLock);
  PlayedDevice* device = DeviceFor(fd);
  if (device == nullptr) return false;
  ShimState* state = CurrentState();
  if (state != nullptr) {
    CountMisuse(state, device->port);
    RecordShimCall(state, device->port, kShimUnexpected, 0, EINVAL);
  }
  return true;
}

// Opens the events file in place of the PC speaker's device: true with *result set
// when |path| is the device and the variable is set.
bool PlaySpeakerOpen(const char* path, int flags, int* result) {
  const char* events = getenv(kSpeakerEventsVariable);
  if (path == nullptr || events == nullptr || events[0] == '\0' ||
      strcmp(path, kPcSpeakerDevice) != 0) {
    return false;
  }
  int fd =
      Real<OpenFunction>("open")(events, O_WRONLY | O_APPEND | O_CREAT | (flags & O_CLOEXEC), 0644);
  if (fd >= kMaxPlayedFd) {
    Real<CloseFunction>("close")(fd);
    fd = -1;
    errno = EMFILE;
  }
  if (fd >= 0) MarkPlayed(fd, kPlayedSpeaker);
  *result = fd;
  return true;
}

// The played speaker answers the one question asked of it: it sounds tones.
bool PlaySpeakerIoctl(int fd, unsigned long request, void* argument, int* result) {
  if (PlayedAs(fd) != kPlayedSpeaker) return false;
  if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGBIT(EV_SND, 0)) &&
      _IOC_DIR(request) == _IOC_READ) {
    size_t length = _IOC_SIZE(request);
    memset(argument, 0, length);
    if (SND_TONE / 8 < length) static_cast<uint8_t*>(argument)[SND_TONE / 8] = 1 << (SND_TONE % 8);
    *result = static_cast<int>(length);
  } else {
    errno = ENOTTY;
    *result = -1;
  }
  return true;
}

// What a stat of port |port|'s node made as node |generation| gives: a character
// device of ppdev's major, one inode per node made.
void FillNodeStat(int port, uint32_t generation, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFCHR | 0600;
  st->st_nlink = 1;
  st->st_dev = makedev(0, 5);
  st->st_rdev = makedev(99, port - 1);
  st->st_ino = 1000u * static_cast<unsigned>(port) + generation;
  st->st_blksize = 4096;
}

// Stats a played device node: true with *result set when |path| is one.
bool PlayStat(const char* path, struct stat* st, int* result) {
  bool isDevice = false;
  int port = PlayedPort(path, &isDevice);
  if (port == 0 || !isDevice) return false;
  std::lock_guard<std::mutex> hold(gLock);
  ShimState* state = CurrentState();
  if (state == nullptr) return false;
  ShimPortState* played = &state->ports[port - 1];
  // A node played as refusing its open is left to the real stat, so that what the
  // refusal's advice reads of it stays the machine's own.
  if (portio::SimLoad(played->openErrno) != 0) return false;
  if (portio::SimLoad(played->sim.base) == 0 || portio::SimLoad(played->nodeGone)) {
    errno = ENOENT;
    *result = -1;
    return true;
  }
  FillNodeStat(port, portio::SimLoad(played->nodeGeneration), st);
  *result = 0;
  return true;
}

// Stats a played device descriptor: the node it was opened through.
bool PlayFstat(int fd, struct stat* st) {
  if (PlayedAs(fd) != kPlayedPort) return false;
  std::lock_guard<std::mutex> hold(gLock);
  PlayedDevice* device = DeviceFor(fd);
  if (device == nullptr) return false;
  FillNodeStat(device->port, device->generation, st);
  return true;
}

int OpenWithShim(const char* path, int flags, mode_t mode) {
  int fd;
  if (PlaySpeakerOpen(path, flags, &fd)) return fd;
  if (PlayOpen(path, flags, &fd)) return fd;
  return Real<OpenFunction>("open")(path, flags, mode);
}

int OpenAtWithShim(int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  // Played paths are absolute, so the directory descriptor does not matter.
  if (path != nullptr && path[0] == '/' &&
      (PlaySpeakerOpen(path, flags, &fd) || PlayOpen(path, flags, &fd))) {
    return fd;
  }
  return Real<OpenAtFunction>("openat")(dirfd, path, flags, mode);
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// The calls the shim takes over; everything else in it stays hidden.
#define KAVRO_INTERPOSE extern "C" __attribute__((visibility("default")))

// Tests look this up to make sure the shim is in place before they trust it.
KAVRO_INTERPOSE int KavroPpdevShimLoaded() { return 1; }

KAVRO_INTERPOSE int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenWithShim(path, flags, mode);
}

KAVRO_INTERPOSE int __open_2(const char* path, int flags) { return OpenWithShim(path, flags, 0); }

KAVRO_INTERPOSE int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtWithShim(dirfd, path, flags, mode);
}

KAVRO_INTERPOSE int __openat_2(int dirfd, const char* path, int flags) {
  return OpenAtWithShim(dirfd, path, flags, 0);
}

// On a 64-bit system the 64-bit names are the same calls.
static_assert(sizeof(off_t) == 8, "the shim is built for 64-bit systems only");
KAVRO_INTERPOSE int open64(const char* path, int flags, ...) __attribute__((alias("open")));
KAVRO_INTERPOSE int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
KAVRO_INTERPOSE int openat64(int dirfd, const char* path, int flags, ...)
    __attribute__((alias("openat")));

KAVRO_INTERPOSE int close(int fd) {
  if (PlayedAs(fd) == kPlayedSpeaker) MarkPlayed(fd, kNotPlayed);
  if (PlayedAs(fd) == kPlayedPort) {
    std::lock_guard<std::mutex> hold(gLock);
    MarkPlayed(fd, kNotPlayed);
    PlayedDevice* device = DeviceFor(fd);
    if (device != nullptr) {
      ShimState* state = CurrentState();
      if (state != nullptr) {
        ShimPortState* played = &state->ports[device->port - 1];
        RecordShimCall(state, device->port, kShimClose, 0, 0);
        std::atomic_ref<int32_t>(played->openDescriptors).fetch_sub(1);
        if (device->registered && portio::SimLoad(played->holderPid) == getpid()) {
          portio::SimStore(played->holderClaimed, uint8_t{0});
          portio::SimStore(played->holderPid, 0);
        }
      }
      *device = PlayedDevice{};
    }
  }
  return Real<CloseFunction>("close")(fd);
}

KAVRO_INTERPOSE int stat(const char* path, struct stat* st) {
  int result;
  if (PlayStat(path, st, &result)) return result;
  return Real<StatFunction>("stat")(path, st);
}

KAVRO_INTERPOSE int fstat(int fd, struct stat* st) {
  if (PlayFstat(fd, st)) return 0;
  return Real<FstatFunction>("fstat")(fd, st);
}

KAVRO_INTERPOSE ssize_t read(int fd, void* buffer, size_t count) {
  if (PlayTransfer(fd)) {
    errno = EINVAL;
    return -1;
  }
  return Real<IoFunction>("read")(fd, buffer, count);
}

KAVRO_INTERPOSE ssize_t write(int fd, const void* buffer, size_t count) {
  if (PlayTransfer(fd)) {
    errno = EINVAL;
    return -1;
  }
  return Real<WriteFunction>("write")(fd, buffer, count);
}

KAVRO_INTERPOSE int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  int result;
  if (PlaySpeakerIoctl(fd, request, argument, &result)) return result;
  if (PlayedAs(fd) == kPlayedPort) {
    std::lock_guard<std::mutex> hold(gLock);
    PlayedDevice* device = DeviceFor(fd);
    if (device != nullptr) {
      ShimState* state = CurrentState();
      if (state == nullptr) {
        errno = ENODEV;  // the test took the state away: the device has gone
        return -1;
      }
      int error = PlayIoctl(state, device, request, argument);
      if (error == 0) return 0;
      errno = error;
      return -1;
    }
  }
  return Real<IoctlFunction>("ioctl")(fd, request, argument);
}
