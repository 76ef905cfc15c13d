// Noises: the playing instances of sounds. The play request, the source
// configuration of a noise's voice, the effective gain and pitch, the loop
// points with their clipping warnings, and the gain fader that noises, sound
// assets and audio groups share. Main thread only.
//
// Invariants:
// - A fader is on the fading list exactly while listed is set; a destroyed
//   fader takes itself off it first.
// - Voice ids count up from 400001 and are not reused until the library quits.
#pragma once

#include <cstdint>

class AudioEmitter;
class AudioBus;
struct SoundAsset;

// A gain with a linear fade over clock time. Faders that fade are listed
// (newest first) so the library tick steps them.
struct GainFader {
    float value = 1.0f;
    float start = 1.0f, target = 1.0f, delta = 0.0f;
    int64_t startTime = 0, endTime = 0; // ns
    float inverseDuration = 0.0f;
    GainFader* nextFading = nullptr;
    bool listed = false;

    GainFader() = default;
    explicit GainFader(float v) : value(v), start(v), target(v) {}
    ~GainFader();
    GainFader(const GainFader&) = delete;
    GainFader& operator=(const GainFader&) = delete;
};

void GainFader_Set(GainFader* fader, float target, float ms);
// Still fading.
bool GainFader_Step(GainFader* fader);
void GainFader_Unlist(GainFader* fader);
// Steps every listed fader and unlists those whose fade has ended.
void GainFader_TickAll();
int GainFader_ListedCount();

// A playing instance of a sound; records are reused.
struct SoundNoise {
    bool active = false;
    bool stopped = false;
    bool streamPlayed = false; // played by a stream player
    int32_t voice = -1;
    int32_t instanceId = 0;
    int32_t soundId = -1;
    float priority = 1.0f;
    bool looping = false;
    GainFader fader;
    float offset = -1.0f; // seconds; -1: the asset's start offset
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    AudioEmitter* emitter = nullptr;
    double loopStart = 0.0, loopEnd = 0.0; // seconds; an end of 0 or less is the sound's end
};

struct SoundPlayParams {
    int32_t kind = 0; // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound = -1;
    double priority = 0.0;
    uint8_t loop = 0;
    double gain = 1.0, offset = -1.0, pitch = 1.0;
    uint32_t listenerMask = 1;
    float x = 0, y = 0, z = 0;
    float falloffReference = 0, falloffMax = 0, falloffFactor = 1.0f;
    int32_t emitter = -1;
};

struct SoundPlayRequest {
    int32_t kind = 0;
    float x = 0, y = 0, z = 0;
    float falloffReference = 0, falloffMax = 1.0f, falloffFactor = 1.0f;
    SoundAsset* asset = nullptr;
    int32_t soundId = -1;
    AudioEmitter* emitter = nullptr;
    int32_t emitterId = -1;
    float priority = 0;
    bool looping = false;
    float gain = 1.0f, offset = -1.0f, pitch = 1.0f;
    uint32_t listenerMask = 1;
};

void InitSoundPlayParams(SoundPlayParams* params);
void SoundPlayRequest_Init(SoundPlayRequest* r, int32_t soundId, int32_t emitterId, double priority, bool looping);
void SoundPlayRequest_FromParams(SoundPlayRequest* r, const SoundPlayParams& params);
void SoundPlayRequest_InitPlain(SoundPlayRequest* r, int32_t soundId, double priority, bool looping);

// True refuses the play (with a logged reason).
bool SoundNoise_CheckPlayable(const SoundPlayRequest& r);
// Fills the voice: the next voice id, the request's values, its emitter's
// list for kind 2, then the source's configuration.
void SoundNoise_Start(SoundNoise* noise, const SoundPlayRequest& r);
// Voice ids start again from 400001 (library quit).
void SoundNoise_ResetVoiceIds();
void ConfigureSource(SoundNoise* noise, const SoundPlayRequest& r);

bool SoundNoise_IsPlayingOnVoice(const SoundNoise* noise);
void SetLoopState(SoundNoise* noise, bool on);
void SetLoopStart(SoundNoise* noise, double seconds);
void SetLoopEnd(SoundNoise* noise, double seconds);
bool SoundNoise_IsLooping(const SoundNoise* noise);
double SoundNoise_LoopStartValue(const SoundNoise* noise);
double SoundNoise_LoopEndValue(const SoundNoise* noise);
double SoundNoise_GetLoopEnd(const SoundNoise* noise); // the effective end

float SoundNoise_GetGain(const SoundNoise* noise);
float SoundNoise_GetPitch(const SoundNoise* noise);
float SoundNoise_GetOffset(const SoundNoise* noise);
AudioBus* SoundNoise_GetBus(const SoundNoise* noise);
uint32_t SoundNoise_GetListenerMask(const SoundNoise* noise);
// The voice's source id; 0 for a noise without a voice.
uint32_t SoundNoise_Source(const SoundNoise* noise);
