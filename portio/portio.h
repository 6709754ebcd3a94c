// The printer-port switch interface: binds a printer port, reads and writes its
// registers, tells the two sense lines apart and scans the 16 x 2 switch matrix.
// Two backends sit behind one PortBinding: the kernel's ppdev, or a simulated port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portio {

struct SimPortRecord;

// A row of the matrix, selected through the low four bits of the data register.
using SwitchAddress = unsigned;

// Which sense line a position sits on.
using SenseLine = uint8_t;
constexpr SenseLine kNoLine = 0;
constexpr SenseLine kPaperEndLine = 1;  // status bit 5, active when set
constexpr SenseLine kBusyLine = 2;      // status bit 7, active when clear

constexpr uint8_t kPaperEndBit = 0x20;
constexpr uint8_t kBusyBit = 0x80;
constexpr uint8_t kAddressSelectBit = 0x10;
constexpr uint8_t kAddressMask = 0x0F;  // the data register's bits that select the address
constexpr int kSwitchAddresses = 16;
constexpr int kPrinterPorts = 3;  // ports 1 to 3, as the BIOS table holds them

// One matrix position; (0, kNoLine) names no position.
struct SwitchId {
  uint8_t address = 0;
  SenseLine line = kNoLine;
};

enum class PortBackend : uint8_t { kNone, kPpdev, kSimulated };

// The bound printer port. The caller keeps it for the life of the program and
// passes it to every register operation.
struct PortBinding {
  uint8_t portNumber = 0;   // 1 to 3, as the user gave it
  uint16_t dataPort = 0;    // I/O address of the data register
  uint16_t statusPort = 0;  // always dataPort + 1
  PortBackend backend = PortBackend::kNone;
  int fd = -1;                   // ppdev: the claimed /dev/parportN; simulated:
                                 // the interface file, which holds the claim
  std::string simFile;           // simulated: the interface file's path
  SimPortRecord* sim = nullptr;  // simulated: this port's record in the mapped file
  void* simMapping = nullptr;    // simulated: the whole mapping, for ReleasePort
  int64_t simCheckNs = 0;        // simulated: when CheckPort last ran (0: never)
  bool simCutShort = false;      // simulated: the fault is the file found cut short
  // Set by the first register access that fails (the device went away), or by
  // CheckPort (the simulated file was cut short): the errno and the operation.
  // Accesses after a fault do nothing; callers check PortFaulted after CheckPort at
  // the end of each scan, batch of sweeps or command.
  int faultErrno = 0;
  const char* faultOperation = nullptr;
};

// The port a command word or setting names: "1", "2" or "3". False for any other text.
inline bool ParsePortDigit(std::string_view text, uint8_t* portNumber) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kPrinterPorts) return false;
  *portNumber = static_cast<uint8_t>(text[0] - '0');
  return true;
}

// Who a refusal's remedy is for: the user at a terminal, or the operator of the
// systemd service that runs the program, who mends the machine or the unit rather
// than joins a group and logs in again.
enum class Remedy : uint8_t { kTerminal, kService };

// Binds printer port |portNumber| (1 to 3): the simulated port in the interface
// file |simFile| when it is not empty (the program's KAVROSIM), else the kernel's
// /dev/parport(n-1), opened, made exclusive and claimed. Reads the base address,
// touches no register. On failure returns false and a message that names the
// device, the cause and the remedy for |remedy|'s reader; nothing is left open.
bool BindPort(uint8_t portNumber, std::string_view simFile, PortBinding* binding,
              std::string* error, Remedy remedy = Remedy::kTerminal);

// The message for a device node that refused this process reading and writing
// (EACCES or EPERM) although the process may open it by its owner or group: then
// its groups are not the cause, and the message names what else refuses it (under
// the service, the unit's device policy and the DeviceAllow= line it needs). Empty
// when the node's owner, group and mode do not give this process access, or it
// cannot be looked at: the caller's own remedy stands then.
std::string RefusedDespiteAccess(const std::string& device, Remedy remedy);

// The bound port as messages name it: "/dev/parport0", or "the simulated interface
// FILE (port 1)".
std::string PortName(const PortBinding& binding);

// Releases what BindPort took. Safe on an unbound or already released binding.
void ReleasePort(PortBinding* binding);

// Reads the status register once; with |inverted| the complement of all 8 bits.
// On the simulated port an access is loads or a store on the mapped record and its
// count, nothing else: the checks that are no register access are CheckPort's.
uint8_t ReadStatus(PortBinding* binding, bool inverted);

// Writes |value| to the data register unchanged.
void WriteData(PortBinding* binding, uint8_t value);

// Writes address OR 0x10 to the data register. The address is not masked.
void WriteAddress(PortBinding* binding, SwitchAddress address);

// True when the status byte shows the paper-end line active (bit 5 set).
inline bool PaperEndActive(uint8_t status) { return (status & kPaperEndBit) != 0; }

// True when the status byte shows the busy line active (bit 7 clear).
inline bool BusyActive(uint8_t status) { return (status & kBusyBit) == 0; }

// The line a status byte shows: busy when active, else paper-end when active,
// else none. With both active, busy wins.
inline SenseLine DecodeSenseLine(uint8_t status) {
  if (BusyActive(status)) return kBusyLine;
  if (PaperEndActive(status)) return kPaperEndLine;
  return kNoLine;
}

// Sweeps the matrix |sweeps| times: writes addresses 0, 1, ... 15 and reads the
// status after each (with |inverted| its complement); |statuses| holds the last
// sweep's, by address. Leaves address 15 (OR 0x10) on the data register. Allocates
// nothing and does nothing between an address write and its status read, nor
// between sweeps: the caller runs CheckPort before it trusts what they read. After
// a fault the statuses mean nothing.
void SweepStatus(PortBinding* binding, bool inverted, int sweeps,
                 uint8_t statuses[kSwitchAddresses]);

// Ends a run of register accesses (a scan, a command's access, a live view's
// sweeps between two key tests) with the checks that are no register access, so
// that they cost once per run, not once per access. On a simulated port: whether
// the file has been cut short, to any length, since it was bound (a port fault
// then, which PortFaulted names); else a nudge of the file (NudgeSimFile) when the
// port had rested longer than kSimNudgeAfterQuietNs before this run, or this is its
// first. Run it after the accesses whose results are to be used and before they are
// used. With |exact| (a system call) what a run read from a file cut short is then
// never taken for switches; without it (a few loads) a run in the moment of the
// cut may pass, and the next check finds the cut: enough for a run whose results
// change nothing the program shows or sends (SimFileCutShort). Does nothing on
// ppdev, whose accesses fail by themselves, or after a fault.
void CheckPort(PortBinding* binding, bool exact);

// Announces on a simulated port which control the program asks the user for now,
// |joystick| (1 to 6) and |control| (1 to 6), in the file's asked word (SimAskedWord,
// with this port's number), and nudges the file so that a panel at rest follows at
// once; |joystick| 0 announces that nothing is asked. Does nothing on ppdev, or
// after a fault.
void AnnounceAsked(PortBinding* binding, int joystick, int control);

// How many whole sweeps a live view makes between two CheckPort calls and key
// tests: on the simulated port a sweep takes nanoseconds, and a check or key test
// each sweep would cost as much again; on ppdev every access is a system call, and
// a key is answered within a sweep.
constexpr int kSimSweepsPerCheck = 256;
inline int SweepsPerCheck(const PortBinding& binding) {
  return binding.backend == PortBackend::kSimulated ? kSimSweepsPerCheck : 1;
}

// Writes addresses 0, 1, ... 15 and reads the status after each, uninverted;
// returns the first active position, or (0, kNoLine) when none is. Stops at the
// first active address, leaving it (OR 0x10) on the data register. Allocates
// nothing and does nothing between an address write and its status read; ends with
// an exact CheckPort, and finds nothing after a fault.
SwitchId ScanMatrix(PortBinding* binding);

// The 32 positions of the matrix, numbered 2 * address + (line - 1): the layout
// of the simulated interface's closed switches. |line| is kPaperEndLine or kBusyLine.
constexpr int kMatrixPositions = 2 * kSwitchAddresses;
constexpr int PositionNumber(SwitchAddress address, SenseLine line) {
  return static_cast<int>(2 * address + (line - 1));
}

// The bit of position (|address|, |line|) in a ReadMatrix result.
constexpr uint32_t SwitchBit(SwitchAddress address, SenseLine line) {
  return uint32_t{1} << PositionNumber(address, line);
}

// Writes addresses 0, 1, ... 15 and reads the status after each, uninverted; judges
// both lines of every status byte by themselves and returns every active position
// as its SwitchBit. Leaves address 15 (OR 0x10) on the data register. A SweepStatus
// and an exact CheckPort: after a fault the positions not yet read count as open, and on a
// file found cut short every position does.
uint32_t ReadMatrix(PortBinding* binding);

// True once a register access or CheckPort has found the port failed; |message|
// then says which port, which operation and why, for the caller to report before
// it ends the program. A simulated port fails when CheckPort finds its file cut
// short under the program, and the message then names the file and says so.
bool PortFaulted(const PortBinding& binding, std::string* message);

}  // namespace portio
