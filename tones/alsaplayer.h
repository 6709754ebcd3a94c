// The sound card's player, for tone.cpp: ALSA's "default" device opened once and
// kept open, each tone queued behind the last so that one follows another without
// a gap.
#pragma once

#include <string>

#include "tones/tone.h"

namespace tones {

// Opens the sound card for |tone|: kind kAlsa, the stream in pcm, the rate and
// channels it accepted. Non-blocking, so a card another program holds is refused at
// once. False and a message when it cannot play, |tone| then left without a card.
// ALSA's own diagnostics are kept off standard error, which belongs to the screen.
bool OpenSoundCard(ToneOutput* tone, std::string* error);

// Queues |hertz| for |milliseconds| (0 Hz, or a tone the card cannot carry, is a
// rest) and returns once the tone has sounded but for the last few milliseconds,
// which the card plays out by itself while the next tone is queued. A card that
// fails, or takes nothing for a second past the tone's end, has the rest dropped.
void PlayOnSoundCard(ToneOutput* tone, unsigned hertz, unsigned milliseconds);

// Closes the stream OpenSoundCard opened; whatever it still holds is dropped.
void CloseSoundCard(void* pcm);

}  // namespace tones
