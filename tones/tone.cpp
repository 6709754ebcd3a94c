// Tones: choosing the speaker and sounding a tone on it; the sound card's player is
// in alsaplayer.cpp. Every speaker is timed by the program's own clock
// (toneclock.h); none of them ever reads the terminal.

#include "tones/tone.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tones/alsaplayer.h"
#include "tones/toneclock.h"

namespace tones {

// The bell has no pitch, so pitch becomes a count: one ring for a low tone, two for
// a high one. Terminals merge or drop a ring that follows another within about
// 200 ms (xterm's bell suppression), so each ring is given this long to itself.
constexpr unsigned kBellHighHertz = 660;
constexpr unsigned kBellRingMs = 250;

namespace {

constexpr char kPcSpeakerPath[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
constexpr unsigned long kPitHertz = 1193180;  // the PC timer's clock: KDMKTONE counts in it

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
    *error = denied.empty() ? "KAVROTONE=pcspkr: no PC speaker: no input device sounds tones "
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
    *error =
        std::string("KAVROTONE=console: the virtual console refuses tones: ") + strerror(errno);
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
      *error = "KAVROTONE: cannot open the tone log '" + choice.substr(4) + "': " + strerror(errno);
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
      SleepUntilNs(ToneNowNs() + std::max(milliseconds, kBellRingMs) * kNsPerMs);
    }
    return;
  }
  const int64_t end = ToneNowNs() + milliseconds * kNsPerMs;
  if (hertz > 0) {
    switch (tone->kind) {
      case ToneKind::kPcSpeaker: SendPcSpeakerTone(tone->fd, hertz); break;
      case ToneKind::kConsole:
        ioctl(tone->fd, KDMKTONE, ConsoleToneArgument(hertz, milliseconds));
        break;
      default: break;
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
    case ToneKind::kPcSpeaker: SendPcSpeakerTone(tone->fd, 0); break;
    case ToneKind::kConsole: ioctl(tone->fd, KDMKTONE, 0); break;
    case ToneKind::kAlsa:
      // Nothing: snd_pcm_drop takes the library's locks and runs plugin code (a
      // sound server's client among them), none of it safe in a signal handler.
      // Nor is it needed: the card plays only the samples already queued, at most
      // the rest of one tone, and falls silent by itself; the stream goes with
      // the process.
      break;
    default: break;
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
  if (old.pcm) CloseSoundCard(old.pcm);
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

}  // namespace tones
