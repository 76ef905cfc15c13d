/*
 * Files audio groups under ids and drives their loading and unloading. A load starts
 * GroupLoadWorker, which parses the image, points the group's sounds into it, prepares them and
 * raises done; AudioGroupManager_Tick then makes the group loaded on its caller's thread. An
 * unload stops the group's voices, and a later Tick drops the data once they are silent, so
 * neither finishes unless Tick keeps running. Finished loads and returned images wait in two
 * queues until the host pops them. The VVAL_Group functions put null checks and error codes around
 * this.
 */
#include "audio/audio_group.h"

#include <cstring>
#include <memory>

#include "audio/audio_hooks.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

// The loaded queue holds the ids of finished loads and freeData the images to give back, both
// first in, first out.
struct GroupManager {
    int32_t nextId = 0;
    std::deque<int32_t> loaded;
    std::deque<const uint8_t*> freeData;
    // Last, so it goes first: a group destroyed hands its data to freeData.
    std::unordered_map<int32_t, std::unique_ptr<AudioGroup>> groups;
    GroupManager() { groups.max_load_factor(1.0f); }
};
GroupManager& Groups()
{
    // Built at the first call, so it does not depend on the order in which other files' statics
    // are made.
    static GroupManager m;
    return m;
}

const char* StateName(int32_t s)
{
    switch (s) {
    case 0: return "Unloaded";
    case 1: return "Loading...";
    case 2: return "Loaded";
    default: return "Unloading...";
    }
}

uint32_t GroupReadU32(const uint8_t* p)
{
    // Copied with memcpy because an offset taken from the image need not be a multiple of 4.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian images on little-endian machines
}

// The asset at i of the group's list, or null past its end (the list may
// grow on the main thread meanwhile).
SoundAsset* GroupAssetAt(AudioGroup* g, size_t i, size_t* count)
{
    // Held for one lookup only. A sound that joins may move the vector's storage, so the callers
    // ask again for each index instead of keeping an iterator.
    VvalLock l(g->assetLock);
    *count = g->assets.size();
    return i < g->assets.size() ? g->assets[i] : nullptr;
}

// The group's list holds its sounds in table order (those filed before the
// group joined it at its creation), so the loading thread reads neither the
// sound table nor the group table, which the main thread may be growing.
void Audio_PrepareGroup(AudioGroup* g)
{
    size_t n = 0;
    for (size_t i = 0; SoundAsset* a = GroupAssetAt(g, i, &n); ++i) {
        // Taken anew for each sound, so AudioGroup_AddAsset can get in between two prepares
        // instead of waiting for the whole group.
        VvalLock l(g->assetLock);
        if (a->bufferId <= 0) Prepare(a); // not when it was prepared as it joined
    }
}

// The worker: reads the group file's table, hands each asset its entry and
// prepares the group's assets.
int64_t GroupLoadWorker(void* arg)
{
    auto* g = static_cast<AudioGroup*>(arg);
    std::vector<AudioGroupEntry> entries;
    std::string message;
    // On a damaged file no sound is given data or prepared here, but done is still raised below,
    // or the group would stay in Loading for good.
    if (!AudioGroupFile_Parse(g->data, g->dataSize, &entries, &message)) {
        VVAL_Log(2, "Error: Audio group %d: %s\n", g->id, message.c_str());
    } else {
        size_t n = 0;
        for (size_t i = 0; SoundAsset* a = GroupAssetAt(g, i, &n); ++i) {
            const int32_t k = a->indexInGroup;
            VvalLock l(g->assetLock); // a sound joining now is prepared by the main thread under it
            // With 3 entries, indexes 0 to 2 can match; an index outside the table, or an empty
            // entry, leaves the sound's data as it was.
            if (k >= 0 && size_t(k) < entries.size() && entries[size_t(k)].size > 0) {
                // Points into the image without a copy, so the image has to stay valid until
                // ReleaseAssetData clears the pointer.
                a->compressedData = g->data + entries[size_t(k)].offset;
                a->compressedSize = entries[size_t(k)].size;
            }
        }
        Audio_PrepareGroup(g);
    }
    // Raised last, when the worker is through with the sounds. The worker never changes the state
    // itself: the state change, the join and the loaded event are left to Tick.
    g->done.store(true);
    return 0;
}

// Walks the list without assetLock, so it may run only when no worker is left: the destructor
// joins the worker first, and Tick comes here from a state reached after the join.
void ReleaseAssetData(AudioGroup* g)
{
    for (SoundAsset* a : g->assets) {
        FreeALBuffer(a);
        // The image goes away: the asset no longer points into it.
        a->compressedData = nullptr;
        a->compressedSize = 0;
    }
}

} // namespace

AudioGroup::AudioGroup() = default;

AudioGroup::~AudioGroup()
{
    // Joined before anything else goes, because the worker still uses the list, its lock and the
    // image.
    VVAL_ThreadDestroy(worker);
    if (data) {
        ReleaseAssetData(this);
        AudioGroupManager_PushFreeData(data);
    }
    GainFader_Unlist(&fader);
}

bool AudioGroupFile_Parse(const uint8_t* image, uint64_t size, std::vector<AudioGroupEntry>* entries,
                          std::string* message)
{
    entries->clear();
    auto fail = [&](const char* m) {
        *message = m;
        // Drops the entries read so far, so a failure late in the table does not leave half of it
        // with the caller.
        entries->clear();
        return false;
    };
    // 20 bytes just reach the end of the count at offset 16, and they keep size - 16 below from
    // wrapping.
    if (!image || size < 20) return fail("the group file is too short");
    if (GroupReadU32(image + 8) != 0x4F445541u) return fail("the group file has no audio chunk");
    const uint32_t chunkSize = GroupReadU32(image + 12);
    if (chunkSize == 0) return fail("the group file's audio chunk is empty");
    // The chunk must hold its entry count before the table's room is worked out.
    if (chunkSize < 4) return fail("the group file's audio chunk is too short for its count");
    if (uint64_t(chunkSize) > size - 16) return fail("the group file's audio chunk runs past the end of the file");
    // A chunk of 12 bytes has 8 left after its count, room for 2 offsets, so a count of 3 is
    // refused. This is settled before the reserve, so a false count cannot ask for a huge block.
    const uint32_t count = GroupReadU32(image + 16);
    // The table's room: the chunk after its count, which lies inside the file.
    if (uint64_t(count) > (uint64_t(chunkSize) - 4) / 4) return fail("the group file's audio table runs past its chunk");
    entries->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the start of the image, not of the chunk, and lead to a 32-bit length
        // followed by the sound's bytes. An offset of 100 with a length of 50 gives entry offset
        // 104 and size 50, and needs an image of at least 154 bytes.
        const uint32_t at = GroupReadU32(image + 20 + uint64_t(i) * 4);
        AudioGroupEntry e;
        // A zero offset gives an empty entry that is still pushed, so the later entries keep their
        // index.
        if (at != 0) {
            if (uint64_t(at) + 4 > size) return fail("an audio entry lies past the end of the file");
            const uint32_t n = GroupReadU32(image + at);
            // The check above ensures at + 4 <= size, so this subtraction cannot wrap.
            if (uint64_t(n) > size - uint64_t(at) - 4) return fail("an audio entry runs past the end of the file");
            e.offset = uint64_t(at) + 4;
            e.size = n;
        }
        entries->push_back(e);
    }
    return true;
}

AudioGroup* AudioGroupManager_Create(const char* name)
{
    GroupManager& m = Groups();
    auto g = std::make_unique<AudioGroup>();
    // Ids count up from 0, so the first group made at the start or after a Clear becomes the
    // default group.
    g->id = m.nextId;
    g->name = name ? name : "";
    g->hasName = name != nullptr;
    const int32_t id = m.nextId++;
    auto [it, added] = m.groups.emplace(id, std::move(g));
    return added ? it->second.get() : nullptr;
}

AudioGroup* AudioGroupManager_Find(int32_t id)
{
    auto& groups = Groups().groups;
    auto it = groups.find(id);
    return it == groups.end() ? nullptr : it->second.get();
}

const char* AudioGroupManager_GetName(int32_t id)
{
    const AudioGroup* g = AudioGroupManager_Find(id);
    if (!g) return ""; // an unknown group: the empty text
    // Null here means a group made without a name, unlike the empty text for an unknown id. The
    // text belongs to the group and lives no longer than it.
    return g->hasName ? g->name.c_str() : nullptr;
}

double AudioGroupManager_GetProgress(int32_t id)
{
    if (id == 0) return 100.0;
    const AudioGroup* g = AudioGroupManager_Find(id);
    if (!g) return 0.0;
    if (g->state == 2) return 100.0;
    if (g->state == 1) return double(g->progress.load());
    return 0.0;
}

bool AudioGroupManager_IsLoaded(int32_t id)
{
    if (id == 0) return true;
    const AudioGroup* g = AudioGroupManager_Find(id);
    return g && g->state == 2;
}

bool AudioGroupManager_Load(int32_t id, const uint8_t* data, uint64_t size)
{
    AudioGroup* g = AudioGroupManager_Find(id);
    if (!g || g->assets.empty() || g->state != 0) return false;
    AudioGroup_SetState(g, 1);
    g->data = data;
    g->dataSize = data ? size : 0;
    g->counter = 0;
    g->progress.store(0);
    g->started = false;
    // Lowered before the worker starts: done later, it could wipe out the signal of a quick
    // worker, and Tick would never finish the load.
    g->done.store(false);
    VVAL_ThreadDestroy(g->worker);
    g->worker = VVAL_ThreadCreate(GroupLoadWorker, g);
    // The whole load then runs inside this call. It raises done as well, so the next Tick finishes
    // it in the usual way.
    if (!g->worker) GroupLoadWorker(g); // no thread to be had: load here
    g->started = true;
    return true;
}

bool AudioGroupManager_Unload(int32_t id)
{
    if (id == 0) return false;
    AudioGroup* g = AudioGroupManager_Find(id);
    if (!g || g->state != 2) return false;
    // Only begins the unload: the image and the sounds' data stay in place until Tick finds the
    // group silent.
    AudioGroup_SetState(g, 3);
    VVAL_GroupStopAll(id);
    return true;
}

void AudioGroupManager_Tick()
{
    for (auto& [id, g] : Groups().groups) {
        // The default group's gain is stepped too; only the load and unload steps below pass it
        // over.
        GainFader_Step(&g->fader);
        if (id == 0) continue;
        if (g->state == 3 && Audio_GroupIsSilent(id)) {
            // The sounds let go of the image before it is queued, because the host may free it as
            // soon as it has popped it.
            ReleaseAssetData(g.get());
            if (g->data) AudioGroupManager_PushFreeData(g->data);
            g->data = nullptr;
            g->dataSize = 0;
            AudioGroup_SetState(g.get(), 0);
        } else if (g->state == 1 && g->done.load()) {
            AudioGroup_SetState(g.get(), 2);
        }
    }
}

void AudioGroup_SetState(AudioGroup* g, int32_t s)
{
    // Setting the same state again does nothing, so one load queues one loaded event.
    if (g->state == s) return;
    g->state = s;
    VVAL_Log(5, "Audio group %d -> %s\n", g->id, StateName(s));
    if (s == 2) {
        // Tick gets here after done was raised, so the worker has nothing left to do and the join
        // is short.
        VVAL_ThreadDestroy(g->worker);
        g->worker = nullptr;
        Groups().loaded.push_back(g->id);
    }
}

int32_t AudioGroupManager_PopLoaded()
{
    auto& q = Groups().loaded;
    if (q.empty()) return -1;
    const int32_t id = q.front();
    q.pop_front();
    return id;
}

const uint8_t* AudioGroupManager_PopFreeData()
{
    auto& q = Groups().freeData;
    if (q.empty()) return nullptr;
    const uint8_t* p = q.front();
    q.pop_front();
    return p;
}

void AudioGroupManager_PushFreeData(const uint8_t* block) { Groups().freeData.push_back(block); }

void AudioGroupManager_Clear()
{
    GroupManager& m = Groups();
    m.groups.clear();
    m.nextId = 0;
    // Ids start again at 0, so an event left over would be taken for a new group with the same id.
    m.loaded.clear();
    // The groups' images (pushed by their destructors just now) are the host's:
    // they stay queued until the host pops them.
}

float AudioGroup_GetGain(const AudioGroup* g) { return g->fader.value; }

void AudioGroup_SetGain(AudioGroup* g, float gain, float ms)
{
    // Written so that NaN fails the comparison too: a gain of -0.5 or NaN becomes 0, and so does
    // such a time.
    GainFader_Set(&g->fader, gain > 0.0f ? gain : 0.0f, ms > 0.0f ? ms : 0.0f);
}

void AudioGroup_AddAsset(AudioGroup* g, SoundAsset* a)
{
    // A null must not enter the list: the loading loops take a null from GroupAssetAt as the end
    // and would miss the sounds behind it.
    if (!a) return;
    VvalLock l(g->assetLock);
    // A sound that joins a loading or loaded group is prepared at once; in an unloaded group it
    // waits for the worker of the next load.
    if (g->state == 1 || g->state == 2) Prepare(a);
    g->assets.push_back(a);
}

// ---- interface -------------------------------------------------------------------------

namespace {

int32_t UnknownGroup() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio group\n"); }

// Checks out first, then the id, and runs f only on a group that exists, so f may use both without
// checks of its own.
template <typename F>
int32_t WithGroup(int32_t id, const void* out, F f)
{
    if (!out) return VVAL_NullParameter();
    AudioGroup* g = AudioGroupManager_Find(id);
    if (!g) return UnknownGroup();
    f(g);
    return VVAL_OK;
}

} // namespace

int32_t VVAL_GroupCreate(const char* name, int32_t* outId)
{
    if (!outId) return VVAL_NullParameter();
    AudioGroup* g = AudioGroupManager_Create(name);
    if (!g) return VVAL_SetError(VVAL_ERR_FAILED, "Failed to create audio group\n");
    // Sounds filed before their group join it now, in table order; later ones
    // join as they are filed.
    for (int32_t i = 0; i < SoundAsset_Count(); ++i) {
        SoundAsset* a = SoundAsset_At(i);
        if (a && a->groupId == g->id) AudioGroup_AddAsset(g, a);
    }
    *outId = g->id;
    return VVAL_OK;
}

int32_t VVAL_GroupGetCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = int32_t(Groups().groups.size());
    return VVAL_OK;
}

int32_t VVAL_GroupGetName(int32_t id, const char** out)
{
    if (!out) return VVAL_NullParameter();
    *out = AudioGroupManager_GetName(id);
    return VVAL_OK;
}

int32_t VVAL_GroupGetState(int32_t id, int32_t* out)
{
    return WithGroup(id, out, [&](AudioGroup* g) { *out = g->state; });
}

int32_t VVAL_GroupGetLoadProgress(int32_t id, double* out)
{
    if (!out) return VVAL_NullParameter();
    *out = AudioGroupManager_GetProgress(id);
    return VVAL_OK;
}

int32_t VVAL_GroupGetGain(int32_t id, float* out)
{
    return WithGroup(id, out, [&](AudioGroup* g) { *out = AudioGroup_GetGain(g); });
}

int32_t VVAL_GroupSetGain(int32_t id, float gain, int32_t ms)
{
    // There is no result pointer here, so the address of gain stands in to pass the null check.
    return WithGroup(id, &gain, [&](AudioGroup* g) { AudioGroup_SetGain(g, gain, float(ms)); });
}

int32_t VVAL_GroupGetAssetCount(int32_t id, int32_t* out)
{
    return WithGroup(id, out, [&](AudioGroup* g) { *out = int32_t(g->assets.size()); });
}

// Writes the sound-table indexes in rising order. No length is passed, so the caller's array must
// have room for each sound of the group; an unknown id writes nothing and still returns VVAL_OK.
int32_t VVAL_GroupGetAssetIds(int32_t id, int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    for (int32_t i = 0; i < SoundAsset_Count(); ++i) {
        const SoundAsset* a = SoundAsset_At(i);
        if (a && a->groupId == id) *out++ = i;
    }
    return VVAL_OK;
}

int32_t VVAL_GroupSetAudioData(int32_t id, int32_t index, const uint8_t* image, uint64_t size)
{
    SoundAsset* a = nullptr;
    for (int32_t i = 0; i < SoundAsset_Count() && !a; ++i) {
        SoundAsset* s = SoundAsset_At(i);
        if (s && s->groupId == id && s->indexInGroup == index) a = s;
    }
    if (!a)
        return VVAL_SetError(VVAL_ERR_INVALID_HANDLE,
                             "An audio asset from the given audio group with the given index could not be found\n");
    // The image is outside input: its length must lie inside it.
    uint32_t n = 0;
    if (image) {
        // The size test comes first, so the copy reads only bytes that are there. An image of 100
        // bytes may state a length of up to 96. A refusal leaves the sound's present data
        // untouched.
        if (size < 4 || (std::memcpy(&n, image, 4), uint64_t(n) > size - 4))
            return VVAL_SetError(VVAL_ERR_FAILED, "Audio data is shorter than its length\n");
    }
    FreeALBuffer(a);
    // The sound keeps a pointer past the length and no copy is made, so the image must outlive its
    // use by the sound.
    a->compressedData = image ? image + 4 : nullptr;
    a->compressedSize = image ? n : 0;
    return VVAL_OK;
}

int32_t VVAL_GroupLoad(int32_t id, const uint8_t* image, uint64_t size)
{
    if (!AudioGroupManager_Load(id, image, size)) return VVAL_SetError(VVAL_ERR_STATE, "Failed to load audio group\n");
    return VVAL_OK;
}

int32_t VVAL_GroupUnload(int32_t id)
{
    if (!AudioGroupManager_Unload(id)) return VVAL_SetError(VVAL_ERR_STATE, "Failed to unload audio group\n");
    return VVAL_OK;
}

int32_t VVAL_GroupStopAll(int32_t id)
{
    for (int32_t i = 0; i < Voices_Count(); ++i) {
        SoundNoise* n = Voices_At(i);
        // An idle voice is given a null sound, so a leftover soundId cannot match the group.
        const SoundAsset* a = n->active ? Audio_GetSound(n->soundId) : nullptr;
        if (a && a->groupId == id) Audio_StopSoundNoise(n, false);
    }
    return VVAL_OK;
}

int32_t VVAL_GroupPopLoadedEvent(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    const int32_t id = AudioGroupManager_PopLoaded();
    // When nothing waits, out is left unwritten and the return code alone tells the caller.
    if (id < 0) return VVAL_NOTHING_PENDING;
    *out = id;
    return VVAL_OK;
}

int32_t VVAL_GroupPopReleasedData(const uint8_t** out)
{
    if (!out) return VVAL_NullParameter();
    const uint8_t* p = AudioGroupManager_PopFreeData();
    if (!p) return VVAL_NOTHING_PENDING;
    *out = p;
    return VVAL_OK;
}
