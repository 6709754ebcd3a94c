// The table of operations a port backend fills in, chosen once at bind time, and
// what the two backends offer BindPort. Inside the port library only (and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "portio/portio.h"

namespace portio {

// One backend's register access and upkeep, as portio.h's calls of the same names
// promise them. Every operation takes a binding that this backend bound (portio.cpp
// holds a table of its own for a binding that none did).
struct PortOps {
  uint8_t (*readStatus)(PortBinding* binding);  // raw: portio.cpp inverts
  void (*writeData)(PortBinding* binding, uint8_t value);
  void (*sweepStatus)(PortBinding* binding, bool inverted, int sweeps,
                      uint8_t statuses[kSwitchAddresses]);
  void (*checkPort)(PortBinding* binding, bool exact);
  // The port as messages name it; the message for its fault, once it has one.
  std::string (*portName)(const PortBinding& binding);
  std::string (*faultMessage)(const PortBinding& binding);
  // Whether a fault leaves what was read before it standing (a device failing
  // part-way) or makes all of it worthless (a file found changed).
  bool (*faultVoidsReads)(const PortBinding& binding);
  void (*release)(PortBinding* binding);
  // Announces the control asked for, where the port has a place for it (see
  // AnnounceAsked); null where it has none.
  void (*announceAsked)(PortBinding* binding, int joystick, int control);
  int sweepsPerCheck;
};

// Records the first fault: errno (EIO when it holds none) and |operation|.
void RecordFault(PortBinding* binding, const char* operation);

// The message for the register access that failed first: the port's name, the
// operation and the errno's words.
std::string AccessFaultMessage(const PortBinding& binding);

// The two backends' binds, as BindPort promises them; on success the binding's
// ops and state are the backend's.
bool BindPpdev(uint8_t portNumber, PortBinding* binding, std::string* error, Remedy remedy);
bool BindSimulated(const std::string& simPath, uint8_t portNumber, PortBinding* binding,
                   std::string* error);

// For tests: makes a simulated port's last check |ns| older, as after a rest.
void AgeSimCheck(PortBinding* binding, int64_t ns);

// For tests: the descriptor of the /dev/parportN that a ppdev binding claimed.
int PpdevDescriptor(const PortBinding& binding);

}  // namespace portio
