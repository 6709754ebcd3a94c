// The state the ppdev shim plays /dev/parport0..2 and their procfs base-addr
// entries from: a small file, mapped shared by the test and by the program under
// test, that says what each port does and records every call the program made.
#pragma once

#include <cstdint>
#include <string>

#include "portio/simport.h"

// The environment variable that names the state file. Unset: the shim plays nothing.
constexpr char kShimStateVariable[] = "KAVRO_PPDEV_SHIM";

// The environment variable that names a file the shim plays the PC speaker's
// input device into: every event the program writes to it is appended there, so a
// test reads back which tones were started and whether the last was stopped.
constexpr char kSpeakerEventsVariable[] = "KAVRO_PCSPKR_SHIM";
constexpr char kPcSpeakerDevice[] = "/dev/input/by-path/platform-pcspkr-event-spkr";

constexpr int kShimPorts = 3;
constexpr int kShimLogEntries = 512;

// What the program did, as the shim saw it.
enum ShimCall : uint8_t {
  kShimOpen = 1,    // /dev/parportN opened
  kShimClose,       // its descriptor closed
  kShimExclusive,   // PPEXCL
  kShimClaim,       // PPCLAIM
  kShimRelease,     // PPRELEASE
  kShimWriteData,   // PPWDATA, value: the byte
  kShimReadStatus,  // PPRSTATUS, value: the byte returned
  kShimUnexpected,  // any other ioctl, or read/write on the device
  kShimCallKinds,
};

struct ShimLogEntry {
  uint8_t port;   // 1 to 3
  uint8_t call;   // a ShimCall
  uint8_t value;  // the data byte written or the status byte read
  uint8_t error;  // the errno the call failed with, 0 when it succeeded
};

// One port. The matrix and the register counters are the simulated interface's own
// record, so the status register answers exactly as the simulated port would.
struct ShimPortState {
  portio::SimPortRecord sim;  // base (0: no such port, no base-addr entry), data,
                              // idle status, closed switches, write and read counts
  int32_t openErrno;          // opening /dev/parportN fails with this (ENOENT: no node)
  int32_t exclusiveErrno;     // PPEXCL fails with this
  int32_t claimErrno;         // PPCLAIM fails with this (EBUSY, ENXIO: held elsewhere)
  uint32_t faultAfter;        // 0: never; else ioctl number faultAfter + 1 and every
                              // later one on this port fail with faultErrno
  int32_t faultErrno;
  uint32_t ioctls;          // ioctls on this port so far, failed ones included
  int32_t openDescriptors;  // descriptors of the device open now
  uint32_t misuse;          // calls a real ppdev would refuse: registers before
                            // PPCLAIM, PPEXCL after it, a second PPCLAIM, PPRELEASE
                            // unclaimed, unknown requests, read or write
  // The process whose descriptor has registered with the port (its first PPCLAIM)
  // and not yet closed it, as the kernel keeps a ppdev device from the first claim
  // to the close: another process's claim then fails with ENXIO when either asked
  // for exclusive use, and otherwise waits while the port is claimed.
  int32_t holderPid;  // 0: nobody
  uint8_t holderExclusive;
  uint8_t holderClaimed;
  // The port taken away as the kernel takes one (a card pulled, the driver
  // unbound): /dev/parportN is gone while nodeGone is set (opens and stats fail
  // with ENOENT), and each node made anew counts in nodeGeneration. A descriptor
  // opened through an older node plays a port taken away: its register ioctls
  // succeed, writes go nowhere and the status reads 0x00, as ppdev's are then.
  uint8_t nodeGone;
  uint32_t nodeGeneration;
  uint32_t calls[kShimCallKinds];  // per ShimCall
  // Status reads made wrong by themselves, as a loose cable or ground makes them: the
  // next wrongReads PPRSTATUS answer wrongStatus; after those, each answers with busy
  // active as well by a chance of noisePerMille in 1000, drawn from noiseSeed, but
  // for the 16 after a wrong one (a whole sweep), so that each wrong read is alone.
  uint32_t wrongReads;
  uint32_t noisePerMille;
  uint32_t noiseSeed;
  uint32_t rightReads;  // reads still to answer right since the last noisy one
  uint8_t wrongStatus;
};

struct ShimState {
  char magic[8];      // "KAVROSHM"
  uint32_t logCount;  // entries recorded; past kShimLogEntries only counted
  uint32_t reserved;
  ShimLogEntry log[kShimLogEntries];
  ShimPortState ports[kShimPorts];
};

// Writes a new state file at |path|: ports 1 to 3 present at 0x378, 0x278 and
// 0x3BC, idle status 0xDF, every switch open, no errors, nothing recorded; and maps
// it shared into |*state|.
bool CreateShimState(const std::string& path, ShimState** state, std::string* error);

// Maps the state file open on |fd| (left open for the caller to close); null when
// it is not a state file.
ShimState* MapShimState(int fd);

// Unmaps a state mapped by either of the above.
void UnmapShimState(ShimState* state);

// Takes |port| away under the descriptors open on it (see nodeGone): with
// |anotherNode| a new node, another device's, stands at its path at once.
void TakeShimPortAway(ShimPortState* port, bool anotherNode);

// Appends one entry to the log and counts it, atomically.
void RecordShimCall(ShimState* state, int port, ShimCall call, uint8_t value, int error);
