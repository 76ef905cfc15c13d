// What the library needs of the audio front, thinly: the sound assets, the
// noise records with their voices, the emitter table and the play and stop
// paths. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/compressed_stream.h"
#include "audio/sound_noise.h"

class AudioEmitter;

struct SoundAsset {
    std::string name;
    GainFader fader;
    uint32_t bufferId = 0; // 0 until prepared
    float pitch = 1.0f;
    double loopStart = 0.0, loopEnd = 0.0; // seconds
    bool streamedFromFile = false, playQueue = false, compressedInMemory = false;
    std::string filePath;
    // The encoded image (Ogg Vorbis or a WAVE image), owned elsewhere: by the
    // caller, or by the audio group whose file holds it.
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    float startOffset = 0.0f;
    int32_t groupId = 0;
    int32_t indexInGroup = -1; // entry of the group file's audio table
    double length = 0.0;       // seconds
    VorbisStreamInfo info;
};

// Played through a stream player: streamed from a file or compressed in memory.
inline bool SoundAsset_IsStreamed(const SoundAsset* a) { return a && (a->streamedFromFile || a->compressedInMemory); }

// Files a data-file asset; answers its sound id.
int32_t SoundAsset_Add(std::unique_ptr<SoundAsset> asset);
SoundAsset* SoundAsset_Find(int32_t soundId);
int32_t SoundAsset_Count();
// Probes a compressed or streamed asset for its info and length.
void SoundAsset_GetInfo(SoundAsset* asset);
// Makes the asset's buffer: a WAVE image becomes a buffer, an Ogg image kept
// compressed only gets its info.
void Prepare(SoundAsset* asset);
void FreeALBuffer(SoundAsset* asset);

// Noise records, one per voice.
SoundNoise* SoundNoise_Record(int32_t index);
int32_t SoundNoise_RecordCount();
SoundNoise* SoundNoise_FindInstance(int32_t instanceId);
// A free voice for a new sound (the lowest-priority playing one is taken
// when none is free and it ranks lower), marked active; none otherwise.
SoundNoise* Audio_GetSoundSourceToPlay(int32_t assetId, float priority);
void SoundNoise_Release(SoundNoise* noise);

int32_t Audio_SoundPlay(const SoundPlayParams& params);
void Audio_StartSoundNoise(SoundNoise* noise);
void Audio_StopSoundNoise(SoundNoise* noise, bool now);
// The instance id's noise stopped; false for an unknown id.
bool Audio_SoundStop(int32_t instanceId);

int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t id);
AudioEmitter* AudioEmitter_Find(int32_t id);

bool AudioGroup_IsSilent(int32_t groupId);
// Prepares every data-file asset of the group (the group load's work).
void AudioGroup_PrepareAssets(int32_t groupId);
void AudioGroup_StopSounds(int32_t groupId);

// The tick's part: noises whose voice has stopped are released; players that
// finished are collected (a failed one logs its text and stops its sound).
void SoundFront_Tick();
// Forgets every asset, emitter and noise (library shut-down).
void SoundFront_Reset();
