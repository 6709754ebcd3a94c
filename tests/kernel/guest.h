// The kernel-test machine as the tests see it: Debian's kernel booted under QEMU on
// the emulated printer port at 888 (0x378), whose status register reads 0xD8 with no
// line active. Its serial console is the harness's terminal; its second serial line,
// /dev/ttyS1, is a log file on this side.
#pragma once

#include <map>
#include <string>

#include "tests/harness/terminal.h"

constexpr int kGuestBootMs = 120000;  // emulation on a busy machine: generous
constexpr int kGuestStepMs = 30000;

struct Guest {
  TermSession term;
  std::string dir;      // this guest's own temporary folder
  std::string logPath;  // what the guest wrote to /dev/ttyS1
};

// Boots a guest that runs |command|, a shell command line, as root on its console
// (TERM=xterm-256color, 80 x 25), then prints "kavro-guest: exit N" and powers off.
// False and a message when QEMU cannot be started.
bool BootGuest(Guest* guest, const std::string& command, std::string* error);

// Stops the guest if it still runs and removes its folder.
void StopGuest(Guest* guest);

// Pumps until the console's byte stream from |from| on holds |text|; returns the
// offset just past it, or std::string::npos when the guest ended or the time ran
// out. Unlike the screen, the stream keeps what a later clear wipes.
size_t WaitForOutput(Guest* guest, const std::string& text, size_t from = 0,
                     int timeoutMs = kGuestStepMs);

// Waits for the guest to power off; the status its command ended with, or -1 when
// it did not end in time or printed no status.
int GuestExit(Guest* guest, int timeoutMs = kGuestBootMs);

// What the guest has written to /dev/ttyS1 so far.
std::string GuestLog(const Guest& guest);

// Pumps until the guest's log holds |text|; false when the guest ended or the time
// ran out first.
bool WaitForLog(Guest* guest, const std::string& text, int timeoutMs = kGuestStepMs);

// Pumps until row |row| (from 1) reads exactly |text|, trailing blanks aside; false
// when the time ran out first. A serial line delivers a frame a few bytes at a time,
// so a row can show the new text before the rest of the old one is erased.
bool WaitForRowIs(Guest* guest, int row, const std::string& text, int timeoutMs = kGuestStepMs);

// Pumps until the cursor stands at |col|, |row| (from 1); false when the time ran
// out first. A serial line delivers a frame bit by bit: the text may show before
// the cursor has moved.
bool WaitForCursor(Guest* guest, int col, int row, int timeoutMs = kGuestStepMs);

// The screen and every byte of the console, for failure messages.
std::string GuestContext(Guest* guest);

// syscall name -> calls, from the table that `strace -c -U calls,name` writes; the
// row "total" holds them all.
std::map<std::string, long> SyscallCounts(const std::string& table);

// A shell command for the guest that writes the text |bytes|, CR and LF included,
// to |path| byte for byte.
std::string WriteFileCommand(const std::string& path, const std::string& bytes);
