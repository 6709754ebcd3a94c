// The simulated interface file: creation, validation, mapping and the switch model.

#include "portio/simport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/quote.h"
#include "util/files.h"

namespace portio {

namespace {

// The mapping: the file's 64 bytes and the mark just past them, in the same page.
// Past the file's end, the page reads zeros and takes stores that reach no file.
constexpr size_t kMappedBytes = sizeof(SimFileLayout) + 1;
constexpr uint8_t kWholeMark = 0xA5;

uint8_t& WholeMark(SimFileLayout* layout) {
  return reinterpret_cast<uint8_t*>(layout)[sizeof(SimFileLayout)];
}

// Whether |layout| holds the interface's magic and version.
bool HoldsInterface(const SimFileLayout& layout) {
  char magic[sizeof layout.magic] = {};
  for (size_t i = 0; i < sizeof magic; ++i) magic[i] = SimLoad(layout.magic[i]);
  return memcmp(magic, "KAVROSIM", sizeof magic) == 0 && SimLoad(layout.version) == kSimVersion;
}

std::string Describe(const char* path, const char* what) {
  return "simulated interface " + util::ShownText(path) + ": " + what;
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

// True when the entry at |path| (the link itself, if it is one, else the file open
// as |fd|) belongs to neither this user nor the directory's owner, in a sticky
// directory that anyone may write.
bool PlantedByAnother(const char* path, int fd) {
  std::string directory(path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  struct stat holder;
  if (stat(directory.c_str(), &holder) != 0) return false;
  if ((holder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  struct stat entry;
  if (lstat(path, &entry) != 0 || (!S_ISLNK(entry.st_mode) && fstat(fd, &entry) != 0)) {
    return true;
  }
  return !util::OwnedHere(entry, holder);
}

// The open files' mappings, for the SIGBUS handler: where each starts (0: a free
// slot) and whether it was found cut short. A lock-free atomic and sig_atomic_t
// are what a signal handler may share with the code it interrupts.
std::atomic<uintptr_t> gMappingStart[kMaxSimFiles];
volatile sig_atomic_t gMappingLost[kMaxSimFiles];
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// How many mappings were found cut short: while 0, SimFileChanged looks no further.
volatile sig_atomic_t gMappingsLost = 0;

// The SIGBUS action in place before ours, for the bus errors that are not ours.
struct sigaction gEarlierBusAction;

// A bus error at an address in an open file's mapping is that file cut short: the
// mapping is replaced with zeros and the faulting access, made again on return,
// goes on there. Any other bus error goes where it went before ours was in place.
// Everything here is safe in a signal handler: loads and stores of the registry's
// lock-free fields; sigaction and raise, which POSIX lists as safe; and mmap, which
// it does not, but which glibc makes a bare system call that takes no lock and
// touches no state of its own. errno is kept for the code interrupted.
void OnBusError(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  // Only a fault the kernel raised has an address to go by; kill sends none.
  bool fault = info->si_code > 0;
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (int i = 0; fault && i < kMaxSimFiles; ++i) {
    uintptr_t start = gMappingStart[i].load(std::memory_order_acquire);
    if (start == 0 || address < start || address - start >= kMappedBytes) continue;
    // Private anonymous memory, the same size and protection: it reads as zeros
    // and takes writes, which reach no file any more.
    void* zeros = mmap(reinterpret_cast<void*>(start), kMappedBytes, PROT_READ | PROT_WRITE,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros == MAP_FAILED) break;  // nothing to go on with: a bus error like any other
    gMappingLost[i] = 1;
    gMappingsLost = gMappingsLost + 1;
    errno = savedErrno;
    return;
  }
  sigaction(SIGBUS, &gEarlierBusAction, nullptr);
  // A fault happens again on return, now under the earlier action; a signal sent
  // happens only once, so it is sent again (it waits until this handler returns).
  if (!fault) raise(signal);
  errno = savedErrno;
}

// Puts OnBusError in place unless it is already, keeping the action in place then:
// the program's own, set up before (or, in a test, since) an earlier file opened.
void CatchBusErrors() {
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
      current.sa_sigaction == OnBusError) {
    return;
  }
  struct sigaction ours {};
  ours.sa_sigaction = OnBusError;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &ours, &gEarlierBusAction);
}

// Enters |layout| in the registry; false when it is full.
bool WatchMapping(const SimFileLayout* layout) {
  for (int i = 0; i < kMaxSimFiles; ++i) {
    if (gMappingStart[i].load(std::memory_order_relaxed) != 0) continue;
    gMappingLost[i] = 0;  // before the start: the handler reads an entry only once it has one
    gMappingStart[i].store(reinterpret_cast<uintptr_t>(layout), std::memory_order_release);
    CatchBusErrors();
    return true;
  }
  return false;
}

// The registry's slot of |layout|, or -1.
int MappingSlot(const SimFileLayout* layout) {
  for (int i = 0; layout != nullptr && i < kMaxSimFiles; ++i) {
    if (gMappingStart[i].load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(layout)) {
      return i;
    }
  }
  return -1;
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
  if (PlantedByAnother(path, fd)) {
    close(fd);
    *error = Describe(path,
                      "belongs to another user in a directory anyone may write; keep "
                      "the file in a directory of your own");
    return false;
  }
  constexpr char kNotOne[] = "is not a simulated interface file (it must be exactly 64 bytes)";
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != sizeof(SimFileLayout)) {
    close(fd);
    *error = Describe(path, kNotOne);
    return false;
  }
  void* mapping = mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    *error = Describe(path, "cannot be mapped: ") + strerror(errno);
    close(fd);
    return false;
  }
  auto* layout = static_cast<SimFileLayout*>(mapping);
  // Watched before the first look into it: a file cut short since fstat reads as
  // zeros, another magic.
  if (!WatchMapping(layout)) {
    munmap(mapping, kMappedBytes);
    close(fd);
    *error = Describe(path, "cannot be opened: too many simulated interface files are open");
    return false;
  }
  // The mark goes in before the length is looked at again: a cut since the first
  // look is refused here, and one after this look zeroes the mark.
  SimStore(WholeMark(layout), kWholeMark);
  const char* refused = nullptr;
  if (fstat(fd, &st) != 0 || st.st_size != sizeof(SimFileLayout)) {
    refused = kNotOne;
  } else if (!HoldsInterface(*layout)) {
    refused = "has another magic or version; it is left as it is";
  }
  if (refused != nullptr) {
    SimFile opened{layout, fd};
    CloseSimFile(&opened);
    *error = Describe(path, refused);
    return false;
  }
  file->layout = layout;
  file->fd = fd;
  file->device = st.st_dev;
  file->inode = st.st_ino;
  return true;
}

bool ClaimSimPort(const SimFile& file, int portNumber) {
  // A lock of the open file, not of the process: held by this descriptor alone,
  // and dropped by the kernel when it closes, on every way the process ends.
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  claim.l_start =
      static_cast<off_t>(offsetof(SimFileLayout, ports) + sizeof(SimPortRecord) * (portNumber - 1));
  claim.l_len = sizeof(SimPortRecord);
  return fcntl(file.fd, F_OFD_SETLK, &claim) == 0;
}

void CloseSimFile(SimFile* file) {
  // Out of the registry before it is unmapped, as its address may be reused.
  int slot = MappingSlot(file->layout);
  if (slot >= 0) gMappingStart[slot].store(0, std::memory_order_relaxed);
  if (file->layout != nullptr) munmap(file->layout, kMappedBytes);
  if (file->fd >= 0) close(file->fd);
  file->layout = nullptr;
  file->fd = -1;
}

SimFileChange SimFileChanged(const SimFile& file, bool exact) {
  if (gMappingsLost != 0) {
    int slot = MappingSlot(file.layout);
    if (slot >= 0 && gMappingLost[slot] != 0) return SimFileChange::kCutShort;
  }
  // The kernel zeroes the page past the new end when the file is cut; it does as
  // much when it writes the page back or reads it in again, with the file whole.
  if (SimLoad(WholeMark(file.layout)) != 0) {
    if (!exact) return SimFileChange::kNone;
  } else {
    // The mark goes back before the length is looked at: a cut after the look
    // zeroes it again, for the next call to find.
    SimStore(WholeMark(file.layout), kWholeMark);
  }
  struct stat st;
  if (fstat(file.fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(SimFileLayout))) {
    return SimFileChange::kCutShort;
  }
  // A file cut and grown back to its length reads zeros, with the mark zeroed as a
  // page written back leaves it: only the record tells the two apart. A cut in the
  // moment between the look at the length and the record's zeroes the record too,
  // so the length is looked at again before the zeros are named a rewrite.
  if (HoldsInterface(*file.layout)) return SimFileChange::kNone;
  if (fstat(file.fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(SimFileLayout))) {
    return SimFileChange::kCutShort;
  }
  return SimFileChange::kRewritten;
}

bool SimFileReplaced(const SimFile& file, const char* path) {
  struct stat st;
  return stat(path, &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode;
}

std::string SimFileChangeMessage(SimFileChange change, std::string_view name) {
  switch (change) {
    case SimFileChange::kNone: break;
    case SimFileChange::kCutShort:
      return std::string(name) +
             ": the file was cut short under the program (it must be exactly 64 bytes).";
    case SimFileChange::kRewritten:
      return std::string(name) +
             ": the file was cut short and written again under the program, and no longer "
             "holds a simulated interface.";
    case SimFileChange::kReplaced:
      return std::string(name) +
             ": the file was replaced under the program: its name now leads to another file, "
             "or to none.";
  }
  return std::string(name);
}

void NudgeSimFile(int fd) {
  char byte;
  // Neither the byte nor whether the read worked matters: the read is the nudge.
  [[maybe_unused]] ssize_t count = pread(fd, &byte, 1, 0);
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

}  // namespace portio
