// The listener and the per-period 3D gains: distance models, the cone, the
// minimum and listener gains, the Doppler ratio and panning over the device's
// speakers.
//
// Invariants:
// - AudioListener is the game thread's copy; the mixer reads only the
//   context's, which SetGain refreshes at once and Update at each tick.
// - ALsource_ComputeGains changes nothing: a period's gains follow from the
//   source, the context and the device alone.
#pragma once

#include <cstdint>

#include "audio/al_types.h"

struct ALsource;
struct ALCcontext;
struct ALCdevice_struct;

// kMaxOutputChannels channel gains (unused channels 0) and the Doppler ratio.
struct GainRecord {
    float gains[kMaxOutputChannels];
    float doppler;
};

class AudioListener {
public:
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, -1};
    float up[3] = {0, 0, 1};
    float gain = 1.0f;
};

// Stores the gain and hands it to the context at once.
void SetGain(AudioListener* listener, float gain);
void AudioListener_SetPosition(AudioListener* listener, float x, float y, float z);
void AudioListener_SetVelocity(AudioListener* listener, float x, float y, float z);
void AudioListener_SetOrientation(AudioListener* listener, float atX, float atY, float atZ, float upX, float upY,
                                  float upZ);
// Hands position, velocity and orientation to the context (each tick).
void Update(AudioListener* listener);

// Called under the context lock by the mixer, once per source and period.
void ALsource_ComputeGains(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                           float inputGain, GainRecord* out, bool panning);
// The panning-table row of a horizontal direction: 0 ahead, 128 right,
// 256 behind, 384 left.
int PanAngleIndex(float forward, float right);
void Vec3_Normalise(float* v);
// The distance gain of a model (d the distance, r reference, m max, k rolloff).
float DistanceGain(uint32_t model, float d, float r, float m, float k);
