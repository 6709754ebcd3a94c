// What a read of the matrix means: a port that is no interface, a change that a
// second read does not confirm, a line that flickers, a switch stuck closed, a port
// where nothing ever closes. Shared by every program that watches the switches, so
// that each says the same thing of the same read.
#pragma once

#include <cstdint>
#include <string>

#include "portio/portio.h"
#include "switchread/debounce.h"

namespace switchread {

// The whole-line rule. A line is whole in a read when it is active at all 16
// addresses. No wiring of sticks closes that: a port with nothing plugged in reads
// 0x7F or 0x78 (both lines whole), an unpowered or empty port 0xFF (paper-end
// whole) or 0x00 (busy whole), a port the kernel took away 0x00, a printer at work
// busy. A read with a whole line is no interface, and counts as nothing closed.
constexpr uint8_t kPaperEndWhole = 1;  // bits of WholeLines' answer
constexpr uint8_t kBusyWhole = 2;
uint8_t WholeLines(uint32_t read);

// The one-read glitch filter. When a read differs from the one accepted last, the
// matrix is read again at once, and only what both reads agree on is taken: a
// position where they differ keeps what was accepted before. A read with a whole
// line takes part as nothing closed, so a line that turned whole halfway through a
// read is no change either. The answer is the accepted read; |*refused| gets the
// positions that |first| changed and |second| did not confirm.
uint32_t ConfirmRead(uint32_t accepted, uint32_t first, uint32_t second, uint32_t* refused);

// How long a port that read no interface must read none before it is taken to
// answer again: a printer toggling busy, or a plug half in, is not an interface.
constexpr int64_t kAnswerAfterNs = 500'000'000;

// A flickering line: within kFlickerWindowNs, at least kFlickerReads reads refused
// a change on that line, at kFlickerAddresses addresses or more between them. A
// refusal at a position whose accepted state changes within kBounceNs of it is a
// contact's bounce around a real change, not a flicker, and does not count.
constexpr int64_t kFlickerWindowNs = 10'000'000'000;
constexpr int kFlickerReads = 4;
constexpr int kFlickerAddresses = 4;
constexpr int64_t kBounceNs = 50'000'000;
constexpr int kRecentRefusals = 8;  // refused reads remembered for each line

// A stuck switch: a position closed at the first read (or the first after the
// interface answered again) and still closed kStuckAtStartNs later, or closed for
// kStuckNs at a time. Either is named once for each time it closes: a stuck
// switch, or a hand resting on the stick.
constexpr int64_t kStuckAtStartNs = 5'000'000'000;
constexpr int64_t kStuckNs = 60'000'000'000;

// Nothing closed: no position closed for kQuietNs since the first read (or since
// the interface answered again): a printer at rest, or the interface on another port.
constexpr int64_t kQuietNs = 10'000'000'000;

// One refused read on one line, as the flicker rule keeps it.
struct RefusedRead {
  int64_t ns = 0;        // when; 0: no entry
  uint32_t refused = 0;  // the line's positions it refused, less those found bouncing
};

// What a program knows of the matrix from one read to the next. Zero-initialised,
// with |debounce.holdNs| set to the hold time, it is a reader that has read nothing.
// Times are CLOCK_MONOTONIC nanoseconds. The fields below |debounce| are for reading;
// only the procedures here write them.
struct SwitchReader {
  Debounce debounce;  // its holdNs is the hold time; 0 takes every change as read

  bool started = false;    // a read has been taken
  int64_t lastReadNs = 0;  // when the last read taken ended (its second read, if any)
  int64_t startNs = 0;     // when the first read (or the first since the interface answered) ended

  // The glitch filter's memory, and what it refused.
  uint32_t accepted = 0;  // the read accepted last, a whole line as read
  uint32_t refusedCount[portio::kMatrixPositions] = {};  // changes refused, by position
  uint32_t refusedReads = 0;                             // reads that refused anything
  RefusedRead recent[2][kRecentRefusals] = {};           // by line - 1, a ring
  int recentNext[2] = {};

  // The port's state.
  bool noInterface = false;      // reads have a whole line, or had one less than kAnswerAfterNs ago
  uint8_t wholeLines = 0;        // WholeLines of the read that began the state, or of the latest
  int64_t answeringNs = 0;       // since when reads have had no whole line; 0: not now
  uint8_t flickering = 0;        // lines (bit line - 1) that flicker now
  bool quiet = false;            // nothing has closed for kQuietNs since startNs
  bool everClosed = false;       // a position has closed since startNs
  portio::SwitchId firstClosed;  // the first position that closed since startNs

  // The switches.
  uint32_t closed = 0;  // the positions closed now, debounced; nothing while noInterface
  int64_t closedNs[portio::kMatrixPositions] = {};   // when each closed position closed
  uint32_t closedAtStart = 0;                        // of those, the ones closed at startNs
  int64_t changedNs[portio::kMatrixPositions] = {};  // when each position last changed
  uint32_t stuck = 0;  // closed positions named stuck since they closed
};

// What a read brought that a program may act on or say. Each flag is set at the one
// read where it happens.
struct ReadNews {
  bool lost = false;         // noInterface began: everything was released
  bool answered = false;     // noInterface ended: the interface answers again
  uint32_t worn = 0;         // positions found worn (DebounceSwitches)
  uint32_t stuck = 0;        // positions found stuck
  uint8_t flickerBegan = 0;  // lines (bit line - 1) that began to flicker
  bool quietBegan = false;   // nothing has closed for kQuietNs
  bool quietEnded = false;   // a position closed after quiet
};

// Whether a read of |first| is to be confirmed by a second one taken at once: it
// differs from the read accepted last (or is the first read, and has something
// closed or a whole line).
bool NeedsSecondRead(const SwitchReader& reader, uint32_t first);

// Takes one poll's read into |reader|: |first|, read between |startNs| and |endNs|,
// confirmed by |second| (ignored when NeedsSecondRead said no) through ConfirmRead,
// then the whole-line rule, the debounce, and the rules above; |*news| gets what
// happened. Allocates nothing.
void TakeRead(SwitchReader* reader, uint32_t first, uint32_t second, int64_t startNs, int64_t endNs,
              ReadNews* news);

// Reads the matrix of |port| as portio::ReadMatrix does (a sweep, then an exact
// CheckPort), again at once when NeedsSecondRead says so (both sweeps before the one
// check), and takes what it read (TakeRead), timed on CLOCK_MONOTONIC. False, with
// |fault|, when the port has stopped answering; the reader is then as it was.
bool ReadSwitches(SwitchReader* reader, portio::PortBinding* port, ReadNews* news,
                  std::string* fault);

// A switch closed alone and settled, the move a learning program takes for an
// attempt: exactly one position closed, and no position changed for kSettleNs (longer
// than any bounce) up to |nowNs|. True with that position in |*position|.
constexpr int64_t kSettleNs = 150'000'000;
bool SettledAlone(const SwitchReader& reader, int64_t nowNs, int* position);

// The words every program uses for what a reader says of the port.
// A position: "address 5, busy line".
std::string PositionWords(portio::SwitchId position);
// The port reads no interface (|reader.noInterface|): what it reads and what to
// check, e.g. "reads paper-end and busy active at every address: no interface
// answers; is it plugged in, powered, and on this port?".
std::string NoInterfaceWords(const SwitchReader& reader);
// The interface answers again: "the interface answers again".
std::string AnsweredWords();
// Line |line| flickers (kPaperEndLine or kBusyLine): the line and the likely causes.
std::string FlickerWords(portio::SenseLine line);
// Position |position| is stuck: "|control| (address 5, busy line) has been closed
// since the start", or "for a minute", then what it may be; |control| (e.g.
// "joystick 4's left") may be empty, for a position no control holds.
std::string StuckWords(const SwitchReader& reader, int position, const std::string& control);
// Nothing has closed (|reader.quiet|): how long, and what to check.
std::string QuietWords();

}  // namespace switchread
