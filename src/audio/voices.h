// Voices: a fixed pool of device sources, each with its SoundNoise record.
// Records grow up to the voice limit; a new sound reuses a free record,
// grows the table, or steals the lowest-priority voice. Play, stop (at once
// or with a fade), pause and resume, gain and pitch (at once or ramped), the
// playback position, loop points, the voice limit and the end-of-playback
// records. Main thread only.
//
// Invariants:
// - Voice record i plays source i; there are never more records than the voice
//   limit or the sources.
// - A record is free (neither active nor stopped), playing, or stopped until
//   the tick releases it.
#pragma once

#include <cstdint>

#include "audio/sound_noise.h"

struct SoundAsset;

struct VVAL_EndOfPlaybackEvent {
    int32_t voiceId;
    int32_t soundId;
    uint8_t stopped; // 1 stopped by a call or a failure, 0 ended by itself
};

// One record per source of the context, for the debug overlay.
struct VVAL_DebugSourceInfo {
    int32_t source;
    int32_t buffer;    // -1 without one
    const char* label; // the buffer's label, "none" without one
    int32_t linked;    // the source it follows, -1 when none
    int32_t queued;
    int32_t gain; // x 65535, truncated
    int32_t cursor; // frames into the current buffer
    float progress;
    int32_t state; // 0 initial, 1 pending, 2 playing, 3 paused, 4 stopping, 5 stopped
};

// The source table: one source per voice record (record i plays source i).
void Audio_CreateSources(int32_t count);
void Audio_DeleteSources();
const uint32_t* VVAL_VoiceSourceIds(int32_t* count);
int32_t Voices_Count();
SoundNoise* Voices_At(int32_t index);
// Destroys every record (library quit).
void Voices_Destroy();

// The active, not stopping voice with this voice id.
SoundNoise* Audio_FindNoise(int32_t voiceId);
// The first not stopping voice that plays the sound.
SoundNoise* Audio_FindNoiseBySound(int32_t soundId);
SoundNoise* Audio_GetSoundSourceToPlay(int32_t soundId, float priority);
// Fills the voice for the request and configures its source (no start).
void Audio_FillNoise(SoundNoise* noise, const SoundPlayRequest& request);
bool Audio_StartSoundNoise(const SoundAsset* asset, SoundNoise* noise);
void Audio_StopSoundNoise(SoundNoise* noise, bool immediate);
void Audio_ReleaseNoise(SoundNoise* noise);
bool Audio_NoiseIsPlaying(const SoundNoise* noise);
bool Audio_NoiseIsPaused(const SoundNoise* noise);
// Every voice of a sound stops (at once or with a fade).
void Voices_StopSound(int32_t soundId, bool immediate);
// The voice id of a played request, or -1.
int32_t SoundPlayRequest_Play(const SoundPlayRequest& request);
// Whether no active voice plays a sound of the group.
bool Audio_GroupIsSilent(int32_t groupId);

// The tick's parts.
void Voices_ReleaseStopped();
void Voices_HandleFailedDecoding();
void Voices_PushGains();

int32_t VVAL_AudioPlay(const SoundPlayParams* params, int32_t* outVoiceId);
int32_t VVAL_AudioStop(int32_t id);
int32_t VVAL_AudioStopAll(uint8_t immediate);
int32_t VVAL_AudioPause(int32_t id);
int32_t VVAL_AudioResume(int32_t id);
int32_t VVAL_AudioPauseAll();
int32_t VVAL_AudioResumeAll();
int32_t VVAL_AudioIsPlaying(int32_t id, uint8_t* out);
int32_t VVAL_AudioIsPaused(int32_t id, uint8_t* out);
int32_t VVAL_AudioGetIdFromVoice(int32_t voiceId, int32_t* outSoundId);
int32_t VVAL_AudioPopEndedEvent(VVAL_EndOfPlaybackEvent* out);
int32_t VVAL_AudioGetGain(int32_t id, float* out);
int32_t VVAL_AudioSetGain(int32_t id, float gain, int32_t ms);
int32_t VVAL_AudioGetPitch(int32_t id, float* out);
int32_t VVAL_AudioSetPitch(int32_t id, float pitch);
int32_t VVAL_AudioGetListenerMask(int32_t id, uint32_t* out);
int32_t VVAL_AudioSetListenerMask(int32_t id, uint32_t mask);
int32_t VVAL_AudioGetPlaybackPosition(int32_t id, float* outSeconds);
int32_t VVAL_AudioSetPlaybackPosition(int32_t id, float seconds);
int32_t VVAL_LoopGetStart(int32_t id, double* out);
int32_t VVAL_LoopGetEnd(int32_t id, double* out);
int32_t VVAL_LoopGetState(int32_t id, uint8_t* out);
int32_t VVAL_LoopSetStart(int32_t id, double seconds);
int32_t VVAL_LoopSetEnd(int32_t id, double seconds);
int32_t VVAL_LoopSetState(int32_t id, uint8_t on);
int32_t VVAL_EngineSetNumVoices(int32_t count);
int32_t VVAL_EngineGetDebugInfoCount(int32_t* out);
// Fills one record per source (the caller sizes the array by the count).
int32_t VVAL_EngineGetDebugInfo(VVAL_DebugSourceInfo* out);
