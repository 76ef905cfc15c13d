// Sound assets: everything a voice can play. The game's sounds (filed at
// load, before VVAL_Init), buffer sounds made from script samples, and the
// records behind play queues and streams, each kind in a table of its own;
// an id's table is id / 100000 and its index id % 100000. Main thread only,
// but for Prepare, which a group's loading thread also runs.
//
// Invariants:
// - An id names table id / 100000 and index id % 100000: 0 the game's sounds, 1
//   buffer sounds, 2 play queues, 3 streams; 400000 and above are voice ids,
//   never sounds.
// - A freed slot of the buffer-sound, queue and stream tables is the first one
//   a new record of that table takes; the game's sounds keep their slots until
//   the library quits.
// - bufferId is 0 once filed, above 0 once prepared and -1 once freed.
// - A sound never owns its group's image: compressedData points into an image
//   its group or the host owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/compressed_stream.h"
#include "audio/sound_noise.h"

constexpr int32_t kSoundIdStride = 100000;
constexpr int32_t kBufferSoundBase = 100000, kQueueBase = 200000, kStreamBase = 300000, kVoiceIdBase = 400000;

inline bool SoundId_IsQueue(int32_t id) { return id / kSoundIdStride == 2; }

struct SoundAsset {
    std::string name;
    GainFader fader; // the asset's gain
    float pitch = 1.0f;
    double loopStart = 0.0, loopEnd = 0.0; // seconds; an end of 0 or less is the sound's end
    int32_t scriptBuffer = 0;              // buffer sounds: the script buffer the samples came from
    int32_t indexInGroup = 0;              // entry of its group file's audio table
    int32_t bufferId = -1;                 // 0 once filed, above 0 once prepared, -1 once freed
    bool streamedFromFile = false;         // played from its own file, decoded while playing
    bool compressedInMemory = false;       // an Ogg Vorbis image decoded while playing
    bool decodeOnLoad = false;             // an Ogg Vorbis image decoded once when prepared
    // The sound's file (a WAVE or Ogg Vorbis image) inside its group's image,
    // owned by the host or the group; the encoded data of a compressed sound.
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    std::string filePath; // streamed sounds and streams
    double length = -1.0; // seconds; -1 while unknown
    int32_t sampleRate = 0, channels = 0;
    float startOffset = 0.0f; // seconds a voice starts from when its request gives none
    int32_t groupId = 0;
    // Play queues.
    int32_t queueDataType = 0, queueChannels = 0;
    SoundNoise* queueVoice = nullptr;
    bool playQueue = false, queueEvents = false;

    ~SoundAsset();
};

// Played through a stream player: streamed from a file or compressed in memory.
inline bool SoundAsset_IsStreamed(const SoundAsset* a) { return a && (a->streamedFromFile || a->compressedInMemory); }

// What registration takes. Kind: 1 to 100 streamed, 102 compressed, 103
// decoded on load, anything else uncompressed.
struct SoundAssetDesc {
    const char* name = nullptr;
    const char* filePath = nullptr;
    int32_t kind = 0;
    float gain = 1.0f;
    int32_t groupId = 0;
    int32_t indexInGroup = 0;
    float duration = -1.0f;
};

// The record an id names, or none: a negative id, a table part past the
// known tables, an index past its table or an empty slot.
SoundAsset* Audio_GetSound(int32_t id);
// A sound id's record, or a voice id's sound's record; code 6 or 1 (with its
// text) when a voice id finds none.
int32_t SoundAsset_OfId(int32_t id, SoundAsset** out);
// Code 5 "Index did not map to an existing audio asset".
int32_t SoundAsset_NotFound();
// The game's sounds by index (group walks).
int32_t SoundAsset_Count();
SoundAsset* SoundAsset_At(int32_t index);

// Makes the asset's buffer from its file: a WAVE image becomes a buffer, an
// image decoded on load is decoded, a compressed or streamed one needs nothing.
void Prepare(SoundAsset* asset);
void FreeALBuffer(SoundAsset* asset);
// Duration, rate and channels from a streamed file or a compressed image.
void SoundAsset_OpenStream(SoundAsset* asset);
double SoundAsset_GetLoopEnd(const SoundAsset* asset);
// The clipping setters, with their warnings.
void SoundAsset_SetLoopStart(SoundAsset* asset, double seconds);
void SoundAsset_SetLoopEnd(SoundAsset* asset, double seconds);

// Queue and stream records live in tables of their own (play_queue).
std::vector<std::unique_ptr<SoundAsset>>& SoundTable_Queues();
std::vector<std::unique_ptr<SoundAsset>>& SoundTable_Streams();
std::vector<std::unique_ptr<SoundAsset>>& SoundTable_BufferSounds();
// The first empty slot of a table, or a new one at its end.
size_t SoundTable_FreeSlot(std::vector<std::unique_ptr<SoundAsset>>& table);
// Destroys every record of every table (library quit).
void SoundTables_Clear();

int32_t VVAL_AudioAdd(const SoundAssetDesc* desc, int32_t* outIndex);
int32_t VVAL_AudioExists(int32_t id, uint8_t* out);
int32_t VVAL_AudioGetCount(int32_t* out);
int32_t VVAL_AudioGetIds(int32_t* out);
int32_t VVAL_AudioFind(const char* name, int32_t* outIndex);
int32_t VVAL_AudioGetName(int32_t id, const char** out);
int32_t VVAL_AudioGetDuration(int32_t id, float* out);
int32_t VVAL_AudioGetGroupId(int32_t id, int32_t* out);
int32_t VVAL_AudioGetType(int32_t id, uint32_t* out);
int32_t VVAL_AudioGetStreamPath(int32_t id, const char** out);
// Copies the samples (whole frames of [offset, offset + length) of the
// dataSize bytes at data), so the script buffer may change or go at once;
// sample type 1 is 8-bit, channel setting 1 stereo; rates 8000 to 48000.
int32_t VVAL_BufferSoundCreate(const void* data, int64_t dataSize, int32_t scriptBuffer, int32_t sampleType,
                               int32_t sampleRate, int32_t offset, int32_t length, int32_t channelSetting,
                               int32_t* outId);
int32_t VVAL_BufferSoundFree(int32_t id, int32_t* outScriptBuffer);
