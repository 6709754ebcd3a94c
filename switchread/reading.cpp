// What a read of the matrix means: the rules, and their words.

#include "switchread/reading.h"

#include <bit>

#include "util/clock.h"

namespace switchread {

namespace {

constexpr uint32_t kAddressBits = 0xFFFF;

// The addresses (bit per address) of a line's positions in |positions|.
uint32_t LineAddresses(uint32_t positions, portio::SenseLine line) {
  uint32_t onLine = positions & portio::LinePositions(line);
  uint32_t addresses = 0;
  for (; onLine != 0; onLine &= onLine - 1) {
    addresses |= uint32_t{1} << (std::countr_zero(onLine) / 2);
  }
  return addresses;
}

// A read as switches: nothing closed when a line is whole.
uint32_t AsSwitches(uint32_t read) { return WholeLines(read) != 0 ? 0 : read; }

// Keeps what |refused| says of each line, less the positions that changed within
// kBounceNs before, and drops from the recent entries the positions that change now
// (|changed|): a bounce around a real change is no flicker.
void NoteRefusals(SwitchReader* reader, uint32_t refused, uint32_t changed, int64_t nowNs) {
  // The usual poll, at rest: nothing to keep or drop.
  if (refused == 0 && changed == 0) return;
  uint32_t bouncing = 0;
  for (uint32_t left = refused; left != 0; left &= left - 1) {
    int position = std::countr_zero(left);
    ++reader->refusedCount[position];
    int64_t changedNs = reader->changedNs[position];
    if (changedNs != 0 && nowNs - changedNs < kBounceNs) bouncing |= uint32_t{1} << position;
  }
  if (refused != 0) ++reader->refusedReads;
  for (int index = 0; index < 2; ++index) {
    portio::SenseLine line = static_cast<portio::SenseLine>(index + 1);
    for (RefusedRead& entry : reader->recent[index]) {
      if (entry.ns != 0 && nowNs - entry.ns < kBounceNs) entry.refused &= ~changed;
    }
    uint32_t counted = refused & ~bouncing & ~changed & portio::LinePositions(line);
    if (counted == 0) continue;
    reader->recent[index][reader->recentNext[index]] = RefusedRead{nowNs, counted};
    reader->recentNext[index] = (reader->recentNext[index] + 1) % kRecentRefusals;
  }
}

// The lines that flicker at |nowNs|, judged on the refusals old enough that a
// bounce would have shown itself by now. A line that flickers goes on flickering
// until a whole window has passed without a refusal on it, so that it is named once
// however its refusals come and go.
uint8_t FlickeringLines(const SwitchReader& reader, int64_t nowNs) {
  uint8_t lines = 0;
  for (int index = 0; index < 2; ++index) {
    // The ring holds its entries in order: when the newest is out of the window, so
    // are the others.
    const RefusedRead& newest =
        reader.recent[index][(reader.recentNext[index] + kRecentRefusals - 1) % kRecentRefusals];
    if (newest.ns == 0 || nowNs - newest.ns >= kFlickerWindowNs) continue;
    int reads = 0;
    uint32_t positions = 0;
    for (const RefusedRead& entry : reader.recent[index]) {
      int64_t age = nowNs - entry.ns;
      if (entry.ns == 0 || entry.refused == 0 || age < kBounceNs || age >= kFlickerWindowNs) {
        continue;
      }
      ++reads;
      positions |= entry.refused;
    }
    portio::SenseLine line = static_cast<portio::SenseLine>(index + 1);
    bool was = (reader.flickering >> index & 1) != 0;
    if ((was && reads > 0) ||
        (reads >= kFlickerReads &&
         std::popcount(LineAddresses(positions, line)) >= kFlickerAddresses)) {
      lines |= static_cast<uint8_t>(1 << index);
    }
  }
  return lines;
}

// Starts the count of time for stuck switches and quiet at |nowNs|, with |closed| closed.
void Restart(SwitchReader* reader, uint32_t closed, int64_t nowNs) {
  reader->startNs = nowNs;
  reader->closedAtStart = closed;
  reader->everClosed = false;
  reader->quiet = false;
}

// The stuck switches and the quiet, once |reader->closed| is this read's.
void JudgeSwitches(SwitchReader* reader, uint32_t before, int64_t nowNs, ReadNews* news) {
  uint32_t closed = reader->closed;
  for (uint32_t opened = before & ~closed; opened != 0; opened &= opened - 1) {
    int position = std::countr_zero(opened);
    reader->closedNs[position] = 0;
  }
  for (uint32_t closing = closed & ~before; closing != 0; closing &= closing - 1) {
    reader->closedNs[std::countr_zero(closing)] = nowNs;
  }
  reader->stuck &= closed;
  reader->closedAtStart &= closed;
  for (uint32_t held = closed & ~reader->stuck; held != 0; held &= held - 1) {
    int position = std::countr_zero(held);
    uint32_t bit = uint32_t{1} << position;
    bool sinceStart = (reader->closedAtStart & bit) != 0;
    if ((sinceStart && nowNs - reader->startNs >= kStuckAtStartNs) ||
        nowNs - reader->closedNs[position] >= kStuckNs) {
      reader->stuck |= bit;
      news->stuck |= bit;
    }
  }
  if (closed != 0) {
    if (!reader->everClosed) {
      reader->everClosed = true;
      uint32_t fresh = closed & ~before;
      reader->firstClosed = portio::PositionSwitch(std::countr_zero(fresh != 0 ? fresh : closed));
    }
    if (reader->quiet) {
      reader->quiet = false;
      news->quietEnded = true;
    }
  } else if (!reader->everClosed && !reader->quiet && !reader->noInterface &&
             nowNs - reader->startNs >= kQuietNs) {
    reader->quiet = true;
    news->quietBegan = true;
  }
}

}  // namespace

uint8_t WholeLines(uint32_t read) {
  uint8_t lines = 0;
  if (LineAddresses(read, portio::kPaperEndLine) == kAddressBits) lines |= kPaperEndWhole;
  if (LineAddresses(read, portio::kBusyLine) == kAddressBits) lines |= kBusyWhole;
  return lines;
}

uint32_t ConfirmRead(uint32_t accepted, uint32_t first, uint32_t second, uint32_t* refused) {
  // Both whole: the port reads no interface, and the read is kept as read so that
  // it can be told which lines.
  if (WholeLines(first) != 0 && WholeLines(second) != 0) {
    *refused = 0;
    return second;
  }
  uint32_t was = AsSwitches(accepted);
  uint32_t one = AsSwitches(first);
  uint32_t disagree = one ^ AsSwitches(second);
  *refused = (one ^ was) & disagree;
  return (one & ~disagree) | (was & disagree);
}

bool NeedsSecondRead(const SwitchReader& reader, uint32_t first) {
  return first != reader.accepted;
}

void TakeRead(SwitchReader* reader, uint32_t first, uint32_t second, int64_t startNs, int64_t endNs,
              ReadNews* news) {
  *news = ReadNews{};
  uint32_t refused = 0;
  uint32_t read = NeedsSecondRead(*reader, first)
                      ? ConfirmRead(reader->accepted, first, second, &refused)
                      : first;
  reader->accepted = read;
  const bool firstRead = !reader->started;
  reader->started = true;
  reader->lastReadNs = endNs;

  uint8_t whole = WholeLines(read);
  bool answeredNow = false;
  if (whole != 0) {
    reader->wholeLines = whole;
    reader->answeringNs = 0;
    if (!reader->noInterface) {
      reader->noInterface = true;
      reader->quiet = false;
      news->lost = true;
    }
  } else if (reader->noInterface) {
    if (reader->answeringNs == 0) reader->answeringNs = endNs;
    if (endNs - reader->answeringNs >= kAnswerAfterNs) {
      reader->noInterface = false;
      reader->answeringNs = 0;
      news->answered = true;
      answeredNow = true;
    }
  }

  uint32_t before = reader->closed;
  if (reader->noInterface) {
    // Released at once, past any hold: no hand let go, the port stopped answering.
    reader->closed = 0;
    reader->debounce.read = 0;
  } else {
    reader->closed = DebounceSwitches(&reader->debounce, before, read, startNs, endNs, &news->worn);
  }
  uint32_t changed = before ^ reader->closed;
  NoteRefusals(reader, refused, changed, endNs);
  for (uint32_t left = changed; left != 0; left &= left - 1) {
    reader->changedNs[std::countr_zero(left)] = endNs;
  }
  uint8_t flickering = FlickeringLines(*reader, endNs);
  news->flickerBegan = flickering & ~reader->flickering;
  reader->flickering = flickering;

  if (firstRead || answeredNow) Restart(reader, reader->closed, endNs);
  JudgeSwitches(reader, before, endNs, news);
}

bool ReadSwitches(SwitchReader* reader, portio::PortBinding* port, ReadNews* news,
                  std::string* fault) {
  int64_t startNs = util::ClockNs(CLOCK_MONOTONIC);
  uint8_t statuses[portio::kSwitchAddresses];
  portio::SweepStatus(port, false, 1, statuses);
  uint32_t first = portio::ClosedPositions(statuses);
  uint32_t second = first;
  // At once, so that the change it confirms is not late by a poll; and with one check
  // of the port for both sweeps, which is all that ReadMatrix adds to a sweep.
  if (NeedsSecondRead(*reader, first)) {
    portio::SweepStatus(port, false, 1, statuses);
    second = portio::ClosedPositions(statuses);
  }
  if (!portio::CheckPort(port, true, fault)) return false;
  TakeRead(reader, first, second, startNs, util::ClockNs(CLOCK_MONOTONIC), news);
  return true;
}

bool SettledAlone(const SwitchReader& reader, int64_t nowNs, int* position) {
  if (reader.noInterface || std::popcount(reader.closed) != 1) return false;
  for (int64_t changedNs : reader.changedNs) {
    if (changedNs != 0 && nowNs - changedNs < kSettleNs) return false;
  }
  *position = std::countr_zero(reader.closed);
  return true;
}

std::string PositionWords(portio::SwitchId position) {
  return "address " + std::to_string(position.address) + ", " +
         (position.line == portio::kPaperEndLine ? "paper-end" : "busy") + " line";
}

std::string NoInterfaceWords(const SwitchReader& reader) {
  const char* lines = reader.wholeLines == (kPaperEndWhole | kBusyWhole) ? "paper-end and busy"
                      : reader.wholeLines == kPaperEndWhole              ? "paper-end"
                                                                         : "busy";
  return std::string("the port reads ") + lines +
         " active at every address, which no switches can do: no interface answers, so "
         "nothing counts as closed. Is the interface plugged in, and powered, and is this "
         "its port?";
}

std::string AnsweredWords() { return "the interface answers again; its switches count"; }

std::string FlickerWords(portio::SenseLine line) {
  return std::string("the ") + (line == portio::kPaperEndLine ? "paper-end" : "busy") +
         " line flickers at many addresses, changes that a second read at once does not "
         "confirm: a printer at work on this port, or a loose cable or ground. Those "
         "changes are left out";
}

std::string StuckWords(const SwitchReader& reader, int position, const std::string& control) {
  std::string where = PositionWords(portio::PositionSwitch(position));
  std::string what = control.empty() ? "the switch at " + where : control + " (" + where + ")";
  bool sinceStart = (reader.closedAtStart >> position & 1) != 0;
  return what + " has been closed " +
         (sinceStart ? std::string("since the start")
                     : "for " + std::to_string(kStuckNs / 1'000'000'000) + " s") +
         ": a switch stuck closed, or a hand resting on the stick";
}

std::string QuietWords() {
  return "no switch has closed for " + std::to_string(kQuietNs / 1'000'000'000) +
         " s: a printer at rest on this port, or the interface on another port. Close any "
         "switch to see where it is";
}

}  // namespace switchread
