// Audio groups: sounds whose data is loaded and unloaded as a whole, from the
// group files "audiogroup%d.dat" (outside input). A group loads on a worker
// thread; the tick finishes loads and unloads and steps the group's gain.
// Group 0 is the default group and always counts as loaded.
//
// Invariants:
// - Group 0 always counts as loaded and never unloads; every other group moves
//   Unloaded, Loading..., Loaded, Unloading... and back: a load is refused
//   unless the group is unloaded and has sounds, an unload unless it is loaded.
// - A group's image belongs to whoever handed it over: the group only reads it
//   and gives it back through the free queue (also at Clear), never frees it.
// - The asset list, and the preparing of its sounds while the group loads, are
//   under assetLock.
// - No entry of the group file's audio table reaches outside the image.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/sound_noise.h"

struct SoundAsset;

// States: 0 "Unloaded", 1 "Loading...", 2 "Loaded", 3 "Unloading...".
struct AudioGroup {
    AudioGroup();
    ~AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    int32_t state = 0;
    int32_t id = 0;
    int32_t counter = 0;
    std::atomic<int32_t> progress{0};
    bool started = false;
    std::atomic<bool> done{false};
    // The group file's image, owned by whoever handed it over until it comes
    // back through the free queue.
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    std::string name;
    bool hasName = false; // made with a null name: its name is null
    void* worker = nullptr;
    VvalMutex assetLock; // the list, and the preparing of its sounds while it loads
    std::vector<SoundAsset*> assets;
    GainFader fader{1.0f};
};

// The audio table of a group file: entry i is bytes [offset, offset + size)
// of the image, or empty. False with a message for a damaged file; nothing
// read lies outside the image.
struct AudioGroupEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
};
bool AudioGroupFile_Parse(const uint8_t* image, uint64_t size, std::vector<AudioGroupEntry>* entries,
                          std::string* message);

// The group of a new id, or null when the id is already filed.
AudioGroup* AudioGroupManager_Create(const char* name);
AudioGroup* AudioGroupManager_Find(int32_t id);
const char* AudioGroupManager_GetName(int32_t id);
double AudioGroupManager_GetProgress(int32_t id);
bool AudioGroupManager_IsLoaded(int32_t id);
// Hands the image over; refused without assets or unless unloaded.
bool AudioGroupManager_Load(int32_t id, const uint8_t* data, uint64_t size);
bool AudioGroupManager_Unload(int32_t id);
void AudioGroupManager_Tick();
int32_t AudioGroupManager_PopLoaded(); // -1 when none
const uint8_t* AudioGroupManager_PopFreeData(); // null when none
void AudioGroupManager_PushFreeData(const uint8_t* block);
// Destroys every group (library shut-down); their images stay queued for the host.
void AudioGroupManager_Clear();

float AudioGroup_GetGain(const AudioGroup* group);
void AudioGroup_SetGain(AudioGroup* group, float gain, float ms);
void AudioGroup_AddAsset(AudioGroup* group, SoundAsset* asset);
void AudioGroup_SetState(AudioGroup* group, int32_t state);

int32_t VVAL_GroupCreate(const char* name, int32_t* outId);
int32_t VVAL_GroupGetCount(int32_t* out);
// An unknown group answers an empty text.
int32_t VVAL_GroupGetName(int32_t id, const char** out);
int32_t VVAL_GroupGetState(int32_t id, int32_t* out);
int32_t VVAL_GroupGetLoadProgress(int32_t id, double* out);
int32_t VVAL_GroupGetGain(int32_t id, float* out);
int32_t VVAL_GroupSetGain(int32_t id, float gain, int32_t ms);
int32_t VVAL_GroupGetAssetCount(int32_t id, int32_t* out);
int32_t VVAL_GroupGetAssetIds(int32_t id, int32_t* out);
// The first sound of the group with that index in its group takes the
// image (a 32-bit length, then the sound's file; null takes it away) as its
// data; an image shorter than its length is refused.
int32_t VVAL_GroupSetAudioData(int32_t id, int32_t index, const uint8_t* image, uint64_t size);
// The group file (outside input) is read on the loading thread: each sound
// takes its entry of the file's audio table; a damaged file is reported and
// the group still becomes loaded, its sounds without data.
int32_t VVAL_GroupLoad(int32_t id, const uint8_t* image, uint64_t size);
int32_t VVAL_GroupUnload(int32_t id);
int32_t VVAL_GroupStopAll(int32_t id);
int32_t VVAL_GroupPopLoadedEvent(int32_t* out);
int32_t VVAL_GroupPopReleasedData(const uint8_t** out);
