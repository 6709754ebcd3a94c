// The configuration file: sixteen lines, one per switch address, that say which
// joystick control sits at each matrix position. Its writer (kavrocfg), its reader
// (kavrojoy), and the rules that turn a typed name into the file's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/controls.h"
#include "portio/matrix.h"

namespace configformat {

// The layout: line k (k = 0 to 15) holds k in decimal padded with a blank to two
// columns, the entry of (k, paper-end) in columns 3 to 6 and of (k, busy) in
// columns 7 to 10. CR LF follows every line but the last: 16 * 10 + 15 * 2 bytes.
constexpr size_t kConfigLineLength = 10;
constexpr size_t kConfigLineStride = kConfigLineLength + 2;
constexpr size_t kConfigFileBytes = 190;
static_assert(kConfigFileBytes == portio::kSwitchAddresses * kConfigLineStride - 2);

// An entry is four characters: a blank, the joystick 1 to 6, a blank and the
// control's letter. A position no control holds is written as the entry of
// joystick 1's extra on the paper-end line (" 1 *") and of joystick 2's on the
// busy line (" 2 *").
constexpr size_t kEntryLength = 4;

// The two columns that open line |address|: "0 " to "9 ", "10" to "15".
std::string AddressLabel(portio::SwitchAddress address);

// Where the entry of |line| starts within its line, counted from 0.
constexpr size_t EntryColumn(portio::SenseLine line) {
  return line == portio::kPaperEndLine ? 2 : 6;
}

// Appends the entry of the position (|address|, |line|) and returns true when a
// cell of |map| holds it; appends nothing and returns false otherwise. Cells are
// searched joystick-major and the first match wins.
bool WriteSwitchEntry(std::string* out, const ControlMap& map, uint8_t address,
                      portio::SenseLine line);

// The whole file for |map|: kConfigFileBytes bytes.
std::string FormatConfiguration(const ControlMap& map);

// A file read back: what it means in use.
//
// The file writes a position no control holds as " 1 *" on the paper-end line and
// " 2 *" on the busy line: the very text of joystick 1's extra button on paper-end
// and of joystick 2's on busy. Nothing in the file tells the two apart, so such a
// text is never read as a button. Where kavrocfg could have written that extra
// there (its joystick exists, names no extra elsewhere, and fewer than two other
// extras are named), the positions are kept in doubtfulExtra, for the program to
// say so; where it could not, the text is plainly a position no control holds.
struct ConfigReading {
  // The joysticks that exist (JoystickConfigured) with every control the file
  // names beyond doubt; every cell of the other joysticks unassigned.
  ControlMap map;
  // By joystick - 1 (1 and 2 only): the positions, as SwitchBit, where that
  // joystick's extra button may stand but cannot be told from a free position.
  uint32_t doubtfulExtra[kJoysticks] = {};
  // Every control the file names beyond doubt, at its position, the joysticks left
  // out included: the file as it stands, FormatConfiguration(named) being its bytes.
  ControlMap named;
  // By joystick - 1: the controls the file names of a joystick left out for want
  // of a main control, a bit for each (1 << ControlIndex); its switches press
  // nothing. 0 for a joystick that exists or that the file does not name.
  uint8_t partial[kJoysticks] = {};
};

// Reads the kConfigFileBytes bytes of a configuration file into |reading|.
//
// Refused, with false and a message that names the line and columns: another
// length, an address column that is not the line's own, an entry of another form,
// a line end other than CR LF, and any control named at two positions beyond doubt.
bool ParseConfiguration(std::string_view bytes, ConfigReading* reading, std::string* error);

// Reads and parses the file at |path|; on failure the message starts with the path,
// as util::ShownText shows it (quoted, with escapes, where it holds a control byte).
// Anything but a regular file (a FIFO, a device, a directory) is refused at once.
// What is parsed is one whole state of the file: it is read under a shared flock(2)
// (which a save in place holds exclusively while it writes), and read again where
// the lock is held or the file's length or times changed during the reading (so a
// program that writes it in place without the lock is caught where it writes
// during a reading); after 10 readings, 1 ms apart, that all met a writer, the
// file is refused as being written.
bool ReadConfiguration(const std::string& path, ConfigReading* reading, std::string* error);

// What a program tells the user, once, of what |reading| leaves out and why: one
// sentence for each joystick left out and each doubtful extra button, with what to
// do. Empty for a file that leaves nothing out.
std::vector<std::string> ReadingNotes(const ConfigReading& reading);

// The longest name a file is given: the first characters of the typed line.
constexpr size_t kMaxConfigName = 8;

// The name a typed line gives: its first kMaxConfigName bytes with a to z
// upper-cased (other bytes as typed), cut before a UTF-8 character that those
// bytes would split. A name holds only characters the screen shows as typed:
// printable ASCII other than '.' and '/', and well-formed UTF-8 characters that are
// visible. False when the name is empty or holds anything else (a control
// character, a byte that makes no UTF-8 character, an invisible character); the
// line is then read again.
//
// |columns|, where the line was typed on a console, says how many columns the
// console gives a character of several bytes (console::CharacterColumns): a name
// then also holds none that it cannot place (-1), does not begin with one of no
// columns (an accent with no character of the name to stand on), and the cut
// keeps a character with the accents that follow it, or leaves them all out.
using CharacterColumns = int (*)(uint32_t code);
bool ConfigNameFromLine(std::string_view line, std::string* name,
                        CharacterColumns columns = nullptr);

// |directory|, a '/' unless it already ends in one, |name| and ".cfg".
std::string ConfigPathFor(std::string_view directory, std::string_view name);

// The folder configuration files are looked for in by name: |kavroPath| (KAVROPATH)
// when it is not empty, else ~/kavro from |home| (HOME), where `make run` has
// kavrocfg save them; empty when both are.
std::string ConfigDirectory(std::string_view kavroPath, std::string_view home);

// The file a command line's |word| names. A word with a '/' is the file's path, as
// given. Any other word is first a name as typed to kavrocfg, with or without
// ".cfg" in either case: the file kavrocfg saved under it in |directory|
// (ConfigDirectory), when that exists; else a file |word| in the current folder.
// When neither exists, false and a message saying where it looked; |path| is then
// the first place looked. Outside text in the message is shown as ShownText does.
bool FindConfigFile(std::string_view word, std::string_view directory, std::string* path,
                    std::string* error);

}  // namespace configformat
