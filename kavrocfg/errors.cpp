// The error reports of the configuration program: one table of their messages.

#include "kavrocfg/errors.h"

namespace kavrocfg {

namespace {

// How a report shows the value passed with it.
enum class Shown { kNothing, kCharacter, kNumber, kDetail };

struct Report {
  ErrorKind kind;
  const char* message;  // the message line, up to the value
  Shown shown;
  const char* after;  // the rest of the line, after the value
  int status;         // the exit status: the kind's number, as the manual lists them
};

constexpr Report kReports[] = {
    {ErrorKind::kNoConfigDirectory,
     "DOS environment does not contain KAVROPATH (path of config file)", Shown::kNothing, "", 1},
    {ErrorKind::kInvalidPortDigit, "Invalid DOS environment variable KAVROPORT ('",
     Shown::kCharacter, "')", 2},
    {ErrorKind::kPortNotOneDigit, "DOS environment variable KAVROPORT must have only one digit!",
     Shown::kNothing, "", 3},
    {ErrorKind::kConfigWriteError, configsave::kWriteErrorWords.data(), Shown::kNumber, "", 4},
    // The binding's own words: which device, and what to do about it.
    {ErrorKind::kPortNotBound, "", Shown::kDetail, "", 5},
};

}  // namespace

void ReportError(console::Console* console, ErrorKind kind, int16_t value,
                 std::string_view detail) {
  console::ConsoleWrite(console, "KAVROCFG error message:");
  console::ConsoleLineEnd(console);
  int status = 0;
  for (const Report& report : kReports) {
    if (report.kind != kind) continue;
    status = report.status;
    console::ConsoleWrite(console, report.message);
    switch (report.shown) {
      case Shown::kNothing: break;
      case Shown::kCharacter:
        console::ConsoleWriteChar(console, static_cast<uint8_t>(value));
        break;
      case Shown::kNumber: console::ConsoleWriteNumber(console, value, 0); break;
      case Shown::kDetail: console::ConsoleWriteWrapped(console, detail); break;
    }
    console::ConsoleWrite(console, report.after);
  }
  console::ConsoleLineEnd(console);
  console::EndProgram(console, status);
}

}  // namespace kavrocfg
