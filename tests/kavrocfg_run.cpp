// The shared driver of kavrocfg's end-to-end tests.

#include "tests/kavrocfg_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Plays the person at the joystick: closes switches on the simulated port, types into the
// program's terminal, and judges it by its screen, tone log and exit status. RunDialogue walks the
// joysticks and controls and hands each switch to Learn, which goes through Attempt, which sets
// the switches with Hold. The tonesSeen count carries the log position from one attempt to the
// next, and expected gathers the map learned so far. SetUp has to run before Start, which uses the
// paths made here.
void KavrocfgRun::SetUp() {
  RigTest::SetUp();
  configDir = dir + "/config";
  ASSERT_EQ(mkdir(configDir.c_str(), 0755), 0);
  toneLog = dir + "/tones.log";
}

void KavrocfgRun::Start(std::vector<std::string> extraEnv, std::vector<std::string> wrapper,
                        std::vector<std::string> args) {
  KavrocfgStart start{.configDir = configDir,
                      .env = {ToneLogSetting(toneLog)},
                      .wrapper = std::move(wrapper),
                      .args = std::move(args),
                      .asNobody = asNobody};
  start.env.insert(start.env.end(), extraEnv.begin(), extraEnv.end());
  // Goes in front of the test's own words, so an option and its value stay together: --hands-free
  // --joysticks 2.
  if (handsFree) start.args.insert(start.args.begin(), "--hands-free");
  std::string error;
  ASSERT_TRUE(StartKavrocfg(rig, &session, start, &error)) << error;
}

void KavrocfgRun::Hold(const std::vector<portio::SwitchId>& held) {
  uint32_t closed = 0;
  for (portio::SwitchId position : held)
    closed |= portio::SwitchBit(position.address, position.line);
  // The whole mask goes out in one store, so several switches change together and those not listed
  // open. An empty list stores 0, which opens them all.
  portio::SimStore(SimPort(&sim, 1)->closedSwitches, closed);
}

std::string KavrocfgRun::Attempt(const std::vector<portio::SwitchId>& held, int tones,
                                 std::string_view keys, int holdMs) {
  std::vector<LoggedTone> logged;
  std::string error;
  // EXPECT here, since a failing ASSERT returns without a value and this function returns a
  // string.
  EXPECT_TRUE(ReadToneLog(toneLog, &logged, &error)) << error;
  EXPECT_EQ(logged.size(), tonesSeen) << "tones nobody asked for";
  // Takes the log's real length even after a mismatch, so that a stray tone is reported once and
  // not heard again as part of this attempt.
  tonesSeen = logged.size();

  // Hands-free, a switch counts only once kavrocfg has seen every switch open.
  if (handsFree) AwaitSweep();
  // Closed before the key is sent: the key sets off the scan, which could otherwise find the
  // switches still open.
  Hold(held);
  SendKeys(&session, keys);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // With 4 tones seen and 3 wanted, waits for 7 in the log. Running out of time or the program's
  // exit is no failure here; the caller sees it as a string with too few tones.
  while (logged.size() < tonesSeen + tones && std::chrono::steady_clock::now() < deadline &&
         !session.exited) {
    Pump(&session, 10);
    EXPECT_TRUE(ReadToneLog(toneLog, &logged, &error)) << error;
  }
  if (holdMs > 0) {
    Pump(&session, holdMs);
    EXPECT_TRUE(ReadToneLog(toneLog, &logged, &error)) << error;
  }
  // Let go only after the wait for the tones, so the switches stay closed while the program scans.
  Hold({});
  if (handsFree) AwaitSweep();

  std::string heard;
  // Takes every tone logged since the last attempt, also those beyond the number waited for. A 440
  // Hz tone of 70 ms would read "440:70".
  for (size_t i = tonesSeen; i < logged.size(); ++i) {
    if (!heard.empty()) heard += ' ';
    heard += std::to_string(logged[i].hertz);
    if (logged[i].milliseconds != 50) heard += ":" + std::to_string(logged[i].milliseconds);
  }
  tonesSeen = logged.size();
  return heard;
}

void KavrocfgRun::AwaitSweep() {
  const uint32_t* reads = &SimPort(&sim, 1)->readCount;
  // Progress is an unsigned difference, so it survives the counter wrapping: from 0xFFFFFFF0 to
  // 0x10 is 32 reads.
  uint32_t start = portio::SimLoad(*reads);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Two sweeps' reads: the second a whole one after the call. Once learning is
  // over, nothing reads the matrix.
  while (portio::SimLoad(*reads) - start < 2 * portio::kSwitchAddresses &&
         RowText(&session, 1) != "Name of config file:") {
    // A failure returns from this function only; the caller carries on in a test already marked
    // failed.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "kavrocfg stopped reading the matrix";
    Pump(&session, 1);
  }
}

void KavrocfgRun::Learn(int joystick, configformat::ControlKind kind, portio::SwitchId position) {
  EXPECT_EQ(Attempt({position}, 1, handsFree ? "" : "k"), kLearnedTones)
      << "joystick " << joystick << " " << configformat::ControlWord(kind);
  // Recorded even when the tones were wrong: this map holds what the test asked for, to be
  // compared with the written file.
  configformat::MapCell(&expected, joystick, kind) = position;
  if (handsFree) {
    std::string words = "Learned: joystick " + std::to_string(joystick) + "'s " +
                        configformat::ControlWord(kind) + " is address " +
                        std::to_string(position.address) +
                        (position.line == portio::kBusyLine ? ", busy" : ", paper-end") + ".";
    // Attempt let the switch go: the words no longer say to.
    ExpectHandsFreeWords(words);
  }
}

void KavrocfgRun::RunDialogue(const configformat::ControlMap& wiring, int joysticks) {
  // Counts only extras that were learned; one passed over leaves the count alone, so the next
  // joystick is offered an extra again.
  int extras = 0;
  for (int joystick = 1; joystick <= joysticks; ++joystick) {
    std::string title = "Joystick #" + std::to_string(joystick);
    // Waiting for this joystick's own title keeps the checks below from reading the previous
    // joystick's screen.
    ASSERT_TRUE(WaitForRow(&session, 3, title)) << ScreenText(&session);
    if (handsFree) {
      // Hands-free's own words; its second row says what the last attempt did.
      EXPECT_EQ(RowText(&session, 1),
                "Move the joystick as asked, then let go. Backspace goes back.");
    } else {
      EXPECT_EQ(RowText(&session, 1),
                "Press any key when you have moved the joystick as requested!");
      EXPECT_EQ(RowText(&session, 2), "");
    }
    EXPECT_EQ(RowText(&session, 3), title);
    configformat::ControlKind lastKind =
        extras < 2 ? configformat::ControlKind::kExtra : configformat::ControlKind::kFire;
    for (configformat::ControlKind kind : configformat::kAllControls) {
      // Relies on kAllControls running in ControlIndex order. After two learned extras the loop
      // ends with fire, and the next title or the name prompt must follow.
      if (configformat::ControlIndex(kind) > configformat::ControlIndex(lastKind)) break;
      int row = 4 + configformat::ControlIndex(kind);
      std::string prompt = std::string("     ") + configformat::ControlWord(kind);
      if (handsFree && kind == configformat::ControlKind::kExtra) {
        prompt += "  (none? strike a key in kavrocfg to pass it)";
      }
      ASSERT_TRUE(WaitForRow(&session, row, prompt)) << ScreenText(&session);
      EXPECT_EQ(RowText(&session, row), prompt);
      // The row below must still be empty, so the next control is not asked for before this one is
      // answered.
      EXPECT_EQ(RowText(&session, row + 1), "");
      // The prompt's text and the cursor below it may reach the terminal in two
      // pieces (tmux passes them on as they come): the cursor is given a moment.
      int col, cursorRow;
      CursorPosition(&session, &col, &cursorRow);
      // Up to 100 rounds of 10 ms, about a second; the checks after the loop report a cursor that
      // never arrives.
      for (int i = 0; i < 100 && (col != 1 || cursorRow != row + 1); ++i) {
        Pump(&session, 10);
        CursorPosition(&session, &col, &cursorRow);
      }
      EXPECT_EQ(col, 1);
      EXPECT_EQ(cursorRow, row + 1);
      portio::SwitchId position = configformat::MapCell(wiring, joystick, kind);
      if (kind != configformat::ControlKind::kExtra) {
        Learn(joystick, kind, position);
      } else if (position.line != portio::kNoLine) {
        Learn(joystick, kind, position);
        ++extras;
      } else {
        // Sends the default key even when hands-free, since a key is what passes an extra. The
        // expected map is left untouched, so the cell stays unassigned.
        EXPECT_EQ(Attempt({}, 3), kNothingTones) << "joystick " << joystick << " extra";
        if (handsFree) {
          std::string passed = "Nothing was closed at the key: joystick " +
                               std::to_string(joystick) + "'s extra passed.";
          ExpectHandsFreeWords(passed);
        }
      }
    }
  }
  ASSERT_TRUE(WaitForRow(&session, 1, "Name of config file:")) << ScreenText(&session);
}

void KavrocfgRun::ExpectHandsFreeWords(const std::string& words) {
  // The last control's words give way to the name prompt at once.
  auto shown = [&] {
    return RowText(&session, 2) == words || RowText(&session, 1) == "Name of config file:";
  };
  for (int i = 0; i < 500 && !shown(); ++i) Pump(&session, 10);
  EXPECT_TRUE(shown()) << "wanted: " << words << "\n" << ScreenText(&session);
}

void KavrocfgRun::FailPortSoon(int errnoValue) {
  ShimPortState* port = ShimPort(&rig.shim, 1);
  portio::SimStore(port->faultErrno, errnoValue);
  // Counted from the calls made so far, so earlier attempts don't matter: after 40 calls it is set
  // to 41. The errno is stored first, to be in place when the fault strikes.
  portio::SimStore(port->faultAfter, portio::SimLoad(port->ioctls) + 1);
}

void KavrocfgRun::ExpectEndedByPortFault(int errnoValue) {
  ASSERT_TRUE(WaitExit(&session)) << ScreenText(&session);
  EXPECT_EQ(session.status, kavrocfg::kPortFaultStatus);
  std::string screen = ScreenText(&session);
  EXPECT_NE(screen.find("/dev/parport0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(strerror(errnoValue)), std::string::npos) << screen;
  std::vector<LoggedTone> tones;
  std::string error;
  ASSERT_TRUE(ReadToneLog(toneLog, &tones, &error)) << error;
  // The program has exited, so the log can no longer grow. A key sent outside Attempt does not
  // move tonesSeen, so any tone it caused shows up here.
  EXPECT_EQ(tones.size(), tonesSeen) << "a tone after the port went away";
}

std::string KavrocfgRun::FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file and an empty one both give an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> KavrocfgRun::DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a directory that cannot be opened gives an empty list instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}
