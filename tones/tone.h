// Tones: the first speaker that works, chosen once at start (PC speaker through
// evdev, KDMKTONE on the virtual console, the sound card through ALSA, the terminal
// bell), or the one KAVROTONE names. The caller times nothing: PlayTone returns
// when the tone has sounded for its whole length.
#pragma once

#include <cstdint>
#include <string>

namespace tones {

enum class ToneKind { kOff, kPcSpeaker, kConsole, kAlsa, kBell, kLog };

struct ToneOutput {
  ToneKind kind = ToneKind::kOff;
  int fd = -1;              // evdev device, console tty (our own copy), or the log file
  int terminalFd = -1;      // where the bell is written; never closed here
  void* pcm = nullptr;      // ALSA: snd_pcm_t*, opened once and kept open
  unsigned sampleRate = 0;  // ALSA: the rate the device accepted
  unsigned channels = 0;    // ALSA: interleaved channels, each given the same sample
  double phase = 0;         // ALSA: where the wave stands, in cycles, for the next tone
  int64_t soundsUntil = 0;  // ALSA: when the queued tones end, on the tones' clock (ns)
};

// Chooses the speaker: |choice| is KAVROTONE's value ("pcspkr", "console", "alsa",
// "bell", "off", "log:PATH"), or empty for the first that works. |terminalFd| is
// the user's terminal, for KDMKTONE and the bell. A named speaker that cannot be
// opened, or an unknown name, returns false and a message; with no choice there
// is always a speaker (the bell, at the least). ALSA's own diagnostics are kept
// off standard error, which belongs to the screen.
bool OpenToneOutput(ToneOutput* tone, const std::string& choice, int terminalFd,
                    std::string* error);

// Sounds |hertz| for |milliseconds| and returns when it has ended (0 Hz is a rest
// of that length). The bell, which has no pitch, rings once for a tone below
// 660 Hz and twice for a higher one, each ring 250 ms (or the tone's length) apart
// from the next, so that every ring is heard. Never reads the terminal, so keys
// typed meanwhile stay in its input. Tones played one after another follow
// without a gap. On the sound card "ended" means the device holds only the last
// few milliseconds of it, which it plays out by itself; that is what lets the next
// tone join without a gap.
void PlayTone(ToneOutput* tone, unsigned hertz, unsigned milliseconds);

// Stops any tone at once. Async-signal-safe: the crash and signal paths call it.
// The sound card is left alone here: it holds at most the rest of one tone, which
// ends by itself, and the stream goes when the process does.
void SilenceTone(const ToneOutput* tone);

// Silences and releases the speaker (the sound card's queue is dropped).
void CloseToneOutput(ToneOutput* tone);

// The kind's KAVROTONE name, for messages.
const char* ToneKindName(ToneKind kind);

}  // namespace tones
