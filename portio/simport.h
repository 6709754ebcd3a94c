// The simulated interface: a 64-byte file, mapped shared, that stands in for up to
// three printer ports with a switch matrix on each. Programs, tests and kavrosim
// all open the same file; every field is read and written atomically.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "portio/portio.h"

namespace portio {

static_assert(std::endian::native == std::endian::little,
              "the simulated interface file is little-endian");

// One port's record, at offset 16 + 16 * (n - 1) of the file.
struct SimPortRecord {
  uint16_t base;            // what the BIOS table would hold; 0: no such port
  uint8_t data;             // the last byte written to the data register
  uint8_t idleStatus;       // the status register with no line active
  uint32_t closedSwitches;  // SwitchBit(address, line) set: that switch is closed
  uint32_t writeCount;      // data-register writes so far
  uint32_t readCount;       // status-register reads so far
};

struct SimFileLayout {
  char magic[8];     // "KAVROSIM"
  uint32_t version;  // kSimVersion
  uint32_t asked;    // what a learning program asks for now (SimAsked); 0: nothing
  SimPortRecord ports[3];
};
static_assert(sizeof(SimPortRecord) == 16 && sizeof(SimFileLayout) == 64);

constexpr uint32_t kSimVersion = 1;

// The control a learning program (kavrocfg) asks the user for now, announced in the
// file's word at offset 12 for a panel (kavrosim) to follow: bits 0-7 the joystick
// (1 to 6), bits 8-15 the control (1 to 6: left, right, up, down, fire, extra),
// bits 16-23 the port (1 to 3), bits 24-31 zero. A word of 0, as a new file holds,
// asks for nothing. Whoever may write the file may write this word, so a reader
// takes it as a hint only, and only when every field is in range.
struct SimAsked {
  int port = 0;
  int joystick = 0;
  int control = 0;
};
constexpr int kSimAskedJoysticks = 6;
constexpr int kSimAskedControls = 6;

// The word for |asked|; 0 when its joystick is 0.
constexpr uint32_t SimAskedWord(SimAsked asked) {
  if (asked.joystick == 0) return 0;
  return static_cast<uint32_t>(asked.joystick) | static_cast<uint32_t>(asked.control) << 8 |
         static_cast<uint32_t>(asked.port) << 16;
}

// True, with the fields in |asked|, when |word| names a port, a joystick and a
// control, each in range; false for 0 and for any other word.
constexpr bool ParseSimAskedWord(uint32_t word, SimAsked* asked) {
  SimAsked parsed{static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word & 0xFF),
                  static_cast<int>(word >> 8 & 0xFF)};
  if ((word >> 24) != 0 || parsed.port < 1 || parsed.port > kPrinterPorts || parsed.joystick < 1 ||
      parsed.joystick > kSimAskedJoysticks || parsed.control < 1 ||
      parsed.control > kSimAskedControls) {
    return false;
  }
  *asked = parsed;
  return true;
}
constexpr uint8_t kSimDefaultIdleStatus = 0xDF;
constexpr uint16_t kSimDefaultBases[3] = {0x378, 0x278, 0x3BC};

// An open, mapped simulated interface file.
struct SimFile {
  SimFileLayout* layout = nullptr;
  int fd = -1;       // kept open: the claims on its ports last as long as it does
  dev_t device = 0;  // the file's identity when it was opened, for SimFileReplaced
  ino_t inode = 0;
};

// Maps the file at |path| shared, creating it with the default contents (ports at
// 0x378, 0x278 and 0x3BC, data 0, idle status 0xDF, every switch open) when it is
// missing. A file of another size, magic or version is refused and left as it is,
// and so is another user's file (or link) in a sticky world-writable directory such
// as /tmp, where anyone may have planted it. At most kMaxSimFiles are open at once.
//
// The file may be cut short under the program. Cut to nothing, the next access to
// the mapping would be a SIGBUS; instead, that access reads and writes zeros and
// the file is marked as cut short (SimFileChanged), for the program to end in its
// own way. The SIGBUS handler that does this is put in place here, and hands every
// other bus error to the handler in place before it. So a program must set up its
// own crash handlers (console::OpenConsole does) before it opens a simulated file,
// or they would take the cut-short file's bus error for a crash. Cut to a few bytes,
// the mapped page stays and reads zeros past the new end, without a signal: the
// byte just past the file's 64 in the mapping holds a mark for SimFileChanged,
// which the kernel zeroes with the rest of the page past the new end.
bool OpenSimFile(const char* path, SimFile* file, std::string* error);

constexpr int kMaxSimFiles = 8;

// How a check found an open simulated interface file changed under the program.
enum class SimFileChange : uint8_t {
  kNone,
  kCutShort,   // shorter than the layout, or found cut to nothing by an access
  kRewritten,  // whole again, but no longer the interface: another magic or version
  kReplaced,   // its name now leads to another file, or to none (SimFileReplaced)
};

// Whether |file|, open, has been cut short or rewritten under the program: an access
// has found it cut to nothing (the mapping then holds zeros, whatever the file holds
// now), the file is now shorter than the layout, or its record no longer holds the
// interface's magic and version (a file cut and at once grown again to 64 bytes
// reads zeros). Its length and record are looked at when |exact| or when the mark
// past its end has been zeroed; else two loads. The kernel zeroes the mark a moment
// after the bytes cut off (it sets the length first), so a read made in that moment
// passes a check that is not |exact|, and only the next check finds the cut; an
// exact check after a read finds every cut the read could have seen, also one
// whose file has grown back since. A zeroed mark with the file whole and its record
// the interface's (the kernel zeroes the page past a file's end when it writes the
// page back or reads it in again) is put back. Never kReplaced.
SimFileChange SimFileChanged(const SimFile& file, bool exact);

// Whether the name |path| no longer leads to the file open as |file| (another file
// was renamed over it, or it was removed): one stat of the path.
bool SimFileReplaced(const SimFile& file, const char* path);

// The message for a simulated interface file changed under the program, |name|
// being how the caller names it: "NAME: the file was cut short under the program
// (it must be exactly 64 bytes)." and the like. |change| is not kNone.
std::string SimFileChangeMessage(SimFileChange change, std::string_view name);

// Claims port |portNumber| (1 to 3) of |file| for this process alone, as ppdev's
// exclusive claim does a real port: false at once when another process holds it.
// The kernel drops the claim when the file is closed, however the process ends.
bool ClaimSimPort(const SimFile& file, int portNumber);

// Unmaps and closes the file, ending its claims. Safe on a file that is not open.
void CloseSimFile(SimFile* file);

// Atomic access to a record's fields, for programs, kavrosim and tests alike.
template <typename T>
inline T SimLoad(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}
template <typename T>
inline void SimStore(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Stores into a shared mapping raise no file event, so a process that changes the
// file wakes no one who sleeps waiting for a change (kavrosim at rest). It nudges
// the file instead, after the change: a one-byte read through |fd|, the file's open
// descriptor. A read changes no byte, yet the kernel reports it (IN_ACCESS) to every
// inotify watch on the file. A nudge that fails is let go: a watcher still looks
// at the file now and then.
void NudgeSimFile(int fd);

// A bound port nudges the file on its first access after this long without one;
// the accesses close behind it do not, so a busy program nudges only when it starts
// or starts again. A watcher that rests only after a port has been unchanged for
// longer than this is thus nudged out of every rest (kavrosim checks that it does).
constexpr int64_t kSimNudgeAfterQuietNs = 100'000'000;

// Closes or opens the switch at (address, line) of |port|.
void SimSetSwitch(SimPortRecord* port, SwitchAddress address, SenseLine line, bool closed);

// The status register as the interface drives it when the data register holds
// |data|: the idle status, with the selected address's closed switches applied.
inline uint8_t SimStatusFor(const SimPortRecord& port, uint8_t data) {
  uint8_t status = SimLoad(port.idleStatus);
  if ((data & kAddressSelectBit) == 0) return status;
  SwitchAddress address = data & kAddressMask;
  uint32_t closed = SimLoad(port.closedSwitches);
  if (closed & SwitchBit(address, kPaperEndLine)) status |= kPaperEndBit;
  if (closed & SwitchBit(address, kBusyLine)) status &= static_cast<uint8_t>(~kBusyBit);
  return status;
}

// The status register as the interface drives it for the current data register.
inline uint8_t SimStatusFor(const SimPortRecord& port) {
  return SimStatusFor(port, SimLoad(port.data));
}

}  // namespace portio
