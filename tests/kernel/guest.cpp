// Booting and watching the kernel-test machine through the end-to-end harness.

#include "tests/kernel/guest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// GuestExit reads the decimal digits that follow this text, so the trailing space is part of the
// match.
constexpr const char* kExitMarker = "kavro-guest: exit ";

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

// Returns once the terminal program is started, without waiting for the guest to boot or the
// command to finish. When StartTerm fails, the folder is still recorded in the guest, so StopGuest
// can remove it.
bool BootGuest(Guest* guest, const std::string& command, std::string* error) {
  guest->dir = MakeTempDir();
  if (guest->dir.empty()) {
    *error = "no temporary folder for the guest";
    return false;
  }
  guest->logPath = guest->dir + "/ttyS1.log";
  TermOptions options;
  options.argv = {KAVRO_RUN_GUEST, KAVRO_GUEST_IMAGE, command, guest->logPath};
  return StartTerm(&guest->term, options, error);
}

void StopGuest(Guest* guest) {
  // The terminal is closed before the folder goes, since the log of the second serial line lies in
  // that folder.
  CloseTerm(&guest->term);
  if (!guest->dir.empty()) RemoveTempDir(guest->dir);
  guest->dir.clear();
}

// Gives the offset just past the match, which can be passed as the next call's start so that the
// same text is not found twice. The search comes before the exit check, so output that arrived
// with the exit still counts.
size_t WaitForOutput(Guest* guest, const std::string& text, size_t from, int timeoutMs) {
  Clock::time_point deadline = Deadline(timeoutMs);
  for (;;) {
    size_t at = guest->term.output.find(text, from);
    if (at != std::string::npos) return at + text.size();
    if (guest->term.exited || Clock::now() > deadline) return std::string::npos;
    Pump(&guest->term, 20);
  }
}

int GuestExit(Guest* guest, int timeoutMs) {
  if (!WaitExit(&guest->term, timeoutMs)) return -1;
  // The last marker counts, should the text occur earlier in the output. "kavro-guest: exit 0"
  // gives 0; a timeout or no marker gives -1.
  size_t at = guest->term.output.rfind(kExitMarker);
  if (at == std::string::npos) return -1;
  return atoi(guest->term.output.c_str() + at + strlen(kExitMarker));
}

std::string GuestLog(const Guest& guest) {
  std::ifstream in(guest.logPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitForLog(Guest* guest, const std::string& text, int timeoutMs) {
  Clock::time_point deadline = Deadline(timeoutMs);
  // The log is a file apart from the terminal's output, so it is read again in full on each turn,
  // with Pump between the readings.
  while (GuestLog(*guest).find(text) == std::string::npos) {
    if (guest->term.exited || Clock::now() > deadline) return false;
    Pump(&guest->term, 20);
  }
  return true;
}

bool WaitForRowIs(Guest* guest, int row, const std::string& text, int timeoutMs) {
  Clock::time_point deadline = Deadline(timeoutMs);
  while (RowText(&guest->term, row) != text) {
    if (guest->term.exited || Clock::now() > deadline) return false;
    Pump(&guest->term, 20);
  }
  return true;
}

bool WaitForCursor(Guest* guest, int col, int row, int timeoutMs) {
  Clock::time_point deadline = Deadline(timeoutMs);
  for (;;) {
    int atCol = 0, atRow = 0;
    CursorPosition(&guest->term, &atCol, &atRow);
    if (atCol == col && atRow == row) return true;
    if (guest->term.exited || Clock::now() > deadline) return false;
    Pump(&guest->term, 20);
  }
}

std::string GuestContext(Guest* guest) {
  return "screen:\n" + ScreenText(&guest->term) + "console bytes:\n" + guest->term.output +
         "\nsecond serial line:\n" + GuestLog(*guest);
}

std::map<std::string, long> SyscallCounts(const std::string& table) {
  std::map<std::string, long> counts;
  // Takes rows of just a count and a name: "3200 ioctl" sets ioctl to 3200, and the "total" row is
  // kept likewise. Headings and rulers do not match.
  static const std::regex kRow(R"(^\s*(\d+)\s+([a-z0-9_]+)\s*$)");
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, kRow)) counts[match[2]] = std::stol(match[1]);
  }
  return counts;
}

std::string WriteFileCommand(const std::string& path, const std::string& bytes) {
  std::string escaped;
  for (char ch : bytes) {
    if (ch == '\r') {
      escaped += "\\r";
    } else if (ch == '\n') {
      escaped += "\\n";
    } else if (ch == '\'' || ch == '\\' || ch == '%') {
      // A quote would end the shell's string, and printf would interpret the other two. Three
      // octal digits, as in \045 for a percent sign, keep a digit that follows from joining the
      // escape.
      char octal[8];
      snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(ch));
      escaped += octal;
    } else {
      escaped += ch;
    }
  }
  return "printf '" + escaped + "' >" + path;
}
