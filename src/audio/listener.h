// The listener and the per-period 3D gains: distance models, the cone, the
// minimum and listener gains, the Doppler ratio and panning over the device's
// speakers.
//
// Invariants:
// - AudioListener is the game thread's copy; the mixer reads only the
//   context's, which SetGain refreshes at once and Update at each tick.
// - ALsource_ComputeGains changes nothing: a period's gains follow from the
//   source, the context and the device alone.
// - A source's cached gains are those ALsource_ComputeGains answers for its
//   key: every input it reads, compared bit for bit, with the context's and
//   the device's inputs folded into the context's gain epoch.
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

// The context's and the device's inputs of the gains; the context moves to a
// new gain epoch whenever they differ from the last period's.
struct GainContextKey {
    float listenerPosition[3], listenerVelocity[3], listenerUp[3], listenerForward[3];
    float listenerGain, dopplerFactor, dopplerVelocity, speedOfSound;
    const ALCdevice_struct* device;
    uint32_t layoutChanges, channels;
};
static_assert(sizeof(GainContextKey) == 16 * 4 + sizeof(void*) + 2 * 4, "the key has no padding");

// A source's own inputs of the gains, the input gain and the gain epoch they
// were computed in. Four-byte fields only, so memcmp compares every bit.
struct GainSourceKey {
    float position[3], velocity[3], direction[3];
    float referenceDistance, maxDistance, rolloffFactor;
    float coneInnerAngle, coneOuterAngle, coneOuterGain, minGain, dopplerFactor, inputGain;
    uint32_t relative, distanceModel, directGainOnly, epoch;
};
static_assert(sizeof(GainSourceKey) == 22 * 4, "the key has no padding");

// A source's last computed gains and what they were computed from.
struct GainCache {
    GainSourceKey key;
    GainRecord gains;
    bool valid = false;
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
// Compares the context's and the device's gain inputs with the last period's
// and moves to a new epoch when one differs (once per period, under the lock).
void ALCcontext_RefreshGainEpoch(ALCcontext* context, const ALCdevice_struct* device);
// The panned gains of a source, computed again only when its key changed
// since the last call; bit for bit what ALsource_ComputeGains answers.
const GainRecord& ALsource_PeriodGains(ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                                       float inputGain);
// The panning-table row of a horizontal direction: 0 ahead, 128 right,
// 256 behind, 384 left.
int PanAngleIndex(float forward, float right);
void Vec3_Normalise(float* v);
// The distance gain of a model (d the distance, r reference, m max, k rolloff).
float DistanceGain(uint32_t model, float d, float r, float m, float k);
