/*
 * Starts and steers playing instances of sounds on the sources of their voices. A caller fills a
 * SoundPlayRequest, asks SoundNoise_CheckPlayable whether to refuse it, then hands it to
 * SoundNoise_Start, which copies it into the record and has ConfigureSource write the record to
 * the source. Later loop changes go to the source or, for a stream-played noise, to the decoder
 * pool under its instance id. Effective gain, pitch, offset and bus are worked out on demand from
 * the noise, its asset, emitter and group. Fades run apart from this, on one linked list that
 * GainFader_TickAll steps.
 */
#include "audio/sound_noise.h"

#include <algorithm>

#include "audio/al_records.h"
#include "audio/audio_group.h"
#include "audio/audio_mixer.h"
#include "audio/decoder_pool.h"
#include "audio/emitters.h"
#include "audio/voices.h"
#include "audio/sound_asset.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kNoiseFile = "VVAL/src/Audio_Noise";

// The faders that are fading, newest first (main thread only).
GainFader* s_fading = nullptr;
// The id is also the address of decoder commands for a stream-played noise, so two live noises
// must not share one.
int32_t s_nextInstanceId = 400001;

void NoiseCheck(const char* after, const char* function, int line) { VVAL_CheckALError(after, kNoiseFile, function, line); }

// The duration a voice's loop end is clipped to (0 while unknown).
double SoundLength(const SoundNoise* n)
{
    // A missing asset and a length of 0 or less both give 0, which the loop code reads as "not
    // known".
    const SoundAsset* a = Audio_GetSound(n->soundId);
    return a && a->length > 0.0 ? a->length : 0.0;
}

} // namespace

// ---- gain fader ------------------------------------------------------------------------

GainFader::~GainFader() { GainFader_Unlist(this); }

void GainFader_Unlist(GainFader* f)
{
    if (!f->listed) return;
    // Walks the links rather than the faders, so the head is removed the same way as any later
    // entry.
    for (GainFader** p = &s_fading; *p; p = &(*p)->nextFading) {
        if (*p == f) {
            *p = f->nextFading;
            break;
        }
    }
    f->nextFading = nullptr;
    f->listed = false;
}

void GainFader_Set(GainFader* f, float x, float ms)
{
    // A fader may be set again in mid-fade. It has to leave the list first, or linking it a second
    // time would corrupt the chain.
    GainFader_Unlist(f);
    f->target = x;
    const int64_t now = VVAL_ClockNs();
    if (ms > 0.0f) {
        const double ns = double(ms) * 1000000.0;
        // The fade starts from the value reached so far, so a new target in mid-fade makes no
        // jump. From 1.0 to 0.0 over 500 ms, delta is -1 and the end lies 500000000 ns ahead; 250
        // ms in, t is 0.5 and the value 0.5.
        f->start = f->value;
        f->delta = x - f->start;
        f->startTime = now;
        f->endTime = now + int64_t(ns);
        f->inverseDuration = float(1.0 / ns);
        f->nextFading = s_fading;
        f->listed = true;
        s_fading = f;
    } else {
        // No time to fade: the value jumps and the fader stays off the list. The end time is now,
        // so a direct GainFader_Step would also just settle on the target.
        f->value = x;
        f->endTime = now;
    }
}

bool GainFader_Step(GainFader* f)
{
    const int64_t now = VVAL_ClockNs();
    // The end assigns the exact target, so no rounding from the interpolation is left in the final
    // value.
    if (now >= f->endTime) {
        f->value = f->target;
        return false;
    }
    // The subtraction is done in integers and the product in double; nanosecond clock values are
    // too large for a float to hold exactly.
    float t = float(double(now - f->startTime) * double(f->inverseDuration));
    t = std::clamp(t, 0.0f, 1.0f);
    f->value = f->start + t * f->delta;
    return true;
}

void GainFader_TickAll()
{
    // The link moves on only past a fader that stays. After a removal it already points to the
    // next one, so none is skipped.
    for (GainFader** p = &s_fading; *p;) {
        GainFader* f = *p;
        if (GainFader_Step(f)) {
            p = &f->nextFading;
        } else {
            *p = f->nextFading;
            f->nextFading = nullptr;
            f->listed = false;
        }
    }
}

int GainFader_ListedCount()
{
    int n = 0;
    for (GainFader* f = s_fading; f; f = f->nextFading) ++n;
    return n;
}

// ---- requests --------------------------------------------------------------------------

void InitSoundPlayParams(SoundPlayParams* p) { *p = SoundPlayParams{}; }

// Looks up the asset and emitter and puts gain, offset, pitch and mask at their defaults. The
// kind, position and falloff fields are left as they were, so the caller must have set or cleared
// them. Either lookup may leave a null pointer, which SoundNoise_CheckPlayable judges later.
void SoundPlayRequest_Init(SoundPlayRequest* r, int32_t soundId, int32_t emitterId, double priority, bool looping)
{
    r->asset = Audio_GetSound(soundId);
    r->soundId = soundId;
    r->emitter = Audio_GetEmitter(emitterId);
    r->emitterId = emitterId;
    r->priority = float(priority);
    r->looping = looping;
    r->gain = 1.0f, r->offset = -1.0f, r->pitch = 1.0f;
    // Without an emitter a request hears mask 1, whatever the library's mask.
    r->listenerMask = r->emitter ? r->emitter->listenerMask : 1;
}

void SoundPlayRequest_FromParams(SoundPlayRequest* r, const SoundPlayParams& p)
{
    r->kind = p.kind;
    r->x = p.x, r->y = p.y, r->z = p.z;
    r->falloffReference = p.falloffReference, r->falloffMax = p.falloffMax, r->falloffFactor = p.falloffFactor;
    // Has to come before the next lines: it resets gain, offset, pitch and listener mask, which
    // are then overwritten with the caller's values. The caller's mask thus wins over the
    // emitter's.
    SoundPlayRequest_Init(r, p.sound, p.emitter, p.priority, p.loop != 0);
    r->gain = float(p.gain), r->offset = float(p.offset), r->pitch = float(p.pitch);
    r->listenerMask = p.listenerMask;
}

void SoundPlayRequest_InitPlain(SoundPlayRequest* r, int32_t soundId, double priority, bool looping)
{
    *r = SoundPlayRequest{};
    // The request was cleared above, so its kind is 0 and the sound plays without a position.
    SoundPlayRequest_Init(r, soundId, -1, priority, looping);
}

bool SoundNoise_CheckPlayable(const SoundPlayRequest& r)
{
    // A sound id without an asset is refused here with no log line.
    if (!r.asset) return true;
    if (!AudioGroupManager_IsLoaded(r.asset->groupId)) {
        VVAL_Log(2, "Error: Audio group for %s (%d) is not loaded\n", r.asset->name.c_str(), r.asset->groupId);
        return true;
    }
    // Only kind 2 needs an emitter; the other kinds pass whatever the emitter field holds.
    if (r.kind == 2) {
        // The request's lookup finds only active emitters, so one freed by the
        // script is no emitter at all; one that went inactive after the request
        // took it is named as such.
        if (!r.emitter) {
            VVAL_Log(2, "Error: No emitter found for index %d\n", r.emitterId);
            return true;
        }
        if (!r.emitter->active) {
            VVAL_Log(2, "Error: Emitter %d is inactive\n", r.emitterId);
            return true;
        }
    }
    return false;
}

void SoundNoise_ResetVoiceIds() { s_nextInstanceId = 400001; }

// The voice index and streamPlayed are not set here but must already be right: ConfigureSource
// finds the source through the first, and the pitch limit depends on the second.
void SoundNoise_Start(SoundNoise* n, const SoundPlayRequest& r)
{
    n->stopped = false;
    n->instanceId = s_nextInstanceId++;
    n->soundId = r.soundId;
    n->priority = r.priority;
    n->looping = r.looping && !(r.asset && r.asset->playQueue); // queues do not loop
    // A duration of 0 sets the gain at once and takes the fader off the fading list, so a reused
    // record does not carry on its previous fade.
    GainFader_Set(&n->fader, r.gain, 0.0f);
    n->offset = r.offset;
    n->pitch = r.pitch;
    n->listenerMask = r.listenerMask;
    // Kept for every kind, not just 2; a non-null emitter scales gain and pitch and chooses the
    // bus.
    n->emitter = r.emitter;
    n->loopStart = r.asset ? r.asset->loopStart : 0.0;
    n->loopEnd = r.asset ? r.asset->loopEnd : 0.0;
    if (r.kind == 2 && r.emitter) AudioEmitter_AddNoise(r.emitter, n);
    // Comes last because the getters it calls read the fields filled in above.
    ConfigureSource(n, r);
}

void ConfigureSource(SoundNoise* n, const SoundPlayRequest& r)
{
    const uint32_t s = SoundNoise_Source(n);
    const SoundAsset* a = r.asset;
    // Tested before the play queue, so an asset that is both is set up as a stream. The source
    // itself neither loops nor holds a buffer: looping is done by the decoder, which gets the loop
    // flag and points as commands.
    if (SoundAsset_IsStreamed(a)) {
        vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING)), NoiseCheck("Setting source type", "ConfigureSource", 247);
        vvalSourcei(s, AL_LOOPING, 0), NoiseCheck("Setting source loop state", "ConfigureSource", 249);
        vvalSourcei(s, AL_BUFFER, 0), NoiseCheck("Setting source buffer", "ConfigureSource", 251);
        vvalSourcei(s, AL_BUFFER_NOTIFICATIONS, 0), NoiseCheck("Setting buffer notifications", "ConfigureSource", 253);
    } else if (a && a->playQueue) {
        // A play queue turns buffer notifications on, unlike the other two cases, and gets no loop
        // settings, in line with SoundNoise_Start clearing its looping flag.
        vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STREAMING)), NoiseCheck("Setting source type", "ConfigureSource", 239);
        vvalSourcei(s, AL_BUFFER_NOTIFICATIONS, 1), NoiseCheck("Setting buffer notifications", "ConfigureSource", 241);
    } else {
        // A sound held whole in one buffer: the source does the looping itself, so the offset,
        // loop flag and both loop points are written to it.
        vvalSourcei(s, AL_SOURCE_TYPE, int32_t(AL_STATIC)), NoiseCheck("Setting source type", "ConfigureSource", 223);
        vvalSourcei(s, AL_BUFFER, a ? int32_t(a->bufferId) : 0), NoiseCheck("Setting source buffer", "ConfigureSource", 225);
        vvalSourcef(s, AL_SEC_OFFSET, SoundNoise_GetOffset(n)), NoiseCheck("Setting source offset", "ConfigureSource", 227);
        vvalSourcei(s, AL_LOOPING, r.looping ? 1 : 0), NoiseCheck("Setting source loop state", "ConfigureSource", 229);
        vvalSourceLoopPoint(s, AL_LOOP_START_SEC, n->loopStart), NoiseCheck("Setting source loop start", "ConfigureSource", 231);
        vvalSourceLoopPoint(s, AL_LOOP_END_SEC, n->loopEnd), NoiseCheck("Setting source loop end", "ConfigureSource", 233);
        vvalSourcei(s, AL_BUFFER_NOTIFICATIONS, 0), NoiseCheck("Setting buffer notifications", "ConfigureSource", 235);
    }
    vvalSourcef(s, AL_GAIN, SoundNoise_GetGain(n)), NoiseCheck("Setting source gain", "ConfigureSource", 257);
    vvalSourcef(s, AL_PITCH, SoundNoise_GetPitch(n)), NoiseCheck("Setting source pitch", "ConfigureSource", 259);
    vvalSourcePointer(s, AL_SOURCE_BUS, SoundNoise_GetBus(n)), NoiseCheck("Setting source bus", "ConfigureSource", 261);
    ALCcontext_SetDefaultListenerMask(n->listenerMask);
    const int32_t model = int32_t(Audio_GetDistanceModel());
    switch (r.kind) {
    // Relative to the listener at distance zero, so moving the listener does not change how the
    // sound is heard.
    case 0:
        vvalSourcef(s, AL_MAX_DISTANCE, 100000.0f), NoiseCheck("Setting source max distance", "ConfigureSource", 269);
        vvalSourcei(s, AL_SOURCE_RELATIVE, 1), NoiseCheck("Setting source relativity", "ConfigureSource", 271);
        vvalSource3f(s, AL_POSITION, 0, 0, 0), NoiseCheck("Setting source position", "ConfigureSource", 273);
        vvalSource3f(s, AL_VELOCITY, 0, 0, 0), NoiseCheck("Setting source velocity", "ConfigureSource", 275);
        break;
    // A fixed point in the world. Its velocity is zero, so the source adds no Doppler shift of its
    // own.
    case 1:
        vvalSourcef(s, AL_MAX_DISTANCE, r.falloffMax), NoiseCheck("Setting source max distance", "ConfigureSource", 279);
        vvalSourcei(s, AL_SOURCE_RELATIVE, 0), NoiseCheck("Setting source relativity", "ConfigureSource", 281);
        vvalSource3f(s, AL_POSITION, r.x, r.y, r.z), NoiseCheck("Setting source position", "ConfigureSource", 283);
        vvalSource3f(s, AL_VELOCITY, 0, 0, 0), NoiseCheck("Setting source velocity", "ConfigureSource", 285);
        vvalSourcef(s, AL_REFERENCE_DISTANCE, r.falloffReference),
            NoiseCheck("Setting source reference distance", "ConfigureSource", 287);
        vvalSourcef(s, AL_ROLLOFF_FACTOR, r.falloffFactor), NoiseCheck("Setting source rolloff factor", "ConfigureSource", 289);
        vvalSourcei(s, AL_DISTANCE_MODEL, model), NoiseCheck("Setting source distance model", "ConfigureSource", 291);
        break;
    case 2:
        // Without an emitter the source keeps only the settings common to all kinds. Otherwise
        // position, velocity and falloff are read from the emitter as they are at this moment.
        if (!r.emitter) break;
        vvalSourcef(s, AL_MAX_DISTANCE, r.emitter->falloffMax), NoiseCheck("Setting source max distance", "ConfigureSource", 295);
        vvalSourcei(s, AL_SOURCE_RELATIVE, 0), NoiseCheck("Setting source relativity", "ConfigureSource", 297);
        vvalSource3f(s, AL_POSITION, r.emitter->position[0], r.emitter->position[1], r.emitter->position[2]),
            NoiseCheck("Setting source position", "ConfigureSource", 299);
        vvalSource3f(s, AL_VELOCITY, r.emitter->velocity[0], r.emitter->velocity[1], r.emitter->velocity[2]),
            NoiseCheck("Setting source velocity", "ConfigureSource", 301);
        vvalSourcef(s, AL_REFERENCE_DISTANCE, r.emitter->falloffReference),
            NoiseCheck("Setting source reference distance", "ConfigureSource", 303);
        vvalSourcef(s, AL_ROLLOFF_FACTOR, r.emitter->falloffFactor),
            NoiseCheck("Setting source rolloff factor", "ConfigureSource", 305);
        vvalSourcei(s, AL_DISTANCE_MODEL, model), NoiseCheck("Setting source distance model", "ConfigureSource", 307);
        break;
    default: break;
    }
}

// ---- loop points -----------------------------------------------------------------------

bool SoundNoise_IsPlayingOnVoice(const SoundNoise* n) { return n && n->active && !n->stopped && n->voice != -1; }

// Does nothing unless the noise is active on a voice. The record is updated first, so
// SoundNoise_IsLooping answers with the new state even while a decoder command is still waiting.
void SetLoopState(SoundNoise* n, bool on)
{
    if (!SoundNoise_IsPlayingOnVoice(n)) return;
    n->looping = on;
    if (n->streamPlayed) {
        DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Flag(0, on));
    } else {
        vvalSourcei(SoundNoise_Source(n), AL_LOOPING, on ? 1 : 0);
        NoiseCheck("Setting source loop state", "SetLoopState", 97);
    }
}

void SetLoopStart(SoundNoise* n, double x)
{
    if (!SoundNoise_IsPlayingOnVoice(n)) return;
    // A negative start becomes 0 and gets only the first warning; otherwise the effective loop end
    // is the upper bound. With an end of 4 s, a start of 5 becomes 4. If neither a loop end nor
    // the length is known, the bound is 0 and a positive start becomes 0.
    double v = std::max(x, 0.0);
    if (v != x) {
        VVAL_Log(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else {
        const double e = SoundNoise_GetLoopEnd(n);
        v = std::min(e, x);
        if (v != x)
            VVAL_Log(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, v, e);
    }
    n->loopStart = v;
    if (n->streamPlayed) {
        DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Seconds(1, v));
    } else {
        vvalSourceLoopPoint(SoundNoise_Source(n), AL_LOOP_START_SEC, v);
        NoiseCheck("Setting source loop start", "SetLoopStart", 139);
    }
}

void SetLoopEnd(SoundNoise* n, double x)
{
    if (!SoundNoise_IsPlayingOnVoice(n)) return;
    // An end of 0 means the end of the sound, so it must not be raised to the loop start. With a
    // loop start of 2 s, an end of 1 becomes 2, an end of 0 stays 0, and -1 becomes 0 with a
    // warning.
    const double lo = x <= 0.0 ? 0.0 : n->loopStart;
    double v = std::max(x, lo);
    if (v != x) {
        VVAL_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, v, lo);
    } else {
        // With a length of 10 s, an end of 12 becomes 10. An unknown length counts as 0, so a
        // positive end becomes 0, which again stands for the end of the sound.
        v = std::min(SoundLength(n), x);
        if (v != x) VVAL_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", x, v);
    }
    n->loopEnd = v;
    if (n->streamPlayed) {
        DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Seconds(2, v));
    } else {
        vvalSourceLoopPoint(SoundNoise_Source(n), AL_LOOP_END_SEC, v);
        NoiseCheck("Setting source loop end", "SetLoopEnd", 201);
    }
}

bool SoundNoise_IsLooping(const SoundNoise* n) { return SoundNoise_IsPlayingOnVoice(n) && n->looping; }
double SoundNoise_LoopStartValue(const SoundNoise* n) { return SoundNoise_IsPlayingOnVoice(n) ? n->loopStart : 0.0; }
// The stored value, where 0 can mean the end of the sound; SoundNoise_GetLoopEnd turns that into a
// time.
double SoundNoise_LoopEndValue(const SoundNoise* n) { return SoundNoise_IsPlayingOnVoice(n) ? n->loopEnd : 0.0; }

double SoundNoise_GetLoopEnd(const SoundNoise* n)
{
    if (!SoundNoise_IsPlayingOnVoice(n)) return 0.0;
    return n->loopEnd > 0.0 ? n->loopEnd : SoundLength(n);
}

// ---- effective values ------------------------------------------------------------------

float SoundNoise_GetGain(const SoundNoise* n)
{
    const SoundAsset* a = Audio_GetSound(n->soundId);
    // The factors multiply, and a missing asset, emitter or group counts as 1. A noise at 0.5 with
    // an asset at 0.8 in a group at 0.5 plays at 0.2. The result is not clamped.
    float g = n->fader.value * (a ? a->fader.value : 1.0f) * (n->emitter ? n->emitter->gain : 1.0f);
    if (a) {
        const AudioGroup* group = AudioGroupManager_Find(a->groupId);
        if (group) g *= group->fader.value;
    }
    return g;
}

float SoundNoise_GetPitch(const SoundNoise* n)
{
    const SoundAsset* a = Audio_GetSound(n->soundId);
    const float p = (a ? a->pitch : 1.0f) * n->pitch * (n->emitter ? n->emitter->pitch : 1.0f);
    // The product is held between 1/256 and 256, or 4 for a stream-played noise. An asset pitch of
    // 2 and a noise pitch of 3 give 6, which a stream cuts to 4. The lower test is written so that
    // a NaN also ends at 1/256.
    const float limit = n->streamPlayed ? 4.0f : 256.0f;
    float v = p > 0.00390625f ? p : 0.00390625f;
    if (v > limit) v = limit;
    if (v != p) {
        VVAL_Log(3, "Warning: Source pitch was clipped to %f\n", double(v));
        if (n->streamPlayed && v == 4.0f)
            VVAL_Log(4, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return v;
}

float SoundNoise_GetOffset(const SoundNoise* n)
{
    // Exactly -1 stands for "not given"; other negative values are passed on as they are.
    if (n->offset != -1.0f) return n->offset;
    const SoundAsset* a = Audio_GetSound(n->soundId);
    return a ? a->startOffset : 0.0f;
}

AudioBus* SoundNoise_GetBus(const SoundNoise* n)
{
    // The emitter's bus is used even if it is null; the main bus is only for noises without an
    // emitter.
    if (n->emitter) return n->emitter->bus;
    AudioMixer* m = VVAL_Mixer();
    return m ? m->MainBus() : nullptr;
}

uint32_t SoundNoise_GetListenerMask(const SoundNoise* n) { return n->listenerMask; }

uint32_t SoundNoise_Source(const SoundNoise* n)
{
    int32_t count = 0;
    const uint32_t* ids = VVAL_VoiceSourceIds(&count);
    // The voice is an index into the mixer's id table and is checked against its current size, so
    // a stale or unset index gives 0 rather than a read outside the table.
    return n && ids && n->voice >= 0 && n->voice < count ? ids[n->voice] : 0;
}
