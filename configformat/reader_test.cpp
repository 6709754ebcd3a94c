// The configuration file's reader: the file kavrocfg writes read back position by
// position, the doubtful "not assigned" texts, and every way a file is refused.

#include "configformat/configformat.h"

#include "configformat/configformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/configs.h"
#include "tests/harness/terminal.h"

namespace configformat {

namespace {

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
  for (size_t end; (end = file.find("\r\n")) != std::string_view::npos;
       file.remove_prefix(end + 2)) {
    lines.emplace_back(file.substr(0, end));
  }
  lines.emplace_back(file);
  return lines;
}

JoyControl At(const JoyConfig& config, unsigned address, portio::SenseLine line) {
  return config.positions[portio::PositionNumber(address, line)];
}

TEST(ParseJoyConfig, TheWorkedExampleReadsPositionByPosition) {
  std::string file = FileOf(ExampleLines());
  ASSERT_EQ(file.size(), 190u);
  JoyConfig config;
  std::string error;
  ASSERT_TRUE(ParseJoyConfig(file, &config, &error)) << error;
  for (unsigned address = 0; address < 15; ++address) {
    int joystick = static_cast<int>(address / 5) + 1;
    ControlKind kind = static_cast<ControlKind>(address % 5 + 1);
    EXPECT_EQ(At(config, address, portio::kPaperEndLine).joystick, joystick) << address;
    EXPECT_EQ(At(config, address, portio::kPaperEndLine).kind, kind) << address;
    EXPECT_EQ(At(config, address, portio::kBusyLine).joystick, joystick + 3) << address;
    EXPECT_EQ(At(config, address, portio::kBusyLine).kind, kind) << address;
  }
  EXPECT_EQ(At(config, 15, portio::kBusyLine).joystick, 3);
  EXPECT_EQ(At(config, 15, portio::kBusyLine).kind, ControlKind::kExtra);
  // The unassigned position reads as joystick 1's extra, as the format has it.
  EXPECT_EQ(At(config, 15, portio::kPaperEndLine).joystick, 1);
  EXPECT_EQ(At(config, 15, portio::kPaperEndLine).kind, ControlKind::kExtra);
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    EXPECT_TRUE(JoystickConfigured(config, joystick));
    EXPECT_EQ(ControlConfigured(config, joystick, ControlKind::kExtra),
              joystick == 1 || joystick == 3)
        << joystick;
  }
}

// Every file kavrocfg writes reads back as its map: each learned control where it
// was learned; each position no cell holds as the extra its text names, or as
// nothing where the map has that extra elsewhere.
TEST(ParseJoyConfig, ReadsBackWhatKavrocfgWrites) {
  struct Extra {
    int joystick;
    portio::SwitchId position;
  };
  struct Case {
    const char* what;
    std::vector<Extra> extras;
  };
  const Case cases[] = {
      {"no extras", {}},
      {"joystick 3's on busy", {{3, {15, portio::kBusyLine}}}},
      {"joystick 1's on busy, joystick 2's on paper-end",
       {{1, {15, portio::kBusyLine}}, {2, {15, portio::kPaperEndLine}}}},
      {"joystick 1's on paper-end, joystick 2's on busy",
       {{1, {15, portio::kPaperEndLine}}, {2, {15, portio::kBusyLine}}}},
      {"joysticks 4 and 6", {{4, {15, portio::kPaperEndLine}}, {6, {15, portio::kBusyLine}}}},
  };
  for (const Case& c : cases) {
    // The directions and fire buttons scattered over addresses 0 to 14, both lines.
    ControlMap map;
    for (int cell = 0; cell < 30; ++cell) {
      int position = (cell * 7) % 30;
      MapCell(&map, cell / 5 + 1, static_cast<ControlKind>(cell % 5 + 1)) = portio::SwitchId{
          static_cast<uint8_t>(position / 2), static_cast<portio::SenseLine>(position % 2 + 1)};
    }
    for (const Extra& extra : c.extras)
      MapCell(&map, extra.joystick, ControlKind::kExtra) = extra.position;

    JoyConfig config;
    std::string error;
    ASSERT_TRUE(ParseJoyConfig(FormatConfiguration(map), &config, &error))
        << c.what << ": " << error;
    bool held[portio::kMatrixPositions] = {};
    for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
      for (ControlKind kind : kAllControls) {
        portio::SwitchId cell = MapCell(&map, joystick, kind);
        if (cell.line == portio::kNoLine) continue;
        JoyControl control = At(config, cell.address, cell.line);
        EXPECT_EQ(control.joystick, joystick)
            << c.what << ", cell " << joystick << "/" << ControlWord(kind);
        EXPECT_EQ(control.kind, kind)
            << c.what << ", cell " << joystick << "/" << ControlWord(kind);
        held[portio::PositionNumber(cell.address, cell.line)] = true;
      }
    }
    for (portio::SenseLine line : {portio::kPaperEndLine, portio::kBusyLine}) {
      if (held[portio::PositionNumber(15, line)]) continue;
      int named = line;  // " 1 *" on paper-end, " 2 *" on busy
      bool elsewhere = MapCell(&map, named, ControlKind::kExtra).line != portio::kNoLine;
      JoyControl control = At(config, 15, line);
      EXPECT_EQ(control.joystick, elsewhere ? 0 : named) << c.what << ", 15/" << int{line};
      EXPECT_EQ(control.kind, elsewhere ? ControlKind{0} : ControlKind::kExtra)
          << c.what << ", 15/" << int{line};
    }
  }
}

TEST(ParseJoyConfig, TheNotAssignedTextsReadAsExtrasUnlessTheFileSaysOtherwise) {
  struct Position {
    unsigned address;
    portio::SenseLine line;
    int joystick;  // what is read there; 0: nothing
  };
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> lines;  // replaced lines of the example
    std::vector<Position> expected;
  };
  const Case cases[] = {
      {"several ' 1 *' on paper-end: joystick 1's extra at each",
       {{14, "14 1 * 6 f"}},
       {{14, portio::kPaperEndLine, 1}, {15, portio::kPaperEndLine, 1}}},
      {"' 2 *' on busy: joystick 2's extra",
       {{15, "15 1 * 2 *"}},
       {{15, portio::kPaperEndLine, 1}, {15, portio::kBusyLine, 2}}},
      {"joystick 1's extra on busy: ' 1 *' on paper-end is unassigned",
       {{15, "15 1 * 1 *"}},
       {{15, portio::kPaperEndLine, 0}, {15, portio::kBusyLine, 1}}},
      {"joystick 2's extra on paper-end: ' 2 *' on busy is unassigned",
       {{14, "14 2 * 2 *"}, {15, "15 3 * 2 *"}},
       {{14, portio::kPaperEndLine, 2}, {14, portio::kBusyLine, 0}, {15, portio::kBusyLine, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = ExampleLines();
    for (const auto& [index, text] : c.lines) lines[index] = text;
    JoyConfig config;
    std::string error;
    ASSERT_TRUE(ParseJoyConfig(FileOf(lines), &config, &error)) << c.what << ": " << error;
    for (const Position& p : c.expected) {
      JoyControl control = At(config, p.address, p.line);
      EXPECT_EQ(control.joystick, p.joystick) << c.what << " at " << p.address;
      if (p.joystick != 0) {
        EXPECT_EQ(control.kind, ControlKind::kExtra) << c.what << " at " << p.address;
      }
    }
  }
}

TEST(ParseJoyConfig, RefusesWhatKavrocfgDoesNotWrite) {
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
  for (size_t at; (at = unixLines.find('\r')) != std::string::npos;) unixLines.erase(at, 1);
  std::string swappedEnd = good;
  swappedEnd[10] = '\n';
  swappedEnd[11] = '\r';
  std::string bareCr = good;
  bareCr[12 * 7 + 11] = ' ';
  const Case cases[] = {
      {"empty", "", "is 0 bytes long; a configuration file is 190 bytes"},
      {"LF line ends", unixLines, "is 175 bytes long"},
      {"a line end after the last line", good + "\r\n", "is 192 bytes long"},
      {"the last byte missing", good.substr(0, 189), "is 189 bytes long"},
      {"LF CR", swappedEnd, "line 1 ends in '\\x0A\\x0D' where CR LF belongs"},
      {"CR and a space", bareCr, "line 8 ends in '\\x0D ' where CR LF belongs"},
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
    JoyConfig config;
    std::string error;
    EXPECT_FALSE(ParseJoyConfig(c.file, &config, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ReadJoyConfig, MessagesNameTheFile) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string good = dir + "/JOY1.cfg";
  std::string big = dir + "/BIG.cfg";
  FILE* file = fopen(good.c_str(), "wb");
  fputs(FileOf(ExampleLines()).c_str(), file);
  fclose(file);
  file = fopen(big.c_str(), "wb");
  for (int i = 0; i < 1000; ++i) fputs(FileOf(ExampleLines()).c_str(), file);
  fclose(file);

  JoyConfig config;
  std::string error;
  EXPECT_TRUE(ReadJoyConfig(good, &config, &error)) << error;
  EXPECT_EQ(At(config, 15, portio::kBusyLine).joystick, 3);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir + "/NONE.cfg", dir + "/NONE.cfg: cannot be opened: No such file"},
      {dir, dir + ": is not a file"},
      {big, big + ": is 190000 bytes long"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadJoyConfig(c.path, &config, &error)) << c.path;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  RemoveTempDir(dir);
}

}  // namespace

}  // namespace configformat
