// The five commands of the port test program: the live views A, C and M, the single
// read R and the write W.

#include "porttest/porttest.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace porttest {

namespace {

// Checks the port after the register accesses just made, before what they read is
// shown; ends the program with the port's message, on a row of its own, once the
// port has failed. |exact| when what they read would show something new: nothing
// read from a file cut short is then shown (see portio::CheckPort).
void EndOnPortFault(PortTestProgram* program, bool exact) {
  std::string message;
  if (portio::CheckPort(&program->port, exact, &message)) return;
  int col, row;
  console::ConsoleCursor(program->console, &col, &row);
  if (col != 1) console::ConsoleLineEnd(&program->console);
  console::EndWithMessage(&program->console, message, kPortFailureStatus);
}

// Consumes the key that ended a live view and closes its line.
void EndLiveView(console::Console* console) {
  console::ReadKey(console);
  console::ConsoleLineEnd(console);
}

}  // namespace

void WriteSenseMarks(console::Console* console, uint8_t status) {
  const char marks[2] = {portio::PaperEndActive(status) ? 'P' : '-',
                         portio::BusyActive(status) ? 'B' : '-'};
  console::ConsoleWrite(console, std::string_view(marks, 2));
}

void SweepAddresses(PortTestProgram* program, ShownMarks* shown) {
  uint8_t lines[portio::kSwitchAddresses];
  // The marks show what the last sweep read: a frame shows one sweep however many
  // went before it, so drawing each of them would be work no one sees.
  portio::SweepStatus(&program->port, program->settings.inverted,
                      portio::SweepsPerCheck(program->port), lines);
  for (uint8_t& line : lines) line &= portio::kPaperEndBit | portio::kBusyBit;
  const bool changed = memcmp(lines, shown->rows, sizeof lines) != 0;
  EndOnPortFault(program, changed);
  // Rewriting marks the screen already shows would cost as much as the register
  // accesses themselves, so only changed rows are written. On a screen smaller
  // than A's view, writing moves or scrolls what is there: every row is written.
  // (While A runs on a terminal the console keeps the screen at least that size.)
  console::Console* console = &program->console;
  int cols, rows;
  console::ConsoleSize(*console, &cols, &rows);
  const bool fits = cols >= kReadAllCols && rows >= kReadAllRows;
  if (fits && !changed) return;
  int lastWritten = -1;
  for (int address = 0; address < portio::kSwitchAddresses; ++address) {
    if (fits && lines[address] == shown->rows[address]) continue;
    shown->rows[address] = lines[address];
    console::ConsoleGoto(console, 6, address + 2);
    WriteSenseMarks(console, lines[address]);
    lastWritten = address;
  }
  // The cursor stays behind the last row's marks, where a sweep that wrote every
  // row leaves it.
  if (lastWritten == portio::kSwitchAddresses - 1) {
    console::ConsoleCursor(*console, &shown->cursorCol, &shown->cursorRow);
  } else {
    console::ConsoleGoto(console, shown->cursorCol, shown->cursorRow);
  }
}

void ReadAll(PortTestProgram* program) {
  console::Console* console = &program->console;
  // The marks go beside the labels only while all of A's rows stay in place; a
  // smaller window shows a notice of this size until it grows.
  console::ConsoleRequireSize(console, kReadAllCols, kReadAllRows);
  console::ConsoleClear(console);
  console::ConsoleGoto(console, 1, 2);
  for (int address = 0; address < portio::kSwitchAddresses; ++address) {
    console::ConsoleWriteNumber(console, address, 4);
    console::ConsoleLineEnd(console);
  }
  ShownMarks shown;
  std::fill(std::begin(shown.rows), std::end(shown.rows), kNoMarksShown);
  // At least one whole sweep, also when a key was waiting already.
  do {
    SweepAddresses(program, &shown);
  } while (!console::PresentAndLookForKey(console));
  EndLiveView(console);
  console::ConsoleRequireSize(console, 0, 0);
}

void WritePort(PortTestProgram* program) {
  console::Console* console = &program->console;
  console::ConsoleWrite(console, "value to write : ");
  TypedNumber number;
  do {
    number = ParseTypedNumber(console::ReadLine(console));
  } while (number.blank);
  if (number.error != 0) console::RuntimeError(console, number.error, "WritePort");
  portio::WriteData(&program->port, number.value);
  EndOnPortFault(program, true);
}

void ReadPort(PortTestProgram* program) {
  console::Console* console = &program->console;
  uint8_t status = portio::ReadStatus(&program->port, false);
  EndOnPortFault(program, true);
  console::ConsoleWrite(console, "actual value:");
  console::ConsoleWriteNumber(console, status, 0);
  console::ConsoleLineEnd(console);
}

void ReadContinuous(PortTestProgram* program) {
  console::Console* console = &program->console;
  int checked = -1;  // the last status checked exactly; none yet
  do {
    uint8_t status = portio::ReadStatus(&program->port, false);
    EndOnPortFault(program, status != checked);
    checked = status;
    console::ConsoleWriteNumber(console, status, 8);
  } while (!console::PresentAndLookForKey(console));
  EndLiveView(console);
}

void ReadMasked(PortTestProgram* program) {
  console::Console* console = &program->console;
  int checked = -1;  // the last status checked exactly; none yet
  do {
    uint8_t status = portio::ReadStatus(&program->port, program->settings.inverted);
    EndOnPortFault(program, status != checked);
    checked = status;
    console::ConsoleWrite(console, "  ");
    WriteSenseMarks(console, status);
  } while (!console::PresentAndLookForKey(console));
  EndLiveView(console);
}

}  // namespace porttest
