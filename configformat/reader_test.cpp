// The configuration file's reader: the file kavrocfg writes read back position by
// position, what it means in use (the joysticks that exist, the doubtful "not
// assigned" texts), and every way a file is refused.

#include "configformat/configformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "tests/harness/configs.h"
#include "tests/harness/terminal.h"

namespace configformat {

namespace {

// CR LF goes between the lines and not after the last, so 16 lines of 10 characters make 16 * 10 +
// 15 * 2 = 190 bytes, the one length the parser accepts. Nothing here checks the lines, so a test
// can join faulty ones as well.
std::string FileOf(const std::vector<std::string>& lines) {
  std::string file;
  for (size_t i = 0; i < lines.size(); ++i) {
    file += lines[i];
    if (i + 1 < lines.size()) file += "\r\n";
  }
  return file;
}

// The example file's lines, to be changed and joined again.
std::vector<std::string> ExampleLines() {
  std::vector<std::string> lines;
  std::string_view file = kWorkedExampleFile;
  // The search runs again before each round, on what remove_prefix left of the view. The loop ends
  // at the first remainder without CR LF, which is the last line; it is added after the loop,
  // since no line end follows it.
  for (size_t end; (end = file.find("\r\n")) != std::string_view::npos;
       file.remove_prefix(end + 2)) {
    lines.emplace_back(file.substr(0, end));
  }
  lines.emplace_back(file);
  return lines;
}

// The control closing (|address|, |line|) operates; joystick 0 for none.
JoyControl At(const ControlMap& map, unsigned address, portio::SenseLine line) {
  JoyControl control;
  // The result is dropped on purpose: a caller that expects no control looks for joystick 0 in
  // what comes back.
  ControlAt(map, portio::SwitchId{static_cast<uint8_t>(address), line}, &control);
  return control;
}

// For files that must parse. The failed expectation does not end the test; since
// ParseConfiguration fills |reading| only on success, a refused file gives back an untouched
// ConfigReading and the caller's own checks run against that.
ConfigReading Parsed(const std::string& file) {
  ConfigReading reading;
  std::string error;
  EXPECT_TRUE(ParseConfiguration(file, &reading, &error)) << error;
  return reading;
}

// Short names for the two sense lines, so that the tables of cases below stay readable.
constexpr portio::SenseLine P = portio::kPaperEndLine, B = portio::kBusyLine;

TEST(ParseConfiguration, TheWorkedExampleReadsPositionByPosition) {
  std::string file = FileOf(ExampleLines());
  ASSERT_EQ(file.size(), 190u);
  ConfigReading reading = Parsed(file);
  for (unsigned address = 0; address < 15; ++address) {
    // The example holds five addresses per joystick, with joysticks 1 to 3 on the paper-end line
    // and 4 to 6 at the same addresses on the busy line. Address 7 gives 7 / 5 + 1 = joystick 2
    // and kind 7 % 5 + 1 = 3, which is up; the cast needs the main kinds numbered from 1 in the
    // order left, right, up, down, fire.
    int joystick = static_cast<int>(address / 5) + 1;
    ControlKind kind = static_cast<ControlKind>(address % 5 + 1);
    EXPECT_EQ(At(reading.map, address, P).joystick, joystick) << address;
    EXPECT_EQ(At(reading.map, address, P).kind, kind) << address;
    EXPECT_EQ(At(reading.map, address, B).joystick, joystick + 3) << address;
    EXPECT_EQ(At(reading.map, address, B).kind, kind) << address;
  }
  // An extra reads as a free position only where its joystick number equals the number of the
  // line. Joystick 3 equals neither line's number, so its extra is taken as named.
  EXPECT_EQ(At(reading.map, 15, B).joystick, 3);
  EXPECT_EQ(At(reading.map, 15, B).kind, ControlKind::kExtra);
  // " 1 *" at 15 paper-end is the free position, or joystick 1's extra: no button,
  // and a doubt to tell of.
  EXPECT_EQ(At(reading.map, 15, P).joystick, 0);
  // Joystick 3's is the only extra named, which leaves room for a second one, so joystick 1's
  // doubt is kept. Joystick 2 has none because the example has no " 2 *" on the busy line.
  EXPECT_EQ(reading.doubtfulExtra[0], portio::SwitchBit(15, P));
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    EXPECT_TRUE(JoystickConfigured(reading.map, joystick)) << joystick;
    if (joystick > 1) {
      EXPECT_EQ(reading.doubtfulExtra[joystick - 1], 0u) << joystick;
    }
    EXPECT_EQ(reading.partial[joystick - 1], 0) << joystick;
  }
}

// A map kavrocfg may learn: joysticks 1 to |joysticks| with their five main
// controls, at most one extra each and two in all, on distinct positions. With
// |anyCells|, any cells at all on distinct positions: joysticks short of a main
// control, and more extras, as a file edited by hand may name.
ControlMap RandomMap(std::mt19937* random, bool anyCells) {
  // Positions are handed out from the back of a shuffled list and removed as they go, which keeps
  // them distinct. That matters because the file has room for one control per position.
  std::vector<int> free(portio::kMatrixPositions);
  for (int position = 0; position < portio::kMatrixPositions; ++position) free[position] = position;
  std::shuffle(free.begin(), free.end(), *random);
  int joysticks = std::uniform_int_distribution<int>(1, kJoysticks)(*random);
  ControlMap map;
  int extras = 0;
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    for (ControlKind kind : kAllControls) {
      bool taken;
      if (anyCells) {
        // Each cell is taken three times in four. There are 6 * 6 = 36 cells for 32 positions, so
        // the list can run out, and the check for an empty list below then skips the cells that
        // are left.
        taken = (*random)() % 4 != 0;
      } else {
        // Extras are often passed, as by joysticks without one.
        taken = joystick <= joysticks &&
                (kind != ControlKind::kExtra || (extras < 2 && (*random)() % 3 != 0));
      }
      if (!taken || free.empty()) continue;
      extras += kind == ControlKind::kExtra;
      MapCell(&map, joystick, kind) = portio::PositionSwitch(free.back());
      free.pop_back();
    }
  }
  return map;
}

// Every map written reads back as the joysticks and controls it had, and no more:
// a joystick short of a main control is left out (and told of), a position no cell
// of a joystick that exists holds presses nothing, and the extras whose text is
// that of a free position are not read but told of, with every position that might
// hold them.
TEST(ParseConfiguration, RandomMapsReadBackAsTheyWereAndNoMore) {
  // The seed is fixed, so a failing round can be run again. Even rounds use maps kavrocfg may
  // learn, odd rounds use any cells.
  std::mt19937 random(29);
  for (int round = 0; round < 4000; ++round) {
    ControlMap map = RandomMap(&random, round % 2 == 1);
    std::string file = FormatConfiguration(map);
    SCOPED_TRACE(testing::Message() << "round " << round << ", file:\n" << file);
    ConfigReading reading;
    std::string error;
    // No random map may be refused: each cell is written at one position, so no control is named
    // twice, and the free positions' texts, however many, are not counted as names.
    ASSERT_TRUE(ParseConfiguration(file, &reading, &error)) << error;

    bool exists[kJoysticks] = {}, hidden[kJoysticks] = {};
    int plainExtras = 0;  // extras of joysticks that exist, whose text is beyond doubt
    for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
      int mains = 0;
      uint8_t named = 0;
      portio::SwitchId extra = MapCell(map, joystick, ControlKind::kExtra);
      // The enum's value is compared with the joystick number: joystick 1's extra on paper-end (1)
      // or joystick 2's on busy (2) is written exactly like a free position, so the reader cannot
      // see it. For joysticks 3 to 6 this is never true.
      hidden[joystick - 1] = extra.line != portio::kNoLine && extra.line == joystick;
      for (ControlKind kind : kAllControls) {
        // What the reader can know of this cell: it has a position, and its text is not that of a
        // free one. The counts and bits below are built from this and not from the map itself.
        bool inFile = MapCell(map, joystick, kind).line != portio::kNoLine &&
                      !(kind == ControlKind::kExtra && hidden[joystick - 1]);
        mains += inFile && kind != ControlKind::kExtra;
        if (inFile) named |= static_cast<uint8_t>(1 << ControlIndex(kind));
      }
      exists[joystick - 1] = mains == 5;
      // The counterpart of the count in Settle: an extra uses up one of the two places only if its
      // joystick exists and its text is beyond doubt. A hidden extra must not count, or the doubt
      // about it would be lost.
      plainExtras += exists[joystick - 1] && extra.line != portio::kNoLine && !hidden[joystick - 1];
      EXPECT_EQ(JoystickConfigured(reading.map, joystick), exists[joystick - 1]) << joystick;
      // The bits are kept only for a joystick that is left out. One with all five main controls
      // has 0 here, whether or not it has an extra.
      EXPECT_EQ(reading.partial[joystick - 1], exists[joystick - 1] ? 0 : named) << joystick;
      for (ControlKind kind : kAllControls) {
        portio::SwitchId expected = MapCell(map, joystick, kind);
        // A cell expected to be empty is compared with a default SwitchId, address as well as
        // line, so a left-over address in a cleared cell would fail too.
        if (!exists[joystick - 1] || (kind == ControlKind::kExtra && hidden[joystick - 1])) {
          expected = portio::SwitchId{};
        }
        portio::SwitchId cell = MapCell(reading.map, joystick, kind);
        EXPECT_EQ(cell.address, expected.address) << joystick << " " << ControlWord(kind);
        EXPECT_EQ(cell.line, expected.line) << joystick << " " << ControlWord(kind);
      }
    }
    for (int position = 0; position < portio::kMatrixPositions; ++position) {
      portio::SwitchId at = portio::PositionSwitch(position);
      JoyControl held, read;
      // FindCell has to come first: |held| names a joystick to index with only once a cell was
      // found. The same position is then asked of the map that was read, so a switch of a joystick
      // left out, or of a hidden extra, must press nothing.
      bool operates = FindCell(map, at, &held) && exists[held.joystick - 1] &&
                      !(held.kind == ControlKind::kExtra && hidden[held.joystick - 1]);
      EXPECT_EQ(ControlAt(reading.map, at, &read), operates) << position;
      if (operates) {
        EXPECT_EQ(read.joystick, held.joystick) << position;
        EXPECT_EQ(read.kind, held.kind) << position;
      }
    }
    // Joystick 1's extra may hide among the free paper-end positions (2's among the
    // busy ones) while it exists and names no extra, and two extras are not named.
    for (int joystick = 1; joystick <= 2; ++joystick) {
      portio::SwitchId extra = MapCell(map, joystick, ControlKind::kExtra);
      uint32_t maybe = 0;
      // The conditions under which Settle keeps doubtful positions, worked out from the map that
      // was written: the joystick exists, no extra of its own is named, and fewer than two extras
      // are named in all.
      bool room = exists[joystick - 1] &&
                  !(extra.line != portio::kNoLine && !hidden[joystick - 1]) && plainExtras < 2;
      for (int address = 0; room && address < portio::kSwitchAddresses; ++address) {
        portio::SwitchId at{static_cast<uint8_t>(address),
                            static_cast<portio::SenseLine>(joystick)};
        JoyControl held;
        // A position reads as free if no cell holds it or if this joystick's own hidden extra
        // does. One held by a joystick that is left out still carries that joystick's text, so it
        // is not in doubt.
        if (!FindCell(map, at, &held) ||
            (held.joystick == joystick && held.kind == ControlKind::kExtra)) {
          maybe |= portio::SwitchBit(at.address, at.line);
        }
      }
      EXPECT_EQ(reading.doubtfulExtra[joystick - 1], maybe) << joystick;
    }
  }
}

// Builds the expected mask with the same SwitchBit the parser uses, so the cases can list
// addresses and need not know how the bits are laid out.
uint32_t Bits(std::initializer_list<unsigned> addresses, portio::SenseLine line) {
  uint32_t bits = 0;
  for (unsigned address : addresses) bits |= portio::SwitchBit(address, line);
  return bits;
}

// The five main controls have the low bits, left being bit 0; the extra is the next bit, 0x20.
constexpr uint8_t kAllMain = 0x1F;

// Files read for what they mean: which joysticks exist, which extras stay in doubt,
// which joysticks are left out and why, and what the user is told.
TEST(ParseConfiguration, WhatAFileMeansAndWhatItLeavesOpen) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> lines;  // replaced lines of the example
    uint8_t configured;                              // bit joystick - 1
    uint32_t doubt1, doubt2;
    uint8_t partial[kJoysticks];
    std::vector<std::string> notes;  // what the user is told, or how each line begins
  };
  // Two joysticks on the paper-end line and no extras. Paper-end 10 to 15 and the whole busy line
  // carry the texts of free positions, so both joysticks' extras stay in doubt.
  const char* const kTwo[] = {"0  1 l 2 *", "1  1 r 2 *", "2  1 u 2 *", "3  1 d 2 *",
                              "4  1 f 2 *", "5  2 l 2 *", "6  2 r 2 *", "7  2 u 2 *",
                              "8  2 d 2 *", "9  2 f 2 *", "10 1 * 2 *", "11 1 * 2 *",
                              "12 1 * 2 *", "13 1 * 2 *", "14 1 * 2 *", "15 1 * 2 *"};
  std::vector<std::pair<int, const char*>> two, one;
  for (int line = 0; line < 16; ++line) two.push_back({line, kTwo[line]});
  // Replaces addresses 5 to 9, which frees joystick 2's switches and puts " 1 *" on the busy line
  // at address 7. There it can only be joystick 1's extra, so that joystick has no doubt left, and
  // joystick 2, which no longer exists, has none either.
  const char* const kOne[] = {"5  1 * 2 *", "6  1 * 2 *", "7  1 * 1 *", "8  1 * 2 *", "9  1 * 2 *"};
  one = two;
  for (int line = 5; line < 10; ++line) one[line].second = kOne[line - 5];
  const Case cases[] = {
      {"the example: joystick 1's extra may be at 15 paper-end",
       {},
       0x3F,
       Bits({15}, P),
       0,
       {},
       {"joystick 1's extra button is left out: the file reads '1 *' at address 15 of the "
        "paper-end line, which kavrocfg writes both for that button and for a switch no "
        "control holds, so that switch presses nothing. If joystick 1 has an extra button "
        "there, learn the joysticks again with it as joystick 2 to 6: an extra button on the "
        "paper-end line is told apart for every joystick but 1, on the busy line for every "
        "joystick but 2"}},
      {"joystick 1's extra on busy: 15 paper-end is free beyond doubt",
       {{15, "15 1 * 1 *"}},
       0x3F,
       0,
       0,
       {},
       {}},
      {"one extra named beyond doubt: joystick 1's or 2's may hide",
       {{10, "10 3 l 2 *"},
        {11, "11 3 r 2 *"},
        {12, "12 3 u 2 *"},
        {13, "13 3 d 2 *"},
        {14, "14 3 f 2 *"}},
       0x1F,
       Bits({15}, P),
       Bits({10, 11, 12, 13, 14}, B),
       {},
       {"joystick 1's extra button is left out: the file reads '1 *' at address 15 of",
        "joystick 2's extra button is left out: the file reads '2 *' at addresses 10, 11, "
        "12, 13 and 14 of the busy line"}},
      {"two extras named beyond doubt: no room for a third",
       {{10, "10 3 l 4 *"},
        {11, "11 3 r 2 *"},
        {12, "12 3 u 2 *"},
        {13, "13 3 d 2 *"},
        {14, "14 3 f 2 *"}},
       0x1F,
       0,
       0,
       {},
       {}},
      {"--joysticks 2, no extras: each joystick's extra may hide",
       two,
       0x03,
       Bits({10, 11, 12, 13, 14, 15}, P),
       Bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, B),
       {},
       {"joystick 1's extra button is left out: the file reads '1 *' at addresses 10, 11, 12, "
        "13, 14 and 15 of the paper-end line, which kavrocfg writes both for that button and "
        "for a switch no control holds, so those switches press nothing. If joystick 1 has an "
        "extra button at one of them, learn the joysticks again with it as joystick 2 to 6: "
        "an extra button on the paper-end line is told apart for every joystick but 1, on the "
        "busy line for every joystick but 2",
        "joystick 2's extra button is left out: the file reads '2 *' at addresses 0, 1, 2, 3, "
        "4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 and 15 of the busy line, which kavrocfg writes "
        "both for that button and for a switch no control holds, so those switches press "
        "nothing. If joystick 2 has an extra button at one of them, learn the joysticks "
        "again with it as joystick 1 or 3 to 6: an extra button on the paper-end line is "
        "told apart for every joystick but 1, on the busy line for every joystick but 2"}},
      {"--joysticks 1 with its extra on busy: one joystick, nothing in doubt",
       one,
       0x01,
       0,
       0,
       {},
       {}},
      {"a joystick short of a main control is left out, its extra too",
       {{0, "0  5 * 4 l"}},
       0x3E,
       0,
       0,
       {kAllMain & ~1},
       {"joystick 1 is left out: the file names its right, up, down and fire but not its "
        "left, and a joystick needs all five of left, right, up, down and fire; its switches "
        "press nothing"}},
      {"a joystick named by its extra alone",
       [&] {
         // A copy is changed, so |one| stays as it is for its own case. " 3 *" on the paper-end
         // line is beyond doubt, yet an extra alone does not make a joystick: only its bit 0x20
         // shows up, in |partial|.
         auto lines = one;
         lines[12].second = "12 3 * 2 *";
         return lines;
       }(),
       0x01,
       0,
       0,
       {0, 0, 0x20},
       {"joystick 3 is left out: the file names its extra but not its left, right, up, down "
        "and fire, and a joystick needs all five of left, right, up, down and fire; its "
        "switches press nothing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = ExampleLines();
    for (const auto& [index, text] : c.lines) lines[index] = text;
    ConfigReading reading = Parsed(FileOf(lines));
    // What the file names, the joysticks left out included, is the file again.
    EXPECT_EQ(FormatConfiguration(reading.named), FileOf(lines));
    for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
      EXPECT_EQ(JoystickConfigured(reading.map, joystick),
                (c.configured >> (joystick - 1) & 1) != 0)
          << joystick;
      EXPECT_EQ(reading.partial[joystick - 1], c.partial[joystick - 1]) << joystick;
      if (!JoystickConfigured(reading.map, joystick)) {
        for (ControlKind kind : kAllControls) {
          EXPECT_EQ(MapCell(reading.map, joystick, kind).line, portio::kNoLine) << joystick;
        }
      }
    }
    EXPECT_EQ(reading.doubtfulExtra[0], c.doubt1);
    EXPECT_EQ(reading.doubtfulExtra[1], c.doubt2);
    for (int joystick = 3; joystick <= kJoysticks; ++joystick) {
      EXPECT_EQ(reading.doubtfulExtra[joystick - 1], 0u) << joystick;
    }
    // Whatever stays in doubt presses nothing.
    for (uint32_t doubt = c.doubt1 | c.doubt2; doubt != 0; doubt &= doubt - 1) {
      JoyControl control;
      EXPECT_FALSE(
          ControlAt(reading.map, portio::PositionSwitch(std::countr_zero(doubt)), &control));
    }
    std::vector<std::string> notes = ReadingNotes(reading);
    // This one has to end the test on a mismatch, since the loop below indexes both lists by the
    // same number. The notes are compared by how they begin, so a case may give just the start of
    // a long one.
    ASSERT_EQ(notes.size(), c.notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
      EXPECT_EQ(notes[i].rfind(c.notes[i], 0), 0u) << notes[i];
  }
}

// The parser stops at the first fault and checks the length before all else. Each file here that
// is to fail on its content is therefore still 190 bytes long and has a single fault.
TEST(ParseConfiguration, RefusesWhatKavrocfgDoesNotWrite) {
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  auto replaced = [](int index, const char* text) {
    std::vector<std::string> lines = ExampleLines();
    lines[index] = text;
    return FileOf(lines);
  };
  std::string good = FileOf(ExampleLines());
  std::string unixLines = good;
  // Taking out the 15 CRs leaves 190 - 15 = 175 bytes, so a file with LF line ends is refused for
  // its length and no line of it is looked at.
  for (size_t at; (at = unixLines.find('\r')) != std::string::npos;) unixLines.erase(at, 1);
  std::string swappedEnd = good;
  // Bytes 10 and 11 are the CR and LF after the first line's 10 characters. Swapping them keeps
  // the length, so it is the check of the line end that must refuse the file.
  swappedEnd[10] = '\n';
  swappedEnd[11] = '\r';
  std::string bareCr = good;
  // A line and its end take 12 bytes, so 12 * 7 + 11 = 95 is the LF after the line of address 7,
  // the eighth line.
  bareCr[12 * 7 + 11] = ' ';
  const Case cases[] = {
      {"empty", "", "is 0 bytes long; a configuration file is 190 bytes"},
      {"LF line ends", unixLines, "is 175 bytes long"},
      {"a line end after the last line", good + "\r\n", "is 192 bytes long"},
      {"the last byte missing", good.substr(0, 189), "is 189 bytes long"},
      {"LF CR", swappedEnd, "line 1 ends in '\\n\\r' where CR LF belongs"},
      {"CR and a space", bareCr, "line 8 ends in '\\r ' where CR LF belongs"},
      {"another address", replaced(1, "01 1 r 4 r"),
       "line 2, columns 1-2: '01' where the address '1 ' belongs"},
      {"an unknown letter", replaced(2, "2  1 x 4 u"),
       "line 3, columns 3-6: ' 1 x' is not an entry"},
      {"an upper-case letter", replaced(2, "2  1 u 4 U"),
       "line 3, columns 7-10: ' 4 U' is not an entry"},
      {"joystick 7", replaced(12, "12 7 u 6 u"), "line 13, columns 3-6: ' 7 u'"},
      {"joystick 0", replaced(12, "12 3 u 0 u"), "line 13, columns 7-10: ' 0 u'"},
      {"no leading space", replaced(3, "3 1 d  4 d"), "line 4, columns 3-6: '1 d '"},
      {"the entry shifted", replaced(3, "3   1d 4 d"), "line 4, columns 3-6: '  1d'"},
      {"a control twice", replaced(4, "4  1 f 1 l"),
       "joystick 1 left is named twice: line 1, columns 3-6 and line 5, columns 7-10"},
      {"an extra twice where it is beyond doubt", replaced(14, "14 3 f 3 *"),
       "joystick 3 extra is named twice: line 15, columns 7-10 and line 16, columns 7-10"},
  };
  for (const Case& c : cases) {
    ConfigReading reading;
    std::string error;
    EXPECT_FALSE(ParseConfiguration(c.file, &reading, &error)) << c.what;
    // The text may stand anywhere in the message, so a case can quote just the part that tells its
    // fault from the others.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ReadConfiguration, MessagesNameTheFile) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string good = dir + "/JOY1.cfg";
  std::string big = dir + "/BIG.cfg";
  // Binary mode, so that the CR LF pairs reach the file as they are.
  FILE* file = fopen(good.c_str(), "wb");
  fputs(FileOf(ExampleLines()).c_str(), file);
  fclose(file);
  file = fopen(big.c_str(), "wb");
  // A thousand copies make 190000 bytes. The size is checked before anything is read, so the
  // message gives the file's full length although the reader's buffer holds 190 bytes.
  for (int i = 0; i < 1000; ++i) fputs(FileOf(ExampleLines()).c_str(), file);
  fclose(file);

  ConfigReading reading;
  std::string error;
  EXPECT_TRUE(ReadConfiguration(good, &reading, &error)) << error;
  EXPECT_EQ(At(reading.map, 15, B).joystick, 3);
  struct Case {
    std::string path;
    std::string message;
  };
  // Three different steps refuse these: the open itself, the check for a regular file (a directory
  // can be opened for reading), and the length check in ReadOnce. Each message must begin with the
  // path.
  const Case cases[] = {
      {dir + "/NONE.cfg", dir + "/NONE.cfg: cannot be opened: No such file"},
      {dir, dir + ": is not a file"},
      {big, big + ": is 190000 bytes long"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadConfiguration(c.path, &reading, &error)) << c.path;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }

  // Locked as a save in place locks it while it writes: read again, then given up.
  int writer = open(good.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The lock belongs to this opening of the file, so the reader's own open of the same path
  // conflicts with it even within one process. ReadOnce asks without waiting and reports the file
  // as changed.
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  // Runs through all ten attempts with a pause before each but the first, so this takes at least 9
  // ms.
  EXPECT_FALSE(ReadConfiguration(good, &reading, &error));
  EXPECT_EQ(error, good +
                       ": is being written: it was locked or changed at each of 10 readings 1 "
                       "ms apart; read it again once the writing is done");
  // Closing the only descriptor of that opening drops its lock, and the same file must then read
  // well again: a refusal leaves nothing behind that blocks later readings.
  close(writer);
  EXPECT_TRUE(ReadConfiguration(good, &reading, &error)) << error;
  RemoveTempDir(dir);
}

}  // namespace

}  // namespace configformat
