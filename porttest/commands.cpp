// The five commands of the port test program: the live views A, C and M, the single
// read R and the write W.

#include "porttest/porttest.h"

#include <string>

namespace {

// Ends the program with the port's message once a register access has failed, on a
// row of its own.
void EndOnPortFault(TestProgram* program) {
  std::string message;
  if (!PortFaulted(program->port, &message)) return;
  if (program->console.screen.col != 0) ConsoleLineEnd(&program->console);
  EndWithMessage(&program->console, message, kPortFailureStatus);
}

// Consumes the key that ended a live view and closes its line.
void EndLiveView(Console* console) {
  ReadKey(console);
  ConsoleLineEnd(console);
}

}  // namespace

void WriteSenseMarks(Console* console, uint8_t status) {
  ConsoleWriteChar(console, PaperEndActive(status) ? 'P' : '-');
  ConsoleWriteChar(console, BusyActive(status) ? 'B' : '-');
}

void SweepAddresses(TestProgram* program) {
  for (SwitchAddress address = 0; address < kSwitchAddresses; ++address) {
    WriteAddress(&program->port, address);
    uint8_t status = ReadStatus(&program->port, program->settings.inverted);
    ConsoleGoto(&program->console, 6, static_cast<int>(address) + 2);
    WriteSenseMarks(&program->console, status);
  }
  EndOnPortFault(program);
}

void ReadAll(TestProgram* program) {
  Console* console = &program->console;
  ConsoleClear(console);
  ConsoleGoto(console, 1, 2);
  for (int address = 0; address < kSwitchAddresses; ++address) {
    ConsoleWriteNumber(console, address, 4);
    ConsoleLineEnd(console);
  }
  // At least one whole sweep, also when a key was waiting already.
  do {
    SweepAddresses(program);
  } while (!KeyWaiting(console));
  EndLiveView(console);
}

void WritePort(TestProgram* program) {
  Console* console = &program->console;
  ConsoleWrite(console, "value to write : ");
  TypedNumber number;
  do {
    number = ParseTypedNumber(ReadLine(console));
  } while (number.blank);
  if (number.error != 0) RuntimeError(console, number.error, "WritePort");
  WriteData(&program->port, number.value);
  EndOnPortFault(program);
}

void ReadPort(TestProgram* program) {
  Console* console = &program->console;
  uint8_t status = ReadStatus(&program->port, false);
  EndOnPortFault(program);
  ConsoleWrite(console, "actual value:");
  ConsoleWriteNumber(console, status, 0);
  ConsoleLineEnd(console);
}

void ReadContinuous(TestProgram* program) {
  Console* console = &program->console;
  do {
    uint8_t status = ReadStatus(&program->port, false);
    EndOnPortFault(program);
    ConsoleWriteNumber(console, status, 8);
  } while (!KeyWaiting(console));
  EndLiveView(console);
}

void ReadMasked(TestProgram* program) {
  Console* console = &program->console;
  do {
    uint8_t status = ReadStatus(&program->port, program->settings.inverted);
    EndOnPortFault(program);
    ConsoleWrite(console, "  ");
    WriteSenseMarks(console, status);
  } while (!KeyWaiting(console));
  EndLiveView(console);
}
