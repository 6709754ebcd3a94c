// Tests for the tones: choosing the speaker, the speakers that need no hardware,
// and the sound card played into a file whose samples are measured.

#include "tones/tone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/clock.h"

namespace tones {

namespace {

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "kavro-tone-" + std::to_string(getpid()) + "-" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

double NowMs() { return static_cast<double>(util::ClockNs(CLOCK_MONOTONIC)) / 1e6; }

// A pseudo-terminal in raw mode: |terminal| is the program's side, |master| the
// keyboard and screen.
bool OpenRawTerminal(int* master, int* terminal) {
  *master = posix_openpt(O_RDWR | O_NOCTTY);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
  *terminal = open(ptsname(*master), O_RDWR | O_NOCTTY);
  if (*terminal < 0) return false;
  termios modes;
  tcgetattr(*terminal, &modes);
  cfmakeraw(&modes);
  return tcsetattr(*terminal, TCSANOW, &modes) == 0;
}

// Plays the pattern of a position that nothing holds; returns how long it took.
double PlayPattern(ToneOutput* tone) {
  double start = NowMs();
  for (unsigned hertz : {880u, 440u, 880u}) PlayTone(tone, hertz, 50);
  return NowMs() - start;
}

TEST(ToneTest, UnknownAndUnopenableSpeakersAreRefused) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct Case {
    std::string choice;
    const char* message;
  } cases[] = {
      {"beeper", "unknown speaker 'beeper'"},
      {"ALSA", "unknown speaker 'ALSA'"},
      {"off ", "unknown speaker 'off '"},
      {"log", "unknown speaker 'log'"},
      {"log:" + TempPath("no-such-dir/tones"), "cannot open the tone log"},
      {"console", "not a Linux virtual console"},  // a pipe is no console
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    ToneOutput tone;
    std::string error;
    EXPECT_FALSE(OpenToneOutput(&tone, c.choice, pipeFds[1], &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("KAVROTONE"), std::string::npos) << error;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(ToneTest, LogAppendsOneLinePerToneAfterItsLength) {
  std::string path = TempPath("log");
  WriteFile(path, "440 50\n");  // an earlier run's tone stays
  ToneOutput tone;
  std::string error;
  ASSERT_TRUE(OpenToneOutput(&tone, "log:" + path, -1, &error)) << error;
  EXPECT_EQ(tone.kind, ToneKind::kLog);
  EXPECT_GE(PlayPattern(&tone), 150);
  PlayTone(&tone, 440, 7);
  CloseToneOutput(&tone);
  EXPECT_EQ(ReadFile(path), "440 50\n880 50\n440 50\n880 50\n440 7\n");
  unlink(path.c_str());
}

// The bell rings once for a low tone and twice for a high one, each ring far
// enough from the next to be heard; "off" is silent; both take the tones' time
// without touching what was typed meanwhile.
TEST(ToneTest, BellAndOffWaitAndKeepTypedKeys) {
  for (const char* choice : {"bell", "off"}) {
    SCOPED_TRACE(choice);
    int master, terminal;
    ASSERT_TRUE(OpenRawTerminal(&master, &terminal));
    ASSERT_EQ(write(master, "k", 1), 1);  // a key typed before the tones

    ToneOutput tone;
    std::string error;
    ASSERT_TRUE(OpenToneOutput(&tone, choice, terminal, &error)) << error;
    double took = PlayPattern(&tone);
    EXPECT_GE(took, std::string(choice) == "bell" ? 5 * 250 : 150);
    CloseToneOutput(&tone);

    char typed[8] = {};
    EXPECT_EQ(read(terminal, typed, sizeof typed), 1);
    EXPECT_EQ(typed[0], 'k');
    fcntl(master, F_SETFL, O_NONBLOCK);
    char shown[8] = {};
    ssize_t length = read(master, shown, sizeof shown);
    EXPECT_EQ(std::string(shown, std::max<ssize_t>(length, 0)),
              std::string(choice) == "bell" ? "\a\a\a\a\a" : "");
    close(terminal);
    close(master);
  }
}

// On the bell alone the three outcomes of an attempt still sound apart: learned
// (440 Hz) rings once, taken (880 Hz) twice, nothing found (880, 440, 880) five times.
TEST(ToneTest, BellTellsThePatternsApartByTheirRings) {
  int master, terminal;
  ASSERT_TRUE(OpenRawTerminal(&master, &terminal));
  fcntl(master, F_SETFL, O_NONBLOCK);
  ToneOutput tone;
  std::string error;
  ASSERT_TRUE(OpenToneOutput(&tone, "bell", terminal, &error)) << error;
  struct Case {
    std::vector<unsigned> pattern;
    const char* rings;
  } cases[] = {
      {{440}, "\a"},
      {{880}, "\a\a"},
      {{880, 440, 880}, "\a\a\a\a\a"},
  };
  for (const Case& c : cases) {
    for (unsigned hertz : c.pattern) PlayTone(&tone, hertz, 50);
    char shown[16] = {};
    ssize_t length = read(master, shown, sizeof shown);
    EXPECT_EQ(std::string(shown, std::max<ssize_t>(length, 0)), c.rings) << c.pattern.size();
  }
  CloseToneOutput(&tone);
  close(terminal);
  close(master);
}

// The PC speaker is driven by input events: the tone, then its stop.
TEST(ToneTest, PcSpeakerToneIsStartedAndStopped) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ToneOutput tone;
  tone.kind = ToneKind::kPcSpeaker;
  tone.fd = pipeFds[1];
  auto expectEvents = [&](std::vector<int> values) {
    input_event events[4];
    ssize_t length = read(pipeFds[0], events, sizeof events);
    ASSERT_EQ(length, static_cast<ssize_t>(values.size() * sizeof(input_event)));
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(events[i].type, EV_SND);
      EXPECT_EQ(events[i].code, SND_TONE);
      EXPECT_EQ(events[i].value, values[i]);
    }
  };
  double start = NowMs();
  PlayTone(&tone, 440, 50);
  EXPECT_GE(NowMs() - start, 50);
  expectEvents({440, 0});
  SilenceTone(&tone);
  expectEvents({0});
  CloseToneOutput(&tone);
  close(pipeFds[0]);
}

// One stretch of a single frequency, found from the zero crossings.
struct MeasuredTone {
  double hertz;
  double lengthMs;
};

struct Measurement {
  std::vector<MeasuredTone> tones;
  double soundMs = 0;         // first to last sample that is not silent
  double longestQuietMs = 0;  // longest stretch inside it below 2 % of full scale
  int peak = 0;
};

Measurement Measure(const std::vector<int16_t>& samples, unsigned rate) {
  Measurement result;
  size_t first = 0, last = samples.size();
  while (first < samples.size() && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  if (first == last) return result;
  result.soundMs = (last - first) * 1e3 / rate;

  size_t quiet = 0;
  std::vector<double> crossings;
  size_t previous = first;
  for (size_t i = first; i < last; ++i) {
    result.peak = std::max(result.peak, std::abs(int{samples[i]}));
    quiet = std::abs(int{samples[i]}) < 655 ? quiet + 1 : 0;
    result.longestQuietMs = std::max(result.longestQuietMs, quiet * 1e3 / rate);
    if (samples[i] == 0) continue;
    if ((samples[i] > 0) != (samples[previous] > 0)) {
      double a = samples[previous], b = samples[i];
      crossings.push_back(previous + a / (a - b) * (i - previous));
    }
    previous = i;
  }

  // A new tone starts where a half period differs from the one before by a fifth.
  std::vector<double> bounds = {static_cast<double>(first)};
  size_t runStart = 0;
  auto closeRun = [&](size_t runEnd, double end) {
    double span = crossings[runEnd] - crossings[runStart];
    double hertz = span > 0 ? (runEnd - runStart) * rate / (2 * span) : 0;
    result.tones.push_back({hertz, (end - bounds.back()) * 1e3 / rate});
    bounds.push_back(end);
  };
  for (size_t k = 1; k + 1 < crossings.size(); ++k) {
    double before = crossings[k] - crossings[k - 1], after = crossings[k + 1] - crossings[k];
    if (std::abs(after - before) > 0.2 * before) {
      closeRun(k, crossings[k]);
      runStart = k;
    }
  }
  if (!crossings.empty()) closeRun(crossings.size() - 1, static_cast<double>(last));
  return result;
}

// The sound card as ALSA's "default" device, written to a file: what the program
// sends to the card, sample by sample, on a machine without one.
class ToneAlsaTest : public testing::Test {
 protected:
  void SetUp() override {
    samplesPath = TempPath("samples.raw");
    configPath = TempPath("asound.conf");
    unlink(samplesPath.c_str());
    WriteFile(configPath,
              "pcm.!default {\n"
              "  type file\n"
              "  slave { pcm { type null } }\n"
              "  file \"" +
                  samplesPath +
                  "\"\n"
                  "  format \"raw\"\n"
                  "}\n");
    setenv("ALSA_CONFIG_PATH", configPath.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ALSA_CONFIG_PATH");
    unlink(samplesPath.c_str());
    unlink(configPath.c_str());
  }

  std::vector<int16_t> ReadSamples(unsigned channels) {
    std::string bytes = ReadFile(samplesPath);
    std::vector<int16_t> samples;
    size_t frameBytes = 2 * channels;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
      int16_t sample;
      memcpy(&sample, bytes.data() + at, 2);  // the first channel
      samples.push_back(sample);
    }
    return samples;
  }

  std::string samplesPath, configPath;
};

TEST_F(ToneAlsaTest, PatternPlaysThreeWholeTonesWithoutGaps) {
  ToneOutput tone;
  std::string error;
  ASSERT_TRUE(OpenToneOutput(&tone, "alsa", -1, &error)) << error;
  ASSERT_EQ(tone.kind, ToneKind::kAlsa);
  const unsigned rate = tone.sampleRate, channels = tone.channels;
  ASSERT_GT(rate, 0u);
  ASSERT_GT(channels, 0u);
  // The file takes the samples at once; the program still keeps to the clock,
  // save the few milliseconds by which it queues the next tone early.
  EXPECT_GE(PlayPattern(&tone), 100);
  CloseToneOutput(&tone);

  Measurement m = Measure(ReadSamples(channels), rate);
  ASSERT_EQ(m.tones.size(), 3u);
  double expected[] = {880, 440, 880};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m.tones[i].hertz, expected[i], expected[i] / 100);
    EXPECT_NEAR(m.tones[i].lengthMs, 50, 1);
    printf("tone %d: %.2f Hz, %.3f ms\n", i + 1, m.tones[i].hertz, m.tones[i].lengthMs);
  }
  printf("sound %.3f ms, longest quiet %.3f ms, peak %d, rate %u\n", m.soundMs, m.longestQuietMs,
         m.peak, rate);
  EXPECT_NEAR(m.soundMs, 150, 1);
  EXPECT_LT(m.longestQuietMs, 1);
  EXPECT_GT(m.peak, 32767 / 10);
  EXPECT_LT(m.peak, 32767);
}

// No sound card is no error for the automatic choice, and a clear one when the
// card was asked for; ALSA's own complaints never reach standard error.
TEST_F(ToneAlsaTest, MissingSoundCard) {
  // A file of its own: ALSA rereads its configuration only when the files change.
  std::string emptyPath = TempPath("empty.conf");
  WriteFile(emptyPath, "# no devices at all\n");
  setenv("ALSA_CONFIG_PATH", emptyPath.c_str(), 1);
  std::string stderrPath = TempPath("stderr");
  int savedStderr = dup(2);
  int capture = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(capture, 2);
  close(capture);

  ToneOutput named, automatic;
  std::string namedError, automaticError;
  bool namedOpened = OpenToneOutput(&named, "alsa", -1, &namedError);
  bool automaticOpened = OpenToneOutput(&automatic, "", -1, &automaticError);
  dup2(savedStderr, 2);
  close(savedStderr);

  EXPECT_FALSE(namedOpened);
  EXPECT_NE(namedError.find("KAVROTONE=alsa"), std::string::npos) << namedError;
  EXPECT_TRUE(automaticOpened) << automaticError;
  EXPECT_NE(automatic.kind, ToneKind::kAlsa);
  CloseToneOutput(&automatic);
  EXPECT_EQ(ReadFile(stderrPath), "");
  unlink(stderrPath.c_str());
  unlink(emptyPath.c_str());
}

TEST_F(ToneAlsaTest, AutomaticChoiceTakesTheSoundCardBeforeTheBell) {
  ToneOutput tone;
  std::string error;
  ASSERT_TRUE(OpenToneOutput(&tone, "", -1, &error)) << error;
  // Only a PC speaker, should this machine have one, comes before the card.
  EXPECT_TRUE(tone.kind == ToneKind::kAlsa || tone.kind == ToneKind::kPcSpeaker)
      << ToneKindName(tone.kind);
  CloseToneOutput(&tone);
}

}  // namespace

}  // namespace tones
