// Sounds made from their tones (sound_list.h): mono samples at 44100 Hz, the
// same numbers on every run (noise comes from a fixed generator seeded by the
// sound's index).
#pragma once

#include <cstdint>
#include <vector>

#include "sound_list.h"

namespace ZindleAudio {

inline constexpr int32_t kSampleRate = 44100;

// round(seconds * rate) samples in [-1, 1]; overlapping tones add up and are clipped.
std::vector<float> Synthesise(const SoundSpec& sound);
// The samples as a 16-bit mono PCM WAVE image.
std::vector<uint8_t> WaveFileOf(const std::vector<float>& samples);

} // namespace ZindleAudio
