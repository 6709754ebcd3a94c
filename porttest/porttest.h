// The port test program: its program-wide record, the start-up, the menu and the
// five commands that watch and drive the printer port's registers by hand.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "portio/portio.h"
#include "porttest/input.h"

namespace porttest {

// Everything the program keeps from start-up to its end.
struct PortTestProgram {
  console::Console console;
  TestSettings settings;     // from the command line, never changed afterwards
  std::string simFile;       // KAVROSIM: the simulated interface file; empty: the real port
  portio::PortBinding port;  // bound once during start-up
};

// Exit status when the port cannot be bound or stops answering.
constexpr int kPortFailureStatus = 1;

// Writes an empty line, "parallel port #N" and, when inversion is on, "PE and Busy
// inverted", then binds the port. Touches no register. When the port cannot be
// bound, writes the reason and ends the program with kPortFailureStatus.
void StartPortTest(PortTestProgram* program);

// Prints the menu and runs commands until Escape; returns after Escape only.
void RunMenu(PortTestProgram* program);

// Writes the eight lines of the menu, the first and last empty.
void PrintMenu(console::Console* console);

// Runs the command of |key| as the menu read it (already upper-cased). Returns true
// for Escape; any other key that is no command does nothing.
bool RunCommand(PortTestProgram* program, uint8_t key);

// The least window A is shown on: the 16 address rows below an empty one, the
// marks in columns 6 and 7, and the row the cursor goes to after the last label.
constexpr int kReadAllCols = 8;
constexpr int kReadAllRows = 18;

// A: the sense marks of all 16 addresses, swept until a key, which is consumed. On
// a window smaller than kReadAllCols x kReadAllRows a notice asks for that size.
void ReadAll(PortTestProgram* program);

// The sense marks A's screen shows on each address row, so that a sweep redraws
// only the rows that changed.
struct ShownMarks {
  uint8_t rows[portio::kSwitchAddresses];  // the status bits of the two lines shown, or
                                           // kNoMarksShown before the first sweep
  int cursorCol = 1;                       // where the cursor stands after the last row's
  int cursorRow = 1;                       // marks, counted from 1
};
constexpr uint8_t kNoMarksShown = 0xFF;

// A's sweeps between two key tests (portio::SweepsPerCheck of them): each address
// written and its status read at once; then the port checked, ending the program
// when it has failed; then the last sweep's marks drawn in columns 6 and 7 of row
// address + 2 where they changed. Screen and cursor end as if every row had been
// written.
void SweepAddresses(PortTestProgram* program, ShownMarks* shown);

// W: prompts, reads a number and writes it to the data register unchanged. A bad
// number ends the program with runtime error 106 or 201, the register untouched.
void WritePort(PortTestProgram* program);

// R: "actual value:" and the status register as read, once.
void ReadPort(PortTestProgram* program);

// C: the status register as read, in fields of 8, until a key, which is consumed.
void ReadContinuous(PortTestProgram* program);

// M: the sense marks for whatever the data register holds, until a key.
void ReadMasked(PortTestProgram* program);

// Writes "P" when the paper-end line of |status| is active, else "-", then "B" when
// its busy line is active, else "-". Each line is shown by itself.
void WriteSenseMarks(console::Console* console, uint8_t status);

// After Escape: writes 0 to the data register and ends the program with status 0,
// printing nothing.
[[noreturn]] void EndTest(PortTestProgram* program);

}  // namespace porttest
