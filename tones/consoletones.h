// Tones for a program on the console: the speaker chosen for the console's terminal
// and registered with it, so that every way out silences it, and a tone that goes
// with what the screen shows.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "tones/tone.h"

namespace tones {

// Chooses |tone|'s speaker once, as OpenToneOutput does (|choice| is KAVROTONE's
// value, empty when unset), on |console|'s terminal, and registers it with
// |console|: from then on the end, every signal and every crash silence it. |tone|
// must last as long as the program. A bad choice returns false and a message.
bool OpenConsoleTones(console::Console* console, ToneOutput* tone, std::string_view choice,
                      std::string* error);

// Draws what the screen holds (once the terminal has taken in the last frame), then
// sounds |hertz| for |milliseconds| on |tone|. Keys typed meanwhile are kept; a
// break key or a request to end that comes meanwhile is acted on by the next
// console call.
void SoundTone(console::Console* console, ToneOutput* tone, unsigned hertz, unsigned milliseconds);

}  // namespace tones
