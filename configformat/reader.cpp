// Reading the configuration file: its layout checked byte by byte, the entries
// turned into the control at each matrix position.

#include "configformat/configformat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/quote.h"

namespace configformat {

namespace {

// Where position |position| stands in the file, as an editor shows it.
std::string Place(int position) {
  portio::SwitchId at = portio::PositionSwitch(position);
  return "line " + std::to_string(at.address + 1) +
         (at.line == portio::kPaperEndLine ? ", columns 3-6" : ", columns 7-10");
}

std::string SizeMessage(uintmax_t size) {
  return "is " + std::to_string(size) +
         " bytes long; a configuration file is 190 bytes: 16 lines of 10 characters, "
         "CR LF after each but the last";
}

bool ParseEntry(std::string_view entry, JoyControl* control) {
  if (entry[0] != ' ' || entry[2] != ' ' || entry[1] < '1' || entry[1] > '0' + kJoysticks) {
    return false;
  }
  if (!ControlFromLetter(entry[3], &control->kind)) return false;
  control->joystick = static_cast<uint8_t>(entry[1] - '0');
  return true;
}

// True for the text kavrocfg writes where no control sits: " 1 *" on the
// paper-end line, " 2 *" on the busy line.
bool ReadsAsUnassigned(const JoyControl& control, portio::SenseLine line) {
  return control.kind == ControlKind::kExtra && control.joystick == line;
}

// Leaves out the joysticks that lack a main control, and keeps the positions where
// an extra button may hide behind the free positions' text, |doubtful| (SwitchBit).
void Settle(uint32_t doubtful, ConfigReading* reading) {
  ControlMap& map = reading->map;
  int extras = 0;
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    if (!JoystickConfigured(map, joystick)) {
      for (ControlKind kind : kAllControls) {
        portio::SwitchId& cell = MapCell(&map, joystick, kind);
        if (cell.line != portio::kNoLine) reading->partial[joystick - 1] |= 1 << ControlIndex(kind);
        cell = portio::SwitchId{};
      }
    } else if (MapCell(map, joystick, ControlKind::kExtra).line != portio::kNoLine) {
      ++extras;
    }
  }
  // kavrocfg asks for an extra button only once a joystick's five main controls are
  // learned, one per joystick and two in all; and every text it could have written
  // for joystick 1's extra (2's) is " 1 *" on paper-end (" 2 *" on busy).
  for (int joystick = 1; joystick <= 2; ++joystick) {
    if (JoystickConfigured(map, joystick) && extras < 2 &&
        MapCell(map, joystick, ControlKind::kExtra).line == portio::kNoLine) {
      reading->doubtfulExtra[joystick - 1] =
          doubtful & portio::LinePositions(static_cast<portio::SenseLine>(joystick));
    }
  }
}

// A file being written is read again, at most this often and this far apart: a
// save in place holds its lock for microseconds.
constexpr int kReadAttempts = 10;
constexpr unsigned kReadPauseMicroseconds = 1000;

enum class Reading { kWhole, kChanged, kFailed };

bool SameContent(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// Reads the configuration file |fd| from its start into |bytes| and |length| once,
// under a shared lock: kChanged where a writer holds the exclusive lock (a save in
// place, while the bytes are part old, part new), or the file's length or times
// changed while it was read (another program writing it in place); kFailed with a
// message for a file of another length or one that cannot be read.
Reading ReadOnce(int fd, char (&bytes)[kConfigFileBytes], size_t* length, std::string* error) {
  // A file system without locks is read all the same, checked by its times alone.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return Reading::kChanged;
  struct stat before;
  struct stat after;
  Reading read = Reading::kWhole;
  *length = 0;
  if (fstat(fd, &before) != 0) {
    *error = std::string("cannot be read: ") + strerror(errno);
    read = Reading::kFailed;
  } else if (before.st_size != static_cast<off_t>(kConfigFileBytes)) {
    *error = SizeMessage(static_cast<uintmax_t>(before.st_size));
    read = Reading::kFailed;
  }
  while (read == Reading::kWhole && *length < kConfigFileBytes) {
    ssize_t n = pread(fd, bytes + *length, kConfigFileBytes - *length, static_cast<off_t>(*length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot be read: ") + strerror(errno);
      read = Reading::kFailed;
    }
    if (n <= 0) break;  // cut short meanwhile: the times say so, else the parser does
    *length += static_cast<size_t>(n);
  }
  if (read == Reading::kWhole && (fstat(fd, &after) != 0 || !SameContent(before, after))) {
    read = Reading::kChanged;
  }
  (void)flock(fd, LOCK_UN);
  return read;
}

}  // namespace

bool ParseConfiguration(std::string_view bytes, ConfigReading* reading, std::string* error) {
  if (bytes.size() != kConfigFileBytes) {
    *error = SizeMessage(bytes.size());
    return false;
  }
  ConfigReading parsed;
  uint32_t doubtful = 0;
  // The position that names each control beyond doubt, -1 while none does.
  int namedAt[kJoysticks][kControlKinds];
  std::fill(&namedAt[0][0], &namedAt[0][0] + kJoysticks * kControlKinds, -1);

  for (portio::SwitchAddress address = 0; address < portio::kSwitchAddresses; ++address) {
    std::string_view line = bytes.substr(address * kConfigLineStride, kConfigLineLength);
    std::string number = AddressLabel(address);
    if (line.substr(0, 2) != number) {
      *error = "line " + std::to_string(address + 1) +
               ", columns 1-2: " + util::QuotedText(line.substr(0, 2)) + " where the address '" +
               number + "' belongs";
      return false;
    }
    for (portio::SenseLine sense : {portio::kPaperEndLine, portio::kBusyLine}) {
      int position = portio::PositionNumber(address, sense);
      std::string_view text = line.substr(EntryColumn(sense), kEntryLength);
      JoyControl control;
      if (!ParseEntry(text, &control)) {
        *error = Place(position) + ": " + util::QuotedText(text) +
                 " is not an entry: a space, a joystick 1 to 6, a space and one of "
                 "the letters l r u d f *";
        return false;
      }
      if (ReadsAsUnassigned(control, sense)) {
        doubtful |= portio::SwitchBit(address, sense);
        continue;
      }
      int& named = namedAt[control.joystick - 1][ControlIndex(control.kind)];
      if (named >= 0) {
        *error = "joystick " + std::to_string(control.joystick) + " " + ControlWord(control.kind) +
                 " is named twice: " + Place(named) + " and " + Place(position);
        return false;
      }
      named = position;
      MapCell(&parsed.map, control.joystick, control.kind) = portio::PositionSwitch(position);
    }
    std::string_view end = bytes.substr(address * kConfigLineStride + kConfigLineLength, 2);
    if (address + 1 < portio::kSwitchAddresses && end != "\r\n") {
      *error = "line " + std::to_string(address + 1) + " ends in " + util::QuotedText(end) +
               " where CR LF belongs";
      return false;
    }
  }
  parsed.named = parsed.map;
  Settle(doubtful, &parsed);
  *reading = parsed;
  return true;
}

bool ReadConfiguration(const std::string& path, ConfigReading* reading, std::string* error) {
  // Without waiting: a FIFO would keep a plain open waiting for a writer that may
  // never come. Anything but a regular file is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = util::ShownText(path) + ": cannot be opened: " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = util::ShownText(path) + ": is not a file";
    return false;
  }
  char bytes[kConfigFileBytes];
  size_t length = 0;
  Reading read = Reading::kChanged;
  for (int attempt = 0; attempt < kReadAttempts && read == Reading::kChanged; ++attempt) {
    if (attempt > 0) usleep(kReadPauseMicroseconds);
    read = ReadOnce(fd, bytes, &length, error);
  }
  close(fd);
  if (read == Reading::kChanged) {
    *error = "is being written: it was locked or changed at each of " +
             std::to_string(kReadAttempts) + " readings " +
             std::to_string(kReadPauseMicroseconds / 1000) +
             " ms apart; read it again once the writing is done";
  }
  if (read != Reading::kWhole ||
      !ParseConfiguration(std::string_view(bytes, length), reading, error)) {
    *error = util::ShownText(path) + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace configformat
