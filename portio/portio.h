// The printer-port switch interface: binds a printer port, reads and writes its
// registers, tells the two sense lines apart and scans the 16 x 2 switch matrix.
// Two backends sit behind one PortBinding, each in a file of its own behind a table
// of operations chosen at bind time: the kernel's ppdev, or a simulated port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "advice/advice.h"
#include "portio/matrix.h"

namespace portio {

constexpr uint8_t kPaperEndBit = 0x20;
constexpr uint8_t kBusyBit = 0x80;
constexpr uint8_t kAddressSelectBit = 0x10;
constexpr uint8_t kAddressMask = 0x0F;  // the data register's bits that select the address
constexpr int kPrinterPorts = 3;        // ports 1 to 3, as the BIOS table holds them

struct PortOps;

// The bound printer port. The caller keeps it for the life of the program and
// passes it to every register operation.
struct PortBinding {
  uint8_t portNumber = 0;        // 1 to 3, as the user gave it
  uint16_t dataPort = 0;         // I/O address of the data register
  const PortOps* ops = nullptr;  // the backend's operations, chosen by BindPort; null: unbound
  void* state = nullptr;         // the backend's own record of the port, made by BindPort
  // Set by the first register access that fails, or by CheckPort (the simulated
  // file was cut short, rewritten or replaced; /dev/parportN gone or another
  // device's, as when the kernel takes the port away): the errno and the operation. Accesses after
  // a fault do nothing; the fault comes back to the caller from CheckPort, ScanMatrix and
  // ReadMatrix, which end each scan, batch of sweeps or command.
  int faultErrno = 0;
  const char* faultOperation = nullptr;
};

// The port a command word or setting names: "1", "2" or "3". False for any other text.
inline bool ParsePortDigit(std::string_view text, uint8_t* portNumber) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kPrinterPorts) return false;
  *portNumber = static_cast<uint8_t>(text[0] - '0');
  return true;
}

// Who a refusal's remedy is for (advice/advice.h): the user at a terminal, or the
// operator of the service.
using Remedy = advice::Remedy;

// Binds printer port |portNumber| (1 to 3): the simulated port in the interface
// file |simFile| when it is not empty (the program's KAVROSIM), else the kernel's
// /dev/parport(n-1), opened, made exclusive and claimed. Reads the base address,
// touches no register. On failure returns false and a message that names the
// device, the cause and the remedy for |remedy|'s reader; nothing is left open.
bool BindPort(uint8_t portNumber, std::string_view simFile, PortBinding* binding,
              std::string* error, Remedy remedy = Remedy::kTerminal);

// The bound port as messages name it: "/dev/parport0", or "the simulated interface
// FILE (port 1)".
std::string PortName(const PortBinding& binding);

// The printer ports this machine has, a bit for each (bit n - 1 for port n): the
// kernel's /dev/parport nodes there are, or with |simFile| (KAVROSIM) the simulated
// interface's ports with a base address. For the words that tell a person which
// other port to try; 0 when none can be found.
uint8_t PresentPorts(std::string_view simFile);

// The ports of a PresentPorts answer in words: "1, 2, 3"; empty for none.
std::string PortListWords(uint8_t present);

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
// that they cost once per run, not once per access, and says whether the port still
// answers. On a simulated port: whether the file has been cut short, to any length,
// since it was bound (a port fault then); else a nudge of the file (NudgeSimFile)
// when the port had rested longer than kSimNudgeAfterQuietNs before this run, or
// this is its first. Run it after the accesses whose results are to be used and
// before they are used. With |exact| (a system call) what a run read from a file
// cut short is then never taken for switches; without it (a few loads) a run in the
// moment of the cut may pass, and the next check finds the cut: enough for a run
// whose results change nothing the program shows or sends (SimFileChanged).
// On ppdev, where a port the kernel has taken away (a card pulled, the driver
// unbound) fails no access but reads 0x00 and loses its node: whether
// /dev/parportN is still the node bound, looked at after any status read of 0x00
// (so that no read of such a port is ever taken for switches, |exact| or not) and
// otherwise at most every kLookAtPathNs; gone or another device's, it is a port
// fault, ENODEV at ReadStatus, whose message is a device's that went away and
// which voids what the run read. Checks nothing after a fault.
// Returns false once a register access or a check has found the port failed, with
// |fault| (when not null) saying which port, which operation and why, for the
// caller to report before it ends the program; a simulated port's message names
// the file and what became of it.
bool CheckPort(PortBinding* binding, bool exact, std::string* fault = nullptr);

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
int SweepsPerCheck(const PortBinding& binding);

// How often CheckPort looks whether the port's path still leads to what was bound:
// a simulated port's file name to its file, /dev/parportN to the node opened.
constexpr int64_t kLookAtPathNs = 50'000'000;

// Writes addresses 0, 1, ... 15 and reads the status after each, uninverted;
// |found| is the first active position, or (0, kNoLine) when none is. Stops at the
// first active address, leaving it (OR 0x10) on the data register. Allocates
// nothing and does nothing between an address write and its status read; ends with
// an exact CheckPort, whose answer and |fault| it returns. After a fault |found| is
// (0, kNoLine).
bool ScanMatrix(PortBinding* binding, SwitchId* found, std::string* fault);

// Every active position of one sweep's |statuses| (by address, uninverted), both
// lines of every byte judged by themselves, each as its SwitchBit.
uint32_t ClosedPositions(const uint8_t statuses[kSwitchAddresses]);

// Writes addresses 0, 1, ... 15 and reads the status after each, uninverted; judges
// both lines of every status byte by themselves and gives every active position as
// its SwitchBit in |closed|. Leaves address 15 (OR 0x10) on the data register. A
// SweepStatus and an exact CheckPort, whose answer and |fault| it returns: after a
// fault the positions not yet read count as open, and on a file found cut short
// every position does.
bool ReadMatrix(PortBinding* binding, uint32_t* closed, std::string* fault);

}  // namespace portio
