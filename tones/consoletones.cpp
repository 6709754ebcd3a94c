// Tones for a program on the console: the speaker handed to the console's ways out.

#include "tones/consoletones.h"

namespace tones {

namespace {

// The console's silencing call for a ToneOutput. Async-signal-safe, as SilenceTone is.
void SilenceSpeaker(const void* speaker) { SilenceTone(static_cast<const ToneOutput*>(speaker)); }

}  // namespace

bool OpenConsoleTones(console::Console* console, ToneOutput* tone, std::string_view choice,
                      std::string* error) {
  // Registered before the speaker opens: there is never a speaker that a crash
  // would leave sounding. Until it opens, |tone| is off and silencing does nothing.
  console::SetConsoleSilencer(console, SilenceSpeaker, tone);
  return OpenToneOutput(tone, std::string(choice), console::ConsoleTerminalFd(*console), error);
}

void SoundTone(console::Console* console, ToneOutput* tone, unsigned hertz, unsigned milliseconds) {
  // The tone goes with what the screen shows: a held frame is drawn first.
  console::ConsoleShowNow(console);
  PlayTone(tone, hertz, milliseconds);
}

}  // namespace tones
