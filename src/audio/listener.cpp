/*
 * Stores the listener's settings and turns source and listener geometry into one gain per output
 * channel plus a Doppler pitch factor. Setters fill an AudioListener, Update copies position,
 * velocity and orientation into the current context, and the gain code reads that context.
 * ALCcontext_RefreshGainEpoch has to run before ALsource_PeriodGains: it raises the epoch when the
 * listener, Doppler or speaker state has changed, and the epoch is part of the key that decides
 * whether a source's cached gains still hold. On a mismatch ALsource_ComputeGains works them out
 * again.
 */
#include "audio/listener.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/al_records.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

const char* const kListenerFile = "VVAL/src/Audio_Listener";

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* out)
{
    // The order of the operands sets the sign: look-at (0, 0, -1) crossed with up (0, 1, 0) gives
    // right (1, 0, 0).
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Into listener space: x along right, y along up, z against look-at.
void Turn(const float* v, const float* right, const float* up, const float* at, float* out)
{
    // Projects v onto the listener's axes. A point 5 units straight ahead comes out with z = -5.
    const float x = Dot(v, right), y = Dot(v, up), z = -Dot(v, at);
    out[0] = x, out[1] = y, out[2] = z;
}

float InverseGain(float d, float r, float k)
{
    // With r = 1 and k = 1, a distance of 3 gives 1/3. Closer than r the gain exceeds 1: r = 2 and
    // d = 1 give 2. A divisor of zero or below yields 1 instead of an infinite or negative gain.
    const float div = r + k * (d - r);
    return r > 0 && div > 0 ? r / div : 1.0f;
}

float LinearGain(float d, float r, float m, float k)
{
    // A straight line from 1 at r to 1 - k at m: r = 1, m = 11, k = 1 and d = 6 give 0.5. Past m
    // the value for m holds, and equal r and m would divide by zero.
    return m != r ? 1.0f - k * (std::min(d, m) - r) / (m - r) : 1.0f;
}

float ExponentGain(float d, float r, float k)
{
    // With r = 2 and k = 1, a distance of 4 gives 0.5. A distance of 0 has no finite result for a
    // positive k, so it gives 1.
    return d > 0 && r > 0 ? float(std::pow(double(d) / double(r), -double(k))) : 1.0f;
}

} // namespace

void SetGain(AudioListener* l, float gain)
{
    l->gain = gain;
    // Gain goes to the context right here, because Update does not send it.
    vvalListenerf(AL_GAIN, gain);
    VVAL_CheckALError("Setting listener gain", kListenerFile, "SetGain", 37);
}

void AudioListener_SetPosition(AudioListener* l, float x, float y, float z)
{
    l->position[0] = x, l->position[1] = y, l->position[2] = z;
}

void AudioListener_SetVelocity(AudioListener* l, float x, float y, float z)
{
    l->velocity[0] = x, l->velocity[1] = y, l->velocity[2] = z;
}

void AudioListener_SetOrientation(AudioListener* l, float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    l->lookAt[0] = atX, l->lookAt[1] = atY, l->lookAt[2] = atZ;
    l->up[0] = upX, l->up[1] = upY, l->up[2] = upZ;
}

void Update(AudioListener* l)
{
    // Without a current context the values simply wait in the AudioListener for a later Update.
    if (!GetCurrentContext()) return;
    vvalListener3f(AL_POSITION, l->position[0], l->position[1], l->position[2]);
    VVAL_CheckALError("Setting listener position", kListenerFile, "Update", 102);
    vvalListener3f(AL_VELOCITY, l->velocity[0], l->velocity[1], l->velocity[2]);
    VVAL_CheckALError("Setting listener velocity", kListenerFile, "Update", 105);
    const float orientation[6] = {l->lookAt[0], l->lookAt[1], l->lookAt[2], l->up[0], l->up[1], l->up[2]};
    vvalListenerfv(AL_ORIENTATION, orientation);
    VVAL_CheckALError("Setting listener orientation", kListenerFile, "Update", 108);
}

void vvalListener3f(uint32_t p, float x, float y, float z)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c) return;
    float* v = p == AL_POSITION ? c->listenerPosition : p == AL_VELOCITY ? c->listenerVelocity : nullptr;
    if (!v) return ALC_SetError(c, AL_INVALID_ENUM);
    v[0] = x, v[1] = y, v[2] = z;
}

void vvalListenerf(uint32_t p, float value)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c) return;
    if (p != AL_GAIN) return ALC_SetError(c, AL_INVALID_ENUM);
    // Negated so that NaN is refused along with negative values.
    if (!(value >= 0.0f)) return ALC_SetError(c, AL_INVALID_VALUE);
    c->listenerGain = value;
}

void vvalListenerfv(uint32_t p, const float* values)
{
    ContextLock g;
    ALCcontext* c = g.get();
    if (!c || !values) return;
    switch (p) {
    case AL_POSITION:
    // The called function takes its own ContextLock while g is still held, so the lock has to be
    // re-entrant on one thread. The gain case below relies on this too.
    case AL_VELOCITY: vvalListener3f(p, values[0], values[1], values[2]); return;
    case AL_GAIN: vvalListenerf(p, values[0]); return;
    case AL_ORIENTATION:
        // Look-at comes first, then up. Both are kept at the length given; ALsource_ComputeGains
        // normalises its own copies.
        for (int i = 0; i < 3; ++i) c->listenerForward[i] = values[i], c->listenerUp[i] = values[3 + i];
        return;
    default: ALC_SetError(c, AL_INVALID_ENUM); return;
    }
}

void Vec3_Normalise(float* v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero, as for a source without a direction or one exactly at the
    // listener.
    if (len > 0.0f) v[0] /= len, v[1] /= len, v[2] /= len;
}

// Turns a direction into one of 512 pan table rows without trigonometry: (1, 0) gives 0, (0, 1)
// gives 128, (-1, 0) gives 256 and (0, -1) gives 384. Within a quarter turn the row follows |b| /
// (|a| + |b|), not the true angle.
int PanAngleIndex(float a, float b)
{
    const float sum = std::fabs(a) + std::fabs(b);
    int e = 0;
    if (sum > 0.0f) e = int(std::trunc(128.0f * (std::fabs(b) / sum) + 0.5f));
    int f = a >= 0 ? e : 256 - e;
    if (b < 0) f = 512 - f;
    // A slightly negative b with a positive a gives 512, which is folded back to row 0.
    return ((f % 512) + 512) % 512;
}

float DistanceGain(uint32_t model, float d, float r, float m, float k)
{
    // The clamped and fade models use this distance, held between r and m. When m is below r there
    // is no such range, and they return 1.
    const float dc = std::min(std::max(r, d), m);
    switch (model) {
    case AL_INVERSE_DISTANCE: return InverseGain(d, r, k);
    case AL_INVERSE_DISTANCE_CLAMPED: return m < r ? 1.0f : InverseGain(dc, r, k);
    case AL_LINEAR_DISTANCE: return LinearGain(d, r, m, k);
    case AL_LINEAR_DISTANCE_CLAMPED: return m < r ? 1.0f : LinearGain(dc, r, m, k);
    case AL_EXPONENT_DISTANCE: return ExponentGain(d, r, k);
    case AL_EXPONENT_DISTANCE_CLAMPED: return m < r ? 1.0f : ExponentGain(dc, r, k);
    case AL_INVERSE_DISTANCE_FADE: {
        const float div = r + k * (dc - r);
        if (!(r < m && r > 0 && div > 0)) return 1.0f;
        // The first factor brings the gain to zero at the maximum distance. With r = 1, m = 5 and
        // k = 1, a distance of 3 gives 0.5 to the power 0.6 times 1/3, about 0.22, and 5 gives 0.
        return float(std::pow(double((m - dc) / (m - r)), double(dc / m))) * (r / div);
    }
    case AL_EXPONENT_DISTANCE_FADE:
        if (!(r < m && r > 0)) return 1.0f;
        return float(std::pow(double((m - dc) / (m - r)), double(dc / m)) * std::pow(double(dc / r), -double(k)));
    default: return 1.0f;
    }
}

void ALsource_ComputeGains(const ALsource* s, const ALCcontext* c, const ALCdevice_struct* dev, float inputGain,
                           GainRecord* out, bool panning)
{
    // 1. Listener-space geometry.
    float pos[3], vel[3], dir[3], lvel[3] = {0, 0, 0};
    if (s->relative) {
        // A relative source is already in listener space. lvel stays zero, so the listener's own
        // motion causes no pitch shift.
        for (int i = 0; i < 3; ++i) pos[i] = s->position[i], vel[i] = s->velocity[i], dir[i] = s->direction[i];
    } else {
        float at[3] = {c->listenerForward[0], c->listenerForward[1], c->listenerForward[2]};
        float up[3] = {c->listenerUp[0], c->listenerUp[1], c->listenerUp[2]};
        Vec3_Normalise(at);
        Vec3_Normalise(up);
        float right[3];
        Cross(at, up, right);
        Vec3_Normalise(right);
        const float rel[3] = {s->position[0] - c->listenerPosition[0], s->position[1] - c->listenerPosition[1],
                              s->position[2] - c->listenerPosition[2]};
        Turn(rel, right, up, at, pos);
        Turn(s->velocity, right, up, at, vel);
        Turn(s->direction, right, up, at, dir);
        Turn(c->listenerVelocity, right, up, at, lvel);
    }
    // 2. Distance and directions.
    const float d = float(std::sqrt(double(pos[0]) * pos[0] + double(pos[1]) * pos[1] + double(pos[2]) * pos[2]));
    float toListener[3] = {-pos[0], -pos[1], -pos[2]};
    Vec3_Normalise(toListener);
    Vec3_Normalise(dir);
    // 3. Distance gain.
    const float r = s->referenceDistance, m = s->maxDistance, k = s->rolloffFactor;
    const float g = DistanceGain(s->distanceModel, d, r, m, k);
    // 4. Cone; the full angle is compared, and no direction is 90 degrees off.
    const float cosAngle = std::max(-1.0f, std::min(1.0f, Dot(toListener, dir)));
    const float angle = std::acos(cosAngle) * 180.0f / 3.1415927f;
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle, o = s->coneOuterGain;
    float cone = 1.0f;
    if (angle >= inner && angle <= outer) {
        // Runs from 1 at the inner angle to the outer gain at the outer one: angles of 60 and 120
        // with an outer gain of 0.2 give 0.6 at 90. Equal angles skip the division and leave 1.
        if (outer > inner) cone = (angle - inner) / (outer - inner) * (o - 1.0f) + 1.0f;
    } else if (angle > outer) {
        cone = o;
    }
    // 5. Gain (the max gain is not applied).
    const float G = std::max(s->minGain, g * inputGain * cone) * c->listenerGain;
    const int N = int(std::min<uint32_t>(dev->channels, kMaxOutputChannels));
    for (float& x : out->gains) x = 0.0f;
    // Such a source skips Doppler and panning, but G already includes its distance and cone gain.
    if (s->directGainOnly) {
        out->doppler = 1.0f;
        for (int i = 0; i < N; ++i) out->gains[i] = G;
        return;
    }
    // 7. Doppler.
    const float F = s->dopplerFactor * c->dopplerFactor;
    if (F == 0.0f) {
        out->doppler = 1.0f;
    } else {
        const float S = c->speedOfSound * c->dopplerVelocity;
        const float limit = S / F;
        // Keeps the Doppler divisor off zero: a speed at or above S / F becomes S / F - 1, for
        // which S - F * v equals F.
        auto clampV = [limit](float v) { return v >= limit ? limit - 1.0f : v <= -limit ? 1.0f - limit : v; };
        const float vss = clampV(Dot(toListener, vel));
        const float vls = clampV(Dot(toListener, lvel));
        // A positive vss means the source is approaching and raises the pitch: S = 343, F = 1, vss
        // = 34.3 and vls = 0 give about 1.11. A positive vls means the listener is moving away and
        // lowers it.
        out->doppler = (S - F * vls) / (S - F * vss);
    }
    // 8. Panning.
    const float q = std::max(r, d);
    float x = pos[0], z = pos[2];
    if (q > 0) x /= q, z /= q;
    const int J = PanAngleIndex(-z, x);
    // How directional the sound is: 1 for a level source at or beyond the reference distance, 0 at
    // the listener or straight overhead.
    const float W = std::sqrt(x * x + z * z);
    // Whatever W leaves is shared by the outputs, and dividing by the square root of N keeps the
    // summed power at 1: W = 0 with four outputs gives 0.5 each.
    const float spread = (1.0f - W) / std::sqrt(float(N > 0 ? N : 1));
    for (int i = 0; i < N; ++i) {
        const int spk = dev->speakers[i];
        // The low-frequency speaker takes the full gain unpanned. An out-of-range speaker number
        // ends here too, before it could index the pan table.
        if (spk == kSpeakerLowFrequency || !panning || spk < 0 || spk >= kMaxOutputChannels) out->gains[i] = G;
        else out->gains[i] = (W * dev->pan[J][spk] + spread) * G;
    }
}

void ALCcontext_RefreshGainEpoch(ALCcontext* c, const ALCdevice_struct* dev)
{
    GainContextKey k{};
    for (int i = 0; i < 3; ++i) {
        k.listenerPosition[i] = c->listenerPosition[i], k.listenerVelocity[i] = c->listenerVelocity[i];
        k.listenerUp[i] = c->listenerUp[i], k.listenerForward[i] = c->listenerForward[i];
    }
    k.listenerGain = c->listenerGain, k.dopplerFactor = c->dopplerFactor;
    k.dopplerVelocity = c->dopplerVelocity, k.speedOfSound = c->speedOfSound;
    // layoutChanges stands for the speaker order and the pan table, which are not in the key. It
    // has to move whenever either changes, or cached gains go stale.
    k.device = dev, k.layoutChanges = dev->layoutChanges, k.channels = dev->channels;
    if (std::memcmp(&k, &c->gainKey, sizeof k) == 0) return;
    c->gainKey = k;
    ++c->gainEpoch;
}

const GainRecord& ALsource_PeriodGains(ALsource* s, const ALCcontext* c, const ALCdevice_struct* dev, float inputGain)
{
    // Holds the source fields that ALsource_ComputeGains reads. A new input there needs a place in
    // this key or in GainContextKey, or old gains are reused.
    GainSourceKey k;
    for (int i = 0; i < 3; ++i)
        k.position[i] = s->position[i], k.velocity[i] = s->velocity[i], k.direction[i] = s->direction[i];
    k.referenceDistance = s->referenceDistance, k.maxDistance = s->maxDistance, k.rolloffFactor = s->rolloffFactor;
    k.coneInnerAngle = s->coneInnerAngle, k.coneOuterAngle = s->coneOuterAngle, k.coneOuterGain = s->coneOuterGain;
    k.minGain = s->minGain, k.dopplerFactor = s->dopplerFactor, k.inputGain = inputGain;
    k.relative = s->relative, k.distanceModel = s->distanceModel, k.directGainOnly = s->directGainOnly;
    k.epoch = c->gainEpoch;
    GainCache& cache = s->gainCache;
    if (!cache.valid || std::memcmp(&k, &cache.key, sizeof k) != 0) {
        ALsource_ComputeGains(s, c, dev, inputGain, &cache.gains, true);
        cache.key = k;
        cache.valid = true;
    }
    // Refers into the source's own cache, so the next call for the same source can overwrite it.
    return cache.gains;
}
