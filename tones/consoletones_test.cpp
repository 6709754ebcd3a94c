// Tests for the tones on the console: the speaker registered with the console is
// silenced on the program's end, and a console that never opened a speaker ends
// without calling anything.

#include "tones/consoletones.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/model.h"

namespace tones {

namespace {

// The PC speaker's events written to |fd| since the last call, by their values.
std::vector<int> SpeakerValues(int fd) {
  input_event events[8];
  ssize_t length = read(fd, events, sizeof events);
  std::vector<int> values;
  for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
    EXPECT_EQ(events[i].type, EV_SND);
    EXPECT_EQ(events[i].code, SND_TONE);
    values.push_back(events[i].value);
  }
  return values;
}

TEST(ConsoleTonesTest, TheProgramsEndSilencesTheRegisteredSpeaker) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
  console::Console console;
  console::OpenModelConsole(&console, 80, 25);  // no terminal
  ToneOutput tone;
  std::string error;
  ASSERT_TRUE(OpenConsoleTones(&console, &tone, "off", &error)) << error;
  EXPECT_EQ(tone.kind, ToneKind::kOff);
  EXPECT_EQ(tone.terminalFd, -1);
  // A PC speaker played into a pipe, opened after the registration as a real one
  // would be by OpenToneOutput.
  tone.kind = ToneKind::kPcSpeaker;
  tone.fd = pipeFds[1];
  SoundTone(&console, &tone, 440, 10);
  EXPECT_EQ(SpeakerValues(pipeFds[0]), (std::vector<int>{440, 0}));

  // Each way out of the program, in a child of its own.
  struct Case {
    const char* name;
    void (*end)(console::Console*);
    int status;
  } cases[] = {
      {"EndProgram", [](console::Console* c) { console::EndProgram(c, 3); }, 3},
      {"RuntimeError", [](console::Console* c) { console::RuntimeError(c, 101, "X"); }, 101},
      {"EndWithMessage", [](console::Console* c) { console::EndWithMessage(c, "m", 1); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.end(&console), testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(SpeakerValues(pipeFds[0]), (std::vector<int>{0}));
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(ConsoleTonesTest, AConsoleWithoutSpeakerEndsQuietly) {
  console::Console console;
  console::OpenModelConsole(&console, 80, 25);
  EXPECT_EXIT(console::EndProgram(&console, 4), testing::ExitedWithCode(4), "");
}

}  // namespace

}  // namespace tones
