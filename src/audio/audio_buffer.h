// The interleaved float scratch buffer of the mixing object, the buses and
// the effects: sample of channel c in frame f at c + f x channels. Memory
// comes from the library's allocator hook and only grows.
//
// Invariants:
// - Channels() <= the capacity's channels and Frames() <= its frames: the block
//   only grows, and a Resize to a size it holds makes nothing.
// - Sample and SetSample never reach outside (Channels(), Frames()).
#pragma once

#include <cstdint>

#include "audio/audio_hooks.h"

class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Each count below 1 counts as 1; grows when either dimension is short,
    // then clears the first channels x frames samples.
    virtual void AudioBuffer_Resize(int32_t channels, int32_t frames);
    // 0 outside (channels, frames).
    float Sample(int32_t channel, int32_t frame) const;
    // Writes outside are ignored.
    void SetSample(int32_t channel, int32_t frame, float value);
    float* Data() const { return data_.get(); }
    int32_t Channels() const { return channels_; }
    int32_t Frames() const { return frames_; }

private:
    VvalBlock<float> data_;
    int32_t capChannels_ = 0, capFrames_ = 0;
    int32_t channels_ = 0, frames_ = 0;
};
