// Tones: choosing the speaker and sounding a tone on it.

#include "console/tone.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

void SleepMilliseconds(unsigned milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool OpenToneOutput(ToneOutput* tone, const std::string& choice, int terminalFd,
                    std::string* error) {
  *tone = ToneOutput{};
  tone->terminalFd = terminalFd;
  if (choice == "off") {
    tone->kind = ToneKind::kOff;
  } else if (choice.rfind("log:", 0) == 0) {
    tone->fd = open(choice.c_str() + 4, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (tone->fd < 0) {
      *error = "KAVROTONE: cannot open the tone log " + choice.substr(4) + ": " + strerror(errno);
      return false;
    }
    tone->kind = ToneKind::kLog;
  } else if (choice.empty() || choice == "bell") {
    tone->kind = ToneKind::kBell;
  } else {
    *error = "KAVROTONE: unknown speaker '" + choice +
             "' (use pcspkr, console, alsa, bell, off or log:PATH)";
    return false;
  }
  return true;
}

void PlayTone(ToneOutput* tone, unsigned hertz, unsigned milliseconds) {
  if (tone->kind == ToneKind::kBell && tone->terminalFd >= 0) {
    (void)!write(tone->terminalFd, "\a", 1);
  }
  SleepMilliseconds(milliseconds);
  if (tone->kind == ToneKind::kLog) {
    char line[32];
    int length = snprintf(line, sizeof line, "%u %u\n", hertz, milliseconds);
    (void)!write(tone->fd, line, length);
  }
}

void SilenceTone(const ToneOutput*) {}

void CloseToneOutput(ToneOutput* tone) {
  SilenceTone(tone);
  if (tone->fd >= 0) close(tone->fd);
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
