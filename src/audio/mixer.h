// The software mixer: one period of the playing sources into the device's
// block through the buses, then the sources advanced by what they produced.
//
// Invariants:
// - A period takes the mixer lock, then the context lock, always in that
//   order; the buses are summed under the mixer lock alone.
// - MixPeriod reads a source's position and never moves it; AdvanceSources
//   then moves it by the frames the period produced (in 1/16384 frames).
// - A source's lastGains are the gains it ended its last period with, so the
//   next period ramps from them; its first period starts without a ramp.
// - Sources that stopped reach the playback-end tracker outside the context
//   lock.
#pragma once

#include <cstdint>

struct ALCdevice_struct;
struct ALsource;
struct ALbuffer;

// Runs on the device's mixing thread only.
void MixPeriod(ALCdevice_struct* device, void* block, uint32_t frames);
void AdvanceSources(ALCdevice_struct* device, uint32_t frames);

// Adds one source's produced frames into a bus buffer with a gain ramp.
void MixChannels(const ALCdevice_struct* device, int sourceChannels, const float* source, int deviceChannels,
                 float* destination, const float* fromGains, const float* toGains, int rampFrames, int frameCount);
// A sample routine and MixChannels in one pass, without the scratch: the same
// output bit for bit. Answers the frames produced.
int Mix_Voice(const ALCdevice_struct* device, const ALbuffer* buffer, const ALsource* source, int deviceChannels,
              float* destination, const float* fromGains, const float* toGains, int rampFrames, int frames);
float ChannelMapGain(const ALCdevice_struct* device, int sourceChannels, int deviceChannels, int sourceChannel,
                     int outputChannel);

// A sample routine: interleaved f32 frames into scratch; answers the frames
// produced (fewer when the data ends).
using MixRoutine = int (*)(float* scratch, int frames, const ALbuffer* buffer, const ALsource* source,
                           const ALCdevice_struct* device);
// The routine of a buffer format, or null when it has none.
MixRoutine Mix_RoutineFor(uint32_t format);
// The position step per output frame in 1/16384 frames.
int32_t Mix_Step(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device);

struct OutputPeriodRecord {
    const void* block;
    uint32_t frames, channels, bytesPerSample;
};
// Blocks mixed since the sources last advanced, for the overlay's window.
const OutputPeriodRecord* OutputPeriodList_Records(uint32_t* count, uint32_t* highWater);
// Clock reading (ns) at the end of the last period; 0 before the first.
int64_t Mixer_LastMixTime();
void Mixer_ResetLastMixTime();
