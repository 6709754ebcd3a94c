// The sound card's player: tones as sine waves queued on ALSA's "default" device,
// timed by the program's clock and held back to the device's own pace.

#include "tones/alsaplayer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "tones/toneclock.h"

namespace tones {

namespace {

constexpr unsigned kAlsaRate = 48000;
constexpr unsigned kAlsaBufferMicroseconds = 100000;
constexpr unsigned kAlsaPeriodMicroseconds = 10000;
constexpr unsigned kAlsaMaxChannels = 8;
constexpr snd_pcm_uframes_t kAlsaChunkFrames = 256;
constexpr double kAlsaAmplitude = 0.4 * 32767;
constexpr unsigned kAlsaFadeMicroseconds = 1000;  // enough to keep the ends from clicking
// A device that takes nothing this long after a tone should have ended is stuck
// (a sound server that never starts the stream): the tone is given up.
constexpr int64_t kAlsaStallNs = 1000000000;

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
bool QueueWave(snd_pcm_t* pcm, unsigned channels, const ToneWave& wave, int64_t giveUpAt) {
  const snd_pcm_uframes_t frames = wave.leadFrames + wave.toneFrames;
  int16_t samples[kAlsaChunkFrames * kAlsaMaxChannels];
  snd_pcm_uframes_t done = 0;
  while (done < frames) {
    if (ToneNowNs() > giveUpAt) return false;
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

}  // namespace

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

void PlayOnSoundCard(ToneOutput* tone, unsigned hertz, unsigned milliseconds) {
  auto* pcm = static_cast<snd_pcm_t*>(tone->pcm);
  const int64_t rate = tone->sampleRate;
  snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
  snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
  // What the device must still hold when PlayTone returns, so that the next tone
  // is queued before it runs dry: two periods (a sound server takes a period at a
  // time), and time enough for the program to come back.
  const int64_t marginFrames =
      std::max<int64_t>(2 * static_cast<int64_t>(periodFrames), rate / 100);
  const int64_t marginNs = marginFrames * kNsPerSecond / rate;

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
  tone->soundsUntil = std::max(tone->soundsUntil, ToneNowNs()) +
                      wave.leadFrames * kNsPerSecond / rate + milliseconds * kNsPerMs;
  const int64_t giveUpAt = tone->soundsUntil + kAlsaStallNs;

  wave.toneFrames = rate * milliseconds / 1000;
  wave.fadeFrames =
      std::min<snd_pcm_uframes_t>(rate * kAlsaFadeMicroseconds / 1000000, wave.toneFrames / 2);
  // A tone the card cannot carry is a rest, like 0 Hz.
  wave.step = 2 * hertz < rate ? static_cast<double>(hertz) / rate : 0;
  wave.startPhase = tone->phase;
  tone->phase = std::fmod(wave.startPhase + wave.step * wave.toneFrames, 1.0);

  bool failed = !QueueWave(pcm, tone->channels, wave, giveUpAt);
  // Ended, by the program's clock, save the margin; and the device holds no more
  // than the margin. A device that plays faster than time (a file) is held to the
  // clock, and a sound server that buffers far ahead is held to the device.
  for (;;) {
    int64_t at = ToneNowNs();
    snd_pcm_sframes_t avail = failed ? -1 : snd_pcm_avail(pcm);
    int64_t heldFrames =
        avail < 0 ? 0 : static_cast<int64_t>(bufferFrames) - static_cast<int64_t>(avail);
    int64_t waitNs = std::max(tone->soundsUntil - marginNs - at,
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

void CloseSoundCard(void* pcm) { snd_pcm_close(static_cast<snd_pcm_t*>(pcm)); }

}  // namespace tones
