/*
 * Holds interleaved float samples, sized by AudioBuffer_Resize and read or written with bounds
 * checks, where a place outside reads 0 and ignores writes.
 */
#include "audio/audio_buffer.h"

#include <cstring>

void AudioBuffer::AudioBuffer_Resize(int32_t channels, int32_t frames)
{
    if (channels < 1) channels = 1;
    if (frames < 1) frames = 1;
    // Each dimension is compared separately, so going from 2 x 1024 to 1 x 4096 reallocates, and
    // so does going back.
    if (capChannels_ < channels || capFrames_ < frames || !data_.get()) {
        if (data_.Reset(size_t(channels) * size_t(frames))) {
            capChannels_ = channels;
            capFrames_ = frames;
        } else {
            // A failed allocation leaves an empty buffer.
            capChannels_ = capFrames_ = 0;
            channels_ = frames_ = 0;
            return;
        }
    }
    channels_ = channels;
    frames_ = frames;
    std::memset(data_.get(), 0, sizeof(float) * size_t(channels) * size_t(frames));
}

float AudioBuffer::Sample(int32_t channel, int32_t frame) const
{
    if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return 0.0f;
    return data_[size_t(channel) + size_t(frame) * size_t(channels_)];
}

void AudioBuffer::SetSample(int32_t channel, int32_t frame, float value)
{
    if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return;
    data_[size_t(channel) + size_t(frame) * size_t(channels_)] = value;
}
