// kavroview run for real on a terminal over the simulated interface: each control
// lit by its switch, a closed switch no control holds and a worn one named, a
// joystick the file leaves out shown absent, nothing written while nothing changes,
// a small window and back, and every way it ends.

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "configformat/configformat.h"
#include "portio/portio.h"
#include "tests/harness/configs.h"
#include "tests/harness/rig_test.h"

namespace {

using configformat::ControlKind;
using testing::HasSubstr;
using testing::Not;

constexpr char kHelpRow[] =
    "Moving or arrows choose a control.  Enter: learn it again.  s: save.  q: end";
constexpr int kJoystickWidth = 13;  // one joystick's columns in the picture

// The word of |kind| as a lit control shows it: "[LEFT]".
std::string LitMark(ControlKind kind) {
  std::string word = configformat::ControlWord(kind);
  for (char& ch : word) ch = static_cast<char>(toupper(ch));
  return "[" + word + "]";
}

// Joysticks 1 and 2 alone, as kavrocfg --joysticks 2 writes them, each extra where
// the file's text for a free position cannot be taken for it: joystick 1's on a
// busy position, joystick 2's on a paper-end one.
configformat::ControlMap TwoJoysticks() {
  configformat::ControlMap map;
  for (int joystick = 1; joystick <= 2; ++joystick) {
    for (int index = 0; index < 5; ++index) {
      configformat::MapCell(&map, joystick, configformat::kAllControls[index]) =
          portio::SwitchId{static_cast<uint8_t>((joystick - 1) * 5 + index), portio::kPaperEndLine};
    }
  }
  configformat::MapCell(&map, 1, ControlKind::kExtra) = portio::SwitchId{0, portio::kBusyLine};
  configformat::MapCell(&map, 2, ControlKind::kExtra) = portio::SwitchId{10, portio::kPaperEndLine};
  return map;
}

struct KavroviewPicture : RigTest {
  std::string configDir;

  // Saves |map| as kavrocfg would, under NAME.cfg in configDir.
  void Save(const configformat::ControlMap& map, const std::string& name) {
    configDir = dir + "/config";
    mkdir(configDir.c_str(), 0755);
    std::ofstream(configDir + "/" + name + ".cfg", std::ios::binary)
        << configformat::FormatConfiguration(map);
  }

  // Starts kavroview with |args|, KAVROPATH naming configDir, on a |cols| x |rows|
  // terminal; |env| after that.
  void Start(std::vector<std::string> args, std::vector<std::string> env = {}, int cols = 80,
             int rows = 25, bool asNobody = false) {
    TermOptions options{.argv = {BuiltBinary("kavroview/kavroview")},
                        .env = {"KAVROPATH=" + configDir, "KAVROPORT"},
                        .asNobody = asNobody,
                        .cols = cols,
                        .rows = rows};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env.insert(options.env.end(), env.begin(), env.end());
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, options, &error)) << error;
  }

  void SetSwitch(portio::SwitchId position, bool closed) {
    portio::SimSetSwitch(SimPort(&sim, 1), position.address, position.line, closed);
  }

  // Every lit mark on the screen, as "row:col:mark" (from 1).
  std::vector<std::string> LitMarks() {
    std::vector<std::string> marks;
    for (int row = 1; row <= 25; ++row) {
      std::string text = RowText(&session, row);
      for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        size_t end = text.find(']', at);
        marks.push_back(std::to_string(row) + ":" + std::to_string(at + 1) + ":" +
                        text.substr(at, end - at + 1));
      }
    }
    return marks;
  }

  // The bytes of the file at |path|.
  static std::string FileBytes(const std::string& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
  }

  // Closes |position| as a hand does, holds it past the settle time and lets go.
  void Move(portio::SwitchId position) {
    SetSwitch(position, true);
    Pump(&session, 300);
    SetSwitch(position, false);
    Pump(&session, 50);
  }

  // Pumps until the picture's rows of words (8 to 13) read |text|, for |timeoutMs|
  // at most; false when they never do.
  bool WaitForWords(const std::string& text, int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      if (WrappedText(&session, 8, 13).find(text) != std::string::npos) return true;
      Pump(&session, 20);
    }
    return false;
  }

  // Pumps until no control is lit, for 2 s at most; false when one still is.
  bool WaitForNothingLit() {
    for (int waited = 0; waited < 2000 && !LitMarks().empty(); waited += 10) Pump(&session, 10);
    return LitMarks().empty();
  }
};

// Each control of the documented example lights alone while its switch is closed,
// in its own joystick's columns, and goes out when the switch opens.
TEST_F(KavroviewPicture, EachControlIsLitByItsSwitchAlone) {
  configformat::ControlMap map = configformat::ExampleControlMap();
  Save(map, "EXAMPLE");
  Start({"example"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  EXPECT_THAT(RowText(&session, 1), HasSubstr("EXAMPLE.cfg on port 1 of the simulated interface"));
  for (int joystick = 1; joystick <= 6; ++joystick) {
    for (ControlKind kind : configformat::kAllControls) {
      portio::SwitchId position = configformat::MapCell(map, joystick, kind);
      if (position.line == portio::kNoLine) continue;
      SCOPED_TRACE(testing::Message()
                   << "joystick " << joystick << " " << configformat::ControlWord(kind));
      SetSwitch(position, true);
      ASSERT_TRUE(WaitForText(&session, LitMark(kind), 2000)) << ScreenText(&session);
      std::vector<std::string> marks = LitMarks();
      ASSERT_EQ(marks.size(), 1u) << ScreenText(&session);
      int col = std::stoi(marks[0].substr(marks[0].find(':') + 1));
      EXPECT_EQ((col - 1) / kJoystickWidth + 1, joystick) << ScreenText(&session);
      EXPECT_THAT(ScreenText(&session), HasSubstr("Closed, held by no control: none"));
      SetSwitch(position, false);
      ASSERT_TRUE(WaitForNothingLit()) << ScreenText(&session);
    }
  }
}

// A file for two joysticks: the other four are absent, and the switches no control
// holds are named by address and line, also while a control is lit beside them.
TEST_F(KavroviewPicture, AbsentJoysticksAndSwitchesNoControlHolds) {
  Save(TwoJoysticks(), "TWO");
  Start({"TWO.cfg"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  EXPECT_THAT(RowText(&session, 2), HasSubstr("joystick 6"));
  for (int row : {5, 6}) {
    std::string text = RowText(&session, row);
    for (int joystick = 1; joystick <= 6; ++joystick) {
      bool absent = text.substr((joystick - 1) * kJoystickWidth, kJoystickWidth)
                        .find(row == 5 ? "not in the" : "file") != std::string::npos;
      EXPECT_EQ(absent, joystick > 2) << "joystick " << joystick << "\n" << ScreenText(&session);
    }
  }
  EXPECT_THAT(RowText(&session, 6), HasSubstr(" fire  extra  fire  extra"));

  SetSwitch({12, portio::kBusyLine}, true);
  SetSwitch({3, portio::kPaperEndLine}, true);  // joystick 1 down
  SetSwitch({15, portio::kPaperEndLine}, true);
  EXPECT_TRUE(
      WaitForText(&session, "Closed, held by no control: address 12 busy, address 15 paper-end"))
      << ScreenText(&session);
  EXPECT_THAT(RowText(&session, 5), HasSubstr("[DOWN]"));
  SetSwitch({12, portio::kBusyLine}, false);
  EXPECT_TRUE(WaitForText(&session, "Closed, held by no control: address 15 paper-end"))
      << ScreenText(&session);
  SetSwitch({15, portio::kPaperEndLine}, false);
  EXPECT_TRUE(WaitForText(&session, "Closed, held by no control: none")) << ScreenText(&session);

  // All 20 free positions closed at once: as many as fit the row are named, and it
  // says how many more there are.
  uint32_t held = 0;
  for (const auto& joystick : TwoJoysticks().cells) {
    for (portio::SwitchId cell : joystick) {
      if (cell.line != portio::kNoLine) held |= portio::SwitchBit(cell.address, cell.line);
    }
  }
  portio::SimStore(SimPort(&sim, 1)->closedSwitches, ~held);
  EXPECT_TRUE(WaitForRow(&session, 7,
                         "Closed, held by no control: address 1 busy, address 2 busy, and 18 more"))
      << ScreenText(&session);
}

// A switch that keeps changing faster than the hold, as a worn contact does, is
// named as worn, and stays named once it has settled.
TEST_F(KavroviewPicture, ASwitchThatKeepsBouncingIsNamedWorn) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  Start({"EXAMPLE"});
  ASSERT_TRUE(WaitForText(&session, "Worn, still bouncing 5 ms after a change: none"))
      << ScreenText(&session);
  std::atomic<bool> stop{false};
  std::thread bouncer([&] {
    for (bool closed = true; !stop; closed = !closed) {
      SetSwitch({6, portio::kBusyLine}, closed);  // joystick 5 right
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
    SetSwitch({6, portio::kBusyLine}, false);
  });
  bool named = WaitForText(
      &session, "Worn, still bouncing 5 ms after a change: joystick 5 right (address 6 busy)");
  stop = true;
  bouncer.join();
  EXPECT_TRUE(named) << ScreenText(&session);
  Pump(&session, 300);
  EXPECT_THAT(ScreenText(&session), HasSubstr("joystick 5 right (address 6 busy)"));
  EXPECT_TRUE(LitMarks().empty()) << ScreenText(&session);
}

// A port with a line active at every address is no interface: nothing is lit and
// the picture says what it reads and what to check, until the interface answers.
TEST_F(KavroviewPicture, APortWithALineActiveEverywhereSaysNoInterfaceAnswers) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  struct Case {
    uint8_t idle;
    const char* lines;
  } cases[] = {{0x7F, "paper-end and busy"},
               {0x78, "paper-end and busy"},
               {0xFF, "paper-end"},
               {0x00, "busy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "idle status " << int{c.idle});
    portio::SimStore(SimPort(&sim, 1)->idleStatus, c.idle);
    Start({"EXAMPLE"});
    ASSERT_TRUE(WaitForWords(std::string("The port reads ") + c.lines +
                             " active at every address, which no switches can do: no "
                             "interface answers"))
        << ScreenText(&session);
    EXPECT_THAT(WrappedText(&session, 8, 13),
                HasSubstr("Is the interface plugged in, and powered, and is this its port?"));
    EXPECT_TRUE(LitMarks().empty()) << ScreenText(&session);
    EXPECT_THAT(RowText(&session, 7), HasSubstr("Closed, held by no control: none"));
    portio::SimStore(SimPort(&sim, 1)->idleStatus, uint8_t{0xDF});
    EXPECT_TRUE(WaitForWords("The interface answers again")) << ScreenText(&session);
    SetSwitch({2, portio::kPaperEndLine}, true);  // joystick 1 up
    EXPECT_TRUE(WaitForText(&session, "[UP]")) << ScreenText(&session);
    EXPECT_THAT(WrappedText(&session, 8, 13), Not(HasSubstr("answers")));
    SetSwitch({2, portio::kPaperEndLine}, false);
    SendKeys(&session, "q");
    ASSERT_TRUE(WaitExit(&session));
    CloseTerm(&session);
  }
}

// In the demo's pane, ten rows, the words that matter now still show whole: the
// rows that would read "none" give way to them.
TEST_F(KavroviewPicture, TenRowsShowNoInterfaceWhole) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  portio::SimStore(SimPort(&sim, 1)->idleStatus, uint8_t{0x7F});
  Start({"EXAMPLE"}, {}, 80, 10);
  ASSERT_TRUE(WaitForRow(&session, 10, kHelpRow)) << ScreenText(&session);
  bool whole = false;
  for (int waited = 0; waited < 3000 && !whole; waited += 20) {
    whole = WrappedText(&session, 7, 9)
                    .find(
                        "The port reads paper-end and busy active at every "
                        "address") == 0 &&
            WrappedText(&session, 7, 9).find("and is this its port?") != std::string::npos;
    Pump(&session, 20);
  }
  EXPECT_TRUE(whole) << ScreenText(&session);
}

// A switch closed from the start and never let go is named as stuck, with the
// control that holds it.
TEST_F(KavroviewPicture, ASwitchClosedFromTheStartIsNamedStuck) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  SetSwitch({5, portio::kBusyLine}, true);  // joystick 5 left
  Start({"EXAMPLE"});
  ASSERT_TRUE(WaitForText(&session, "[LEFT]")) << ScreenText(&session);
  EXPECT_THAT(WrappedText(&session, 8, 13), Not(HasSubstr("stuck")));
  EXPECT_TRUE(
      WaitForWords("Joystick 5's left (address 5, busy line) has been closed since the "
                   "start: a switch stuck closed, or a hand resting on the stick.",
                   8000))
      << ScreenText(&session);
  SetSwitch({5, portio::kBusyLine}, false);
  EXPECT_TRUE(WaitForNothingLit()) << ScreenText(&session);
  Pump(&session, 100);
  EXPECT_THAT(WrappedText(&session, 8, 13), Not(HasSubstr("stuck")));
}

// Where nothing ever closes the picture says so, with the ports there are and the
// command that looks at another one, and forgets it once a switch closes.
TEST_F(KavroviewPicture, NothingEverClosingNamesThePortsToTry) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  portio::SimStore(SimPort(&sim, 3)->base, uint16_t{0});
  Start({"EXAMPLE"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  EXPECT_TRUE(
      WaitForWords("No switch has closed for 10 s: a printer at rest on this port, or "
                   "the interface on another port.",
                   13000))
      << ScreenText(&session);
  EXPECT_THAT(WrappedText(&session, 8, 13),
              HasSubstr("The simulated interface's ports: 1, 2; to try port 2: KAVROPORT=2 "
                        "kavroview EXAMPLE"));
  SetSwitch({9, portio::kPaperEndLine}, true);  // joystick 2 fire
  EXPECT_TRUE(WaitForText(&session, "[FIRE]")) << ScreenText(&session);
  EXPECT_THAT(WrappedText(&session, 8, 13), Not(HasSubstr("No switch has closed")));
}

// The mistake a person makes: joystick 2's left moved when joystick 1's up was
// asked, so each holds the other's switch. Seen in the picture (moving joystick 2
// left lights joystick 1's up), it is mended with two keys and one move, and the
// file is then byte for byte what a clean run writes, its mode kept and nothing
// left beside it.
TEST_F(KavroviewPicture, ASwappedPairIsMendedInAFewKeysAndTheFileIsAsACleanRunWrites) {
  configformat::ControlMap swapped = configformat::ExampleControlMap();
  std::swap(configformat::MapCell(&swapped, 1, ControlKind::kUp),
            configformat::MapCell(&swapped, 2, ControlKind::kLeft));
  Save(swapped, "JOY1");
  std::string file = configDir + "/JOY1.cfg";
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  Start({"joy1"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  const portio::SwitchId upSwitch{2, portio::kPaperEndLine};    // joystick 1 up's wire
  const portio::SwitchId leftSwitch{5, portio::kPaperEndLine};  // joystick 2 left's
  auto start = std::chrono::steady_clock::now();
  int keys = 0;
  auto key = [&](const char* bytes) {
    SendKeys(&session, bytes);
    ++keys;
  };

  // Joystick 2 left lights joystick 1's up: the mistake, and the control chosen.
  SetSwitch(leftSwitch, true);
  ASSERT_TRUE(WaitForRow(&session, 3, "    [UP]")) << ScreenText(&session);
  SetSwitch(leftSwitch, false);
  ASSERT_TRUE(WaitForRow(&session, 3, "    >up<")) << ScreenText(&session);
  EXPECT_TRUE(WaitForWords("Chosen: joystick 1's up. Enter: learn it again."))
      << ScreenText(&session);
  key("\r");
  ASSERT_TRUE(WaitForWords("Learning joystick 1's up: move joystick 1 up, then let go."))
      << ScreenText(&session);
  // Joystick 2's left held joystick 1's up's switch: the two are swapped, with no
  // second learning.
  Move(upSwitch);
  ASSERT_TRUE(
      WaitForWords("Learned: joystick 1's up is address 2, paper-end line. Joystick 2's "
                   "left, which held it, is address 5, paper-end line now. s: save JOY1.cfg."))
      << ScreenText(&session);
  EXPECT_EQ(FileBytes(file), configformat::FormatConfiguration(swapped)) << "not saved yet";
  key("s");
  ASSERT_TRUE(WaitForWords("JOY1.cfg written successfully.")) << ScreenText(&session);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(keys, 10);
  EXPECT_LE(seconds, 15.0);
  EXPECT_EQ(FileBytes(file), kWorkedExampleFile);
  RecordProperty("keys", keys);
  RecordProperty("seconds", std::to_string(seconds));

  // The picture is the file's now: joystick 1 up lights joystick 1's up.
  SetSwitch(upSwitch, true);
  EXPECT_TRUE(WaitForRow(&session, 3, "    [UP]")) << ScreenText(&session);
  SetSwitch(upSwitch, false);
  key("q");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  if (DIR* folder = opendir(configDir.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.' || std::string_view(entry->d_name).size() > 2) {
        names.push_back(entry->d_name);
      }
    }
    closedir(folder);
  }
  EXPECT_EQ(names, std::vector<std::string>{"JOY1.cfg"});
}

// A control that held nothing, learned on a switch another holds: that one would be
// left with none, so it is learned first, then the first again.
TEST_F(KavroviewPicture, ASwitchTakenFromAControlThatHeldNothingIsLearnedInTurn) {
  Save(configformat::ExampleControlMap(), "JOY1");
  Start({"JOY1"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  const portio::SwitchId fireSwitch{4, portio::kPaperEndLine};  // joystick 1 fire
  Move(fireSwitch);
  ASSERT_TRUE(WaitForWords("Chosen: joystick 1's fire.")) << ScreenText(&session);
  SendKeys(&session, "\x1b[B\r");  // Down: its extra, which the file leaves out
  ASSERT_TRUE(WaitForWords("Learning joystick 1's extra")) << ScreenText(&session);
  Move(fireSwitch);
  ASSERT_TRUE(
      WaitForWords("Address 4, paper-end line is held by joystick 1's fire: Enter learns "
                   "that one first, or let go and press joystick 1's extra."))
      << ScreenText(&session);
  SendKeys(&session, "\r");
  ASSERT_TRUE(
      WaitForWords("Learning joystick 1's fire: press joystick 1's fire, then let go "
                   "(then joystick 1's extra)."))
      << ScreenText(&session);
  Move({15, portio::kPaperEndLine});  // the one free switch
  ASSERT_TRUE(
      WaitForWords("Learned: joystick 1's fire is address 15, paper-end line. Learning "
                   "joystick 1's extra"))
      << ScreenText(&session);
  Move(fireSwitch);
  EXPECT_TRUE(
      WaitForWords("Learned: joystick 1's extra is address 4, paper-end line. s: save "
                   "JOY1.cfg."))
      << ScreenText(&session);
}

// A mended control is never lost to one key: q asks first, and Escape while
// learning puts every control back.
TEST_F(KavroviewPicture, AMendNotSavedIsAskedAboutAndEscapeStopsALearning) {
  Save(configformat::ExampleControlMap(), "JOY1");
  std::string file = configDir + "/JOY1.cfg";
  Start({"JOY1"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  Move({4, portio::kPaperEndLine});  // joystick 1 fire: chosen
  ASSERT_TRUE(WaitForWords("Chosen: joystick 1's fire.")) << ScreenText(&session);
  SendKeys(&session, "\r");
  ASSERT_TRUE(WaitForWords("Learning joystick 1's fire")) << ScreenText(&session);
  EXPECT_THAT(RowText(&session, 6), HasSubstr(">fire<")) << "held by nothing while learned";
  SendKeys(&session, "\x1b");
  ASSERT_TRUE(WaitForWords("Stopped: every control is as it was before.")) << ScreenText(&session);
  Move({4, portio::kPaperEndLine});
  EXPECT_TRUE(WaitForRow(&session, 7, "Closed, held by no control: none")) << ScreenText(&session);

  SendKeys(&session, "\r");
  ASSERT_TRUE(WaitForWords("Learning joystick 1's fire")) << ScreenText(&session);
  Move({15, portio::kPaperEndLine});  // the one free switch
  ASSERT_TRUE(WaitForWords("Learned: joystick 1's fire is address 15, paper-end line."))
      << ScreenText(&session);
  SendKeys(&session, "q");
  ASSERT_TRUE(WaitForWords("The mended controls are not saved in JOY1.cfg yet."))
      << ScreenText(&session);
  EXPECT_EQ(RowText(&session, 14),
            "s: save and end.  q: end without saving.  Any other key: go on");
  SendKeys(&session, "x");
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  SendKeys(&session, "qq");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(FileBytes(file), kWorkedExampleFile);
}

// The arrows choose too: left and right among the joysticks the file sets up
// (round them, past the absent ones), up and down among a joystick's controls.
TEST_F(KavroviewPicture, TheArrowsChooseAmongTheJoysticksTheFileSetsUp) {
  Save(TwoJoysticks(), "TWO");
  Start({"TWO"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  struct Step {
    const char* keys;
    const char* chosen;
  } steps[] = {
      {"\x1b[C", "joystick 1's left"},  {"\x1b[C", "joystick 2's left"},
      {"\x1b[C", "joystick 1's left"},  {"\x1b[D", "joystick 2's left"},
      {"\x1b[B", "joystick 2's right"}, {"\x1b[A\x1b[A", "joystick 2's extra"},
  };
  for (const Step& step : steps) {
    SendKeys(&session, step.keys);
    EXPECT_TRUE(WaitForWords(std::string("Chosen: ") + step.chosen + ". Enter: learn it again."))
        << step.chosen << "\n"
        << ScreenText(&session);
  }
  EXPECT_THAT(RowText(&session, 6), HasSubstr(" fire  extra  fire >extra<"));
}

// A file kavroview may not write is not mended: it says why at once, before any
// move, and the file stays as it was.
TEST_F(KavroviewPicture, AFileItCannotWriteSaysWhyAndChangesNothing) {
  Save(configformat::ExampleControlMap(), "JOY1");
  std::string file = configDir + "/JOY1.cfg";
  bool asNobody = geteuid() == 0;
  if (asNobody) {
    // Root writes through permission bits: kavroview runs as nobody, the rig opened
    // to it, the file and its folder root's alone to write.
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to run kavroview as";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(rig.sim.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(configDir.c_str(), 0555), 0);
  Start({"JOY1"}, {}, 80, 25, asNobody);
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  Move({9, portio::kBusyLine});  // joystick 5 fire
  ASSERT_TRUE(WaitForWords("Chosen: joystick 5's fire.")) << ScreenText(&session);
  SendKeys(&session, "\r");
  EXPECT_TRUE(
      WaitForWords("JOY1.cfg cannot be mended: Config file write error #5: access "
                   "denied"))
      << ScreenText(&session);
  EXPECT_THAT(WrappedText(&session, 8, 13), HasSubstr("Nothing is changed."));
  EXPECT_EQ(RowText(&session, 14), kHelpRow) << "no learning began";
  SendKeys(&session, "q");
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(FileBytes(file), kWorkedExampleFile);
  chmod(configDir.c_str(), 0755);
}

// While nothing changes nothing reaches the terminal, a switch held closed
// included; a change does.
TEST_F(KavroviewPicture, NothingIsWrittenWhileNothingChanges) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  SetSwitch({2, portio::kPaperEndLine}, true);  // joystick 1 up, held throughout
  Start({"EXAMPLE"});
  ASSERT_TRUE(WaitForText(&session, "[UP]")) << ScreenText(&session);
  Pump(&session, 300);
  size_t before = session.output.size();
  Pump(&session, 1500);
  EXPECT_EQ(session.output.size(), before)
      << "written at rest: " << testing::PrintToString(session.output.substr(before));
  SetSwitch({2, portio::kPaperEndLine}, false);
  EXPECT_TRUE(WaitForNothingLit()) << ScreenText(&session);
  EXPECT_GT(session.output.size(), before);
}

// A window too small for the picture shows the size it needs; what changed
// meanwhile shows once it grows again.
TEST_F(KavroviewPicture, ASmallWindowAsksForTheSizeAndTheWholePictureComesBack) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  Start({"EXAMPLE"});
  ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
  for (auto [cols, rows] : {std::pair{60, 25}, std::pair{80, 9}, std::pair{77, 10}}) {
    SCOPED_TRACE(testing::Message() << cols << " x " << rows);
    ResizeTerm(&session, cols, rows);
    EXPECT_TRUE(WaitForText(&session, "78 x 10")) << ScreenText(&session);
    EXPECT_THAT(ScreenText(&session), Not(HasSubstr("joystick 1")));
    SetSwitch({5, portio::kBusyLine}, true);  // joystick 5 left
    Pump(&session, 100);
    ResizeTerm(&session, 80, 25);
    EXPECT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
    EXPECT_THAT(LitMarks(), testing::ElementsAre("4:53:[LEFT]")) << ScreenText(&session);
    SetSwitch({5, portio::kBusyLine}, false);
    Pump(&session, 100);
  }
  // Exactly as large as the picture: no notice.
  ResizeTerm(&session, 78, 10);
  EXPECT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
}

// q, Escape, Ctrl-C and the signals that end a program: the terminal as it was
// found; after q and Escape the picture stays above the prompt and the port has no
// address selected.
TEST_F(KavroviewPicture, EveryWayOutRestoresTheTerminal) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  struct Case {
    const char* keys;
    int signal;
    int status;
  } cases[] = {{"q", 0, 0},
               {"\x1b", 0, 0},
               {"\x03", 0, 255},
               {"", SIGTERM, 128 + SIGTERM},
               {"", SIGHUP, 128 + SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.keys) << " signal " << c.signal);
    portio::SimStore(SimPort(&sim, 1)->data, uint8_t{0x77});
    Start({"EXAMPLE"});
    ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
    if (c.signal != 0) {
      kill(session.pid, c.signal);
    } else {
      SendKeys(&session, c.keys);
    }
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, c.status);
    EXPECT_EQ(TerminalNotRestored(&session), "");
    if (c.status == 0) {
      EXPECT_EQ(RowText(&session, 14), kHelpRow);
      int col, row;
      CursorPosition(&session, &col, &row);
      EXPECT_EQ(row, 15);
      EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->data), 0);
    }
    CloseTerm(&session);
  }
}

// What cannot be used ends it with a message that says why and where it looked.
TEST_F(KavroviewPicture, AFileOrPortItCannotUseEndsItWithAMessage) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  portio::SimStore(SimPort(&sim, 2)->base, uint16_t{0});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string says;
  } cases[] = {
      {{"joy9"},
       {},
       1,
       "kavroview: no configuration file 'joy9': not found as " + configDir +
           "/JOY9.cfg (KAVROPATH, else ~/kavro) nor as joy9 in this folder"},
      {{"EXAMPLE"}, {"KAVROPORT=2"}, 1, "printer port 2 does not exist"},
      {{"EXAMPLE"}, {"KAVROPORT=4"}, 2, "kavroview: KAVROPORT must be one digit, 1 to 3, not '4'"},
      {{"a", "b"}, {}, 2, "kavroview: one configuration file only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Start(c.args, c.env);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, c.status);
    EXPECT_THAT(WrappedText(&session, 1, 25), HasSubstr(c.says));
    EXPECT_EQ(TerminalNotRestored(&session), "");
    CloseTerm(&session);
  }
}

// The ppdev port taken away as the kernel takes one (its driver unbound): it reads
// 0x00, the busy line closed everywhere, which would light every control of
// joysticks 4 to 6, while /dev/parport0 goes or another device's node stands there.
// kavroview ends with the message of a device that went away, lighting nothing.
TEST_F(KavroviewPicture, APortTakenAwayEndsItLightingNothing) {
  Save(configformat::ExampleControlMap(), "EXAMPLE");
  for (bool anotherNode : {false, true}) {
    SCOPED_TRACE(anotherNode ? "another device's node" : "the node gone");
    std::string error;
    ASSERT_TRUE(UseRigShim(&rig, &error)) << error;
    Start({"EXAMPLE"});
    ASSERT_TRUE(WaitForText(&session, kHelpRow)) << ScreenText(&session);
    TakeShimPortAway(ShimPort(&rig.shim, 1), anotherNode);
    ASSERT_TRUE(WaitExit(&session));
    EXPECT_EQ(session.status, 1);
    EXPECT_THAT(WrappedText(&session, 1, 25),
                HasSubstr("/dev/parport0: ReadStatus failed: No such device. The port has gone "
                          "away or stopped answering."));
    EXPECT_EQ(LitMarks(), std::vector<std::string>{}) << ScreenText(&session);
    EXPECT_EQ(TerminalNotRestored(&session), "");
    CloseTerm(&session);
  }
}

}  // namespace
