// Tones: choosing the speaker and sounding a tone on it. Every speaker is timed by
// the program's own clock; none of them ever reads the terminal.

#include "console/tone.h"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>

namespace {

constexpr char kPcSpeakerPath[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
constexpr unsigned long kPitHertz = 1193180;  // the PC timer's clock: KDMKTONE counts in it

constexpr unsigned kAlsaRate = 48000;
constexpr unsigned kAlsaBufferMicroseconds = 100000;
constexpr unsigned kAlsaPeriodMicroseconds = 10000;
constexpr unsigned kAlsaMaxChannels = 8;
constexpr snd_pcm_uframes_t kAlsaChunkFrames = 256;
constexpr double kAlsaAmplitude = 0.4 * 32767;
constexpr unsigned kAlsaFadeMicroseconds = 1000;  // enough to keep the ends from clicking
// A device that takes nothing this long after a tone should have ended is stuck
// (a sound server that never starts the stream): the tone is given up.
constexpr long long kAlsaStallNs = 1000000000;

constexpr long long kNsPerMs = 1000000;
constexpr long long kNsPerSecond = 1000000000;

// The bell has no pitch, so pitch becomes a count: one ring for a low tone, two for
// a high one. Terminals merge or drop a ring that follows another within about
// 200 ms (xterm's bell suppression), so each ring is given this long to itself.
constexpr unsigned kBellHighHertz = 660;
constexpr unsigned kBellRingMs = 250;

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

void SleepUntilNs(long long deadline) {
  timespec at{static_cast<time_t>(deadline / kNsPerSecond),
              static_cast<long>(deadline % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// --- the PC speaker through evdev

void SendPcSpeakerTone(int fd, unsigned hertz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = static_cast<int>(hertz);
  (void)!write(fd, &event, sizeof event);
}

// Opens |path| when it is an input device that sounds tones; -1 and errno otherwise.
int OpenToneDevice(const char* path) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr unsigned kBitsPerLong = 8 * sizeof(unsigned long);
  unsigned long sounds[(SND_MAX + kBitsPerLong) / kBitsPerLong] = {};
  if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), sounds) < 0 ||
      !(sounds[SND_TONE / kBitsPerLong] >> (SND_TONE % kBitsPerLong) & 1)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

bool OpenPcSpeaker(ToneOutput* tone, std::string* error) {
  std::string denied;  // a tone device we may not open, for the message
  int fd = OpenToneDevice(kPcSpeakerPath);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) denied = kPcSpeakerPath;
  // Without the pcspkr driver's link another input device may still sound tones.
  DIR* dir = fd < 0 ? opendir("/dev/input") : nullptr;
  if (dir) {
    while (dirent* entry = readdir(dir)) {
      if (strncmp(entry->d_name, "event", 5) != 0) continue;
      std::string path = std::string("/dev/input/") + entry->d_name;
      fd = OpenToneDevice(path.c_str());
      if (fd >= 0) break;
      if (denied.empty() && (errno == EACCES || errno == EPERM)) denied = path;
    }
    closedir(dir);
  }
  if (fd < 0) {
    *error = denied.empty()
                 ? "KAVROTONE=pcspkr: no PC speaker: no input device sounds tones "
                   "(load the pcspkr module)"
                 : "KAVROTONE=pcspkr: no PC speaker: " + denied +
                       ": permission denied (join group input)";
    return false;
  }
  tone->kind = ToneKind::kPcSpeaker;
  tone->fd = fd;
  return true;
}

// --- KDMKTONE on the Linux virtual console

unsigned long ConsoleToneArgument(unsigned hertz, unsigned milliseconds) {
  // The length only bounds the tone should we die before stopping it ourselves.
  unsigned long length = std::min(milliseconds, 0xffffu);
  unsigned long count = std::min(kPitHertz / hertz, 0xfffful);
  return length << 16 | count;
}

bool OpenConsoleSpeaker(ToneOutput* tone, int terminalFd, std::string* error) {
  char keyboardType;
  if (terminalFd < 0 || ioctl(terminalFd, KDGKBTYPE, &keyboardType) != 0) {
    *error = "KAVROTONE=console: the terminal is not a Linux virtual console";
    return false;
  }
  // The console sounds tones only for its own session (or with CAP_SYS_TTY_CONFIG);
  // a stop finds that out without a sound.
  if (ioctl(terminalFd, KDMKTONE, 0) != 0) {
    *error = std::string("KAVROTONE=console: the virtual console refuses tones: ") +
             strerror(errno);
    return false;
  }
  // Our own descriptor, so that closing the speaker leaves the terminal alone.
  int fd = fcntl(terminalFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("KAVROTONE=console: ") + strerror(errno);
    return false;
  }
  tone->kind = ToneKind::kConsole;
  tone->fd = fd;
  return true;
}

// --- the sound card through ALSA

// ALSA reports its failures on standard error, which belongs to the screen; what
// matters reaches the caller as an error code instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

int SetUpPcm(snd_pcm_t* pcm, unsigned* rate, unsigned* channels) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned bufferTime = kAlsaBufferMicroseconds, periodTime = kAlsaPeriodMicroseconds;
  *rate = kAlsaRate;
  *channels = 1;
  int err;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0 ||
      (err = snd_pcm_hw_params_set_channels_near(pcm, hw, channels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(pcm, hw, rate, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr)) < 0 ||
      (err = snd_pcm_hw_params(pcm, hw)) < 0) {
    return err;
  }
  if (*channels > kAlsaMaxChannels || *rate == 0) return -EINVAL;

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_uframes_t boundary;
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_get_boundary(sw, &boundary)) < 0 ||
      // PlayTone starts the stream itself once the tone is queued.
      (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary)) < 0 ||
      // Played samples are zeroed behind the device, so the moment between the
      // queue running dry and the stream stopping replays nothing old.
      (err = snd_pcm_sw_params_set_silence_threshold(pcm, sw, 0)) < 0 ||
      (err = snd_pcm_sw_params_set_silence_size(pcm, sw, boundary)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0) {
    return err;
  }
  return 0;
}

bool OpenSoundCard(ToneOutput* tone, std::string* error) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a card that another program holds is refused at once, and no
  // write can hang the program.
  int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err >= 0) err = SetUpPcm(pcm, &tone->sampleRate, &tone->channels);
  if (err < 0) {
    if (pcm) snd_pcm_close(pcm);
    *error = std::string("KAVROTONE=alsa: the sound card (ALSA \"default\") cannot play: ") +
             snd_strerror(err);
    tone->sampleRate = tone->channels = 0;
    return false;
  }
  tone->kind = ToneKind::kAlsa;
  tone->pcm = pcm;
  return true;
}

// The samples of one tone as the card receives them: silence first when the tone
// opens a run, then a sine faded in and out with raised cosines.
struct ToneWave {
  snd_pcm_uframes_t leadFrames = 0;
  snd_pcm_uframes_t toneFrames = 0;
  snd_pcm_uframes_t fadeFrames = 0;
  double step = 0;        // cycles per frame; 0 for a rest
  double startPhase = 0;  // in cycles, where the last tone left the wave
};

int16_t WaveSample(const ToneWave& wave, snd_pcm_uframes_t frame) {
  if (frame < wave.leadFrames || wave.step == 0) return 0;
  frame -= wave.leadFrames;
  double level = kAlsaAmplitude;
  snd_pcm_uframes_t edge = std::min(frame, wave.toneFrames - 1 - frame);
  if (edge < wave.fadeFrames) {
    level *= 0.5 - 0.5 * std::cos(std::numbers::pi * (edge + 0.5) / wave.fadeFrames);
  }
  double phase = std::fmod(wave.startPhase + wave.step * frame, 1.0);
  return static_cast<int16_t>(std::lround(level * std::sin(2 * std::numbers::pi * phase)));
}

// Queues the whole wave and sees the stream started. False when the card failed
// or took nothing until |giveUpAt|.
bool QueueWave(snd_pcm_t* pcm, unsigned channels, const ToneWave& wave, long long giveUpAt) {
  const snd_pcm_uframes_t frames = wave.leadFrames + wave.toneFrames;
  int16_t samples[kAlsaChunkFrames * kAlsaMaxChannels];
  snd_pcm_uframes_t done = 0;
  while (done < frames) {
    if (NowNs() > giveUpAt) return false;
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
    if (avail == 0 || avail == -EAGAIN) {
      // The queue is full: let it play, and wait for room.
      if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
      snd_pcm_wait(pcm, 10);
      continue;
    }
    if (avail < 0) {
      // An underrun (the program was held up) or a suspended card: start afresh.
      if (snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0) return false;
      continue;
    }
    snd_pcm_uframes_t count = std::min<snd_pcm_uframes_t>(
        {static_cast<snd_pcm_uframes_t>(avail), frames - done, kAlsaChunkFrames});
    for (snd_pcm_uframes_t i = 0; i < count; ++i) {
      std::fill_n(samples + i * channels, channels, WaveSample(wave, done + i));
    }
    snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples, count);
    if (written >= 0) {
      done += written;
    } else if (written == -EAGAIN) {
      snd_pcm_wait(pcm, 10);
    } else if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
      return false;
    }
  }
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) return snd_pcm_start(pcm) >= 0;
  return true;
}

void PlayOnSoundCard(ToneOutput* tone, unsigned hertz, unsigned milliseconds) {
  auto* pcm = static_cast<snd_pcm_t*>(tone->pcm);
  const long long rate = tone->sampleRate;
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
  // What the device must still hold when PlayTone returns, so that the next tone
  // is queued before it runs dry: two periods (a sound server takes a period at a
  // time), and time enough for the program to come back.
  const long long marginFrames =
      std::max<long long>(2 * static_cast<long long>(periodFrames), rate / 100);
  const long long marginNs = marginFrames * kNsPerSecond / rate;

  ToneWave wave;
  // A stream that is not running ran dry after the last tone (a sound server's
  // stream reads as running until asked where it stands): this tone starts a new
  // run, and the time line of the queued tones starts now. A sound server drops
  // the first few milliseconds of a stream that starts, so a run opens with
  // silence for it to drop instead of the tone.
  if (snd_pcm_avail(pcm) < 0 || snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
    snd_pcm_prepare(pcm);
    tone->soundsUntil = 0;
    wave.leadFrames = marginFrames;
  }
  tone->soundsUntil = std::max(tone->soundsUntil, NowNs()) +
                      wave.leadFrames * kNsPerSecond / rate + milliseconds * kNsPerMs;
  const long long giveUpAt = tone->soundsUntil + kAlsaStallNs;

  wave.toneFrames = rate * milliseconds / 1000;
  wave.fadeFrames = std::min<snd_pcm_uframes_t>(rate * kAlsaFadeMicroseconds / 1000000,
                                                wave.toneFrames / 2);
  // A tone the card cannot carry is a rest, like 0 Hz.
  wave.step = 2 * hertz < rate ? static_cast<double>(hertz) / rate : 0;
  wave.startPhase = tone->phase;
  tone->phase = std::fmod(wave.startPhase + wave.step * wave.toneFrames, 1.0);

  bool failed = !QueueWave(pcm, tone->channels, wave, giveUpAt);
  // Ended, by the program's clock, save the margin; and the device holds no more
  // than the margin. A device that plays faster than time (a file) is held to the
  // clock, and a sound server that buffers far ahead is held to the device.
  for (;;) {
    long long at = NowNs();
    snd_pcm_sframes_t avail = failed ? -1 : snd_pcm_avail(pcm);
    long long heldFrames =
        avail < 0 ? 0 : static_cast<long long>(bufferFrames) - static_cast<long long>(avail);
    long long waitNs = std::max(tone->soundsUntil - marginNs - at,
                                (heldFrames - marginFrames) * kNsPerSecond / rate);
    if (waitNs <= 0) break;
    if (at > giveUpAt) {
      failed = true;
      break;
    }
    SleepUntilNs(at + std::max(waitNs, kNsPerMs));
  }
  // Whatever is left of a failed tone must not sound later.
  if (failed) snd_pcm_drop(pcm);
}

}  // namespace

bool OpenToneOutput(ToneOutput* tone, const std::string& choice, int terminalFd,
                    std::string* error) {
  *tone = ToneOutput{};
  tone->terminalFd = terminalFd;
  if (choice.empty()) {
    std::string unused;
    if (!OpenPcSpeaker(tone, &unused) && !OpenConsoleSpeaker(tone, terminalFd, &unused) &&
        !OpenSoundCard(tone, &unused)) {
      tone->kind = ToneKind::kBell;
    }
    return true;
  }
  if (choice == "pcspkr") return OpenPcSpeaker(tone, error);
  if (choice == "console") return OpenConsoleSpeaker(tone, terminalFd, error);
  if (choice == "alsa") return OpenSoundCard(tone, error);
  if (choice == "bell") {
    tone->kind = ToneKind::kBell;
    return true;
  }
  if (choice == "off") {
    tone->kind = ToneKind::kOff;
    return true;
  }
  if (choice.rfind("log:", 0) == 0) {
    tone->fd = open(choice.c_str() + 4, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (tone->fd < 0) {
      *error = "KAVROTONE: cannot open the tone log '" + choice.substr(4) + "': " +
               strerror(errno);
      return false;
    }
    tone->kind = ToneKind::kLog;
    return true;
  }
  *error = "KAVROTONE: unknown speaker '" + choice +
           "' (use pcspkr, console, alsa, bell, off or log:PATH)";
  return false;
}

void PlayTone(ToneOutput* tone, unsigned hertz, unsigned milliseconds) {
  if (tone->kind == ToneKind::kAlsa) {
    PlayOnSoundCard(tone, hertz, milliseconds);
    return;
  }
  if (tone->kind == ToneKind::kBell && hertz > 0) {
    for (int ring = hertz < kBellHighHertz ? 1 : 2; ring > 0; --ring) {
      if (tone->terminalFd >= 0) (void)!write(tone->terminalFd, "\a", 1);
      SleepUntilNs(NowNs() + std::max(milliseconds, kBellRingMs) * kNsPerMs);
    }
    return;
  }
  const long long end = NowNs() + milliseconds * kNsPerMs;
  if (hertz > 0) {
    switch (tone->kind) {
      case ToneKind::kPcSpeaker:
        SendPcSpeakerTone(tone->fd, hertz);
        break;
      case ToneKind::kConsole:
        ioctl(tone->fd, KDMKTONE, ConsoleToneArgument(hertz, milliseconds));
        break;
      default:
        break;
    }
  }
  SleepUntilNs(end);
  SilenceTone(tone);
  if (tone->kind == ToneKind::kLog) {
    char line[32];
    int length = snprintf(line, sizeof line, "%u %u\n", hertz, milliseconds);
    (void)!write(tone->fd, line, length);
  }
}

void SilenceTone(const ToneOutput* tone) {
  switch (tone->kind) {
    case ToneKind::kPcSpeaker:
      SendPcSpeakerTone(tone->fd, 0);
      break;
    case ToneKind::kConsole:
      ioctl(tone->fd, KDMKTONE, 0);
      break;
    case ToneKind::kAlsa:
      // Nothing: snd_pcm_drop takes the library's locks and runs plugin code (a
      // sound server's client among them), none of it safe in a signal handler.
      // Nor is it needed: the card plays only the samples already queued, at most
      // the rest of one tone, and falls silent by itself; the stream goes with
      // the process.
      break;
    default:
      break;
  }
}

void CloseToneOutput(ToneOutput* tone) {
  SilenceTone(tone);
  ToneOutput old = *tone;
  // A signal handler that runs from here on finds nothing to silence, rather than
  // a descriptor being closed.
  tone->kind = ToneKind::kOff;
  tone->fd = -1;
  tone->pcm = nullptr;
  if (old.pcm) snd_pcm_close(static_cast<snd_pcm_t*>(old.pcm));
  if (old.fd >= 0) close(old.fd);
  *tone = ToneOutput{};
}

const char* ToneKindName(ToneKind kind) {
  switch (kind) {
    case ToneKind::kOff: return "off";
    case ToneKind::kPcSpeaker: return "pcspkr";
    case ToneKind::kConsole: return "console";
    case ToneKind::kAlsa: return "alsa";
    case ToneKind::kBell: return "bell";
    case ToneKind::kLog: return "log";
  }
  return "off";
}
