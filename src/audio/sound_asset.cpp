/*
 * Files sounds in four tables and resolves an integer id by dividing it by 100000: the quotient
 * picks the table, the remainder the slot. Registration stores a description and makes no buffer;
 * Prepare later turns the encoded image into an AL buffer, or leaves streamed and compressed
 * sounds to be decoded during playback. Ids from 400000 up are voices, resolved through the
 * playing noise to its sound. A record's destructor gives its buffer back, so emptying a slot also
 * frees AL memory. The interface functions return a code and write results through pointers, which
 * they check for null first.
 */
#include "audio/sound_asset.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "audio/al_types.h"
#include "audio/audio_group.h"
#include "audio/vorbis_stream.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kAssetFile = "VVAL/src/Audio_Asset";

// The vectors hold owning pointers, so a record keeps its address when its table grows. names runs
// parallel to assets: both get one entry per registration and are cleared together.
struct SoundTables {
    std::vector<std::unique_ptr<SoundAsset>> assets, bufferSounds, queues, streams;
    std::vector<std::string> names; // one per asset slot
    std::unordered_map<std::string, int32_t> byName;
};
SoundTables& Sounds()
{
    static SoundTables t;
    return t;
}

// Nonzero means AL reported an error. Callers pass their own __LINE__, since taken here it would
// give this line for every check.
uint32_t AssetCheck(const char* after, const char* function, int line) { return VVAL_CheckALError(after, kAssetFile, function, line); }

// Decodes the whole Ogg Vorbis image into a new buffer; 0 when it does not
// decode.
int32_t DecodeMemoryStream(const SoundAsset* a)
{
    VVAL_Log(4, "Decoding %s...\n", a->name.c_str());
    uint32_t id = 0;
    vvalGenBuffers(1, &id);
    AssetCheck("Generating buffer", "DecodeMemoryStream", __LINE__);
    std::unique_ptr<DecodedSound> image = VorbisStream_DecodeWhole(a->compressedData, a->compressedSize);
    // The buffer call takes a signed 32-bit size, so an image above INT32_MAX is refused before
    // the cast could turn it negative. The buffer generated above is deleted on this path, as no
    // asset will hold its id.
    if (!image || image->chunk.used == 0 || image->chunk.used > INT32_MAX) {
        vvalDeleteBuffers(1, &id);
        return 0;
    }
    vvalBufferData(id, uint32_t(image->chunk.format), image->chunk.data, int32_t(image->chunk.used), image->chunk.frequency);
    // The comma runs the error check for its report, while vvalIsBuffer alone decides whether
    // decoding failed.
    if (AssetCheck("Buffering data", "DecodeMemoryStream", __LINE__), !vvalIsBuffer(id)) return 0;
    // From here the AL buffer owns the decoded samples. The release that follows makes the image
    // give them up, otherwise its destructor would free memory the buffer still uses.
    vvalBufferOwnData(id);
    image->storage.release();
    return int32_t(id);
}

} // namespace

int32_t SoundAsset_NotFound() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio asset\n"); }

// Runs whenever a table slot is reset or a table is cleared, so owners need not free the buffer
// themselves. The queue voice is only pointed at, never destroyed here.
SoundAsset::~SoundAsset()
{
    FreeALBuffer(this);
    queueVoice = nullptr;
}

SoundAsset* Audio_GetSound(int32_t id)
{
    // Must come before the division: -5 / 100000 is 0 in C++, so a small negative id would
    // otherwise pass as one of the game's sounds.
    if (id < 0) return nullptr;
    SoundTables& t = Sounds();
    std::vector<std::unique_ptr<SoundAsset>>* table = &t.assets;
    switch (id / kSoundIdStride) {
    case 0: break;
    case 1: table = &t.bufferSounds; break;
    case 2: table = &t.queues; break;
    case 3: table = &t.streams; break;
    default: return nullptr; // voice ids and beyond name no record
    }
    // Example: 200003 chose the queue table (200003 / 100000 = 2) and gives index 3. An emptied
    // slot yields null, just as an index past the end does.
    const size_t i = size_t(id % kSoundIdStride);
    return i < table->size() ? (*table)[i].get() : nullptr;
}

// A sound id returns VVAL_OK even when no record exists, leaving null in *out, so callers must
// test both the code and the pointer. Only a voice id fails with a code here; if its noise is
// gone, *out is not written.
int32_t SoundAsset_OfId(int32_t id, SoundAsset** out)
{
    if (id < kVoiceIdBase) {
        *out = Audio_GetSound(id);
        return VVAL_OK;
    }
    const SoundNoise* n = Audio_FindNoise(id);
    if (!n) return VVAL_SetError(VVAL_ERR_NO_VOICE, "Index did not map to an existing sound instance\n");
    *out = Audio_GetSound(n->soundId);
    if (!*out) return VVAL_SetError(VVAL_ERR_FAILED, "Sound instance did not map to a valid audio asset\n");
    return VVAL_OK;
}

int32_t SoundAsset_Count() { return int32_t(Sounds().assets.size()); }
SoundAsset* SoundAsset_At(int32_t i) { return i >= 0 && i < SoundAsset_Count() ? Sounds().assets[size_t(i)].get() : nullptr; }

std::vector<std::unique_ptr<SoundAsset>>& SoundTable_Queues() { return Sounds().queues; }
std::vector<std::unique_ptr<SoundAsset>>& SoundTable_Streams() { return Sounds().streams; }
std::vector<std::unique_ptr<SoundAsset>>& SoundTable_BufferSounds() { return Sounds().bufferSounds; }

// The slot returned is still empty and is not reserved: until the caller stores a record, the next
// call returns the same one. Growing the table invalidates references to its elements, though not
// the records they point to.
size_t SoundTable_FreeSlot(std::vector<std::unique_ptr<SoundAsset>>& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) return i;
    table.emplace_back();
    return table.size() - 1;
}

void SoundTables_Clear()
{
    // Clearing a vector destroys its records, and their destructors call vval for every bufferId
    // above 0. Names and the name lookup go too, so that no index outlives its asset.
    SoundTables& t = Sounds();
    t.assets.clear();
    t.bufferSounds.clear();
    t.queues.clear();
    t.streams.clear();
    t.names.clear();
    t.byName.clear();
}

void Prepare(SoundAsset* a)
{
    if (!a || !a->compressedData || a->streamedFromFile) return;
    // Decoding on load is tested before the plain path because its image is Ogg Vorbis, not the
    // WAVE data that WavAsset_CreateBuffer is given. A failed decode leaves bufferId at 0.
    if (a->decodeOnLoad) {
        a->bufferId = DecodeMemoryStream(a); // its buffer owns the decoded samples (its flag)
        if (a->bufferId > 0) AssetCheck("Flagging buffer", "Prepare", __LINE__);
        return;
    }
    if (a->compressedInMemory) return; // decoded while it plays
    const uint32_t id = WavAsset_CreateBuffer(a->compressedData, a->compressedSize);
    if (AssetCheck("Creating buffer from image", "Prepare", __LINE__), id == 0) {
        VVAL_Log(2, "Error: Failed to create AL buffer from file image\n");
        return;
    }
    a->bufferId = int32_t(id);
}

void FreeALBuffer(SoundAsset* a)
{
    // Ids of 0 and -1 mean there is no buffer, so calling this twice, or on a sound never
    // prepared, does nothing.
    if (!a || a->bufferId <= 0 || !vvalIsBuffer(uint32_t(a->bufferId))) return;
    const uint32_t id = uint32_t(a->bufferId);
    vvalDeleteBuffers(1, &id);
    AssetCheck("Deleting buffer", "FreeALBuffer", __LINE__);
    a->bufferId = -1;
}

// When the probe fails, length, rate and channels keep their earlier values, so a length of -1
// still reads as unknown.
void SoundAsset_OpenStream(SoundAsset* a)
{
    VorbisStreamInfo info;
    const bool ok = a->streamedFromFile ? VorbisStream_ProbeFile(a->filePath.c_str(), &info)
                                        : VorbisStream_ProbeMemory(a->compressedData, a->compressedSize, &info);
    if (!ok) return;
    a->length = info.duration;
    a->sampleRate = info.sampleRate;
    a->channels = info.channels;
}

double SoundAsset_GetLoopEnd(const SoundAsset* a)
{
    // An unknown length (-1) gives 0 even if a loop end is set, which makes
    // SoundAsset_SetLoopStart clip every start to 0 until the length is known.
    if (a->length < 0.0) return 0.0;
    return a->loopEnd > 0.0 ? a->loopEnd : a->length;
}

void SoundAsset_SetLoopStart(SoundAsset* a, double x)
{
    // Written this way, the test catches NaN as well as negatives, since NaN fails x > 0 and
    // differs from 0.
    if (!(x > 0.0) && x != 0.0) {
        VVAL_Log(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
        a->loopStart = 0.0;
        return;
    }
    const double e = SoundAsset_GetLoopEnd(a);
    // The limit is the loop end in force now. With a length of 10 and a loop end of 5, a start of
    // 8 becomes 5; to move both points later, set the end first.
    const double v = x <= e ? x : e;
    if (v != x)
        VVAL_Log(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, v, e);
    a->loopStart = v;
}

void SoundAsset_SetLoopEnd(SoundAsset* a, double x)
{
    // Zero or less is measured against 0 instead of the loop start, so 0 can always be stored and
    // means the sound's own end. With a start of 2 and a length of 10, 1 becomes 2, 12 becomes 10,
    // and 0 stays 0.
    const double lo = x > 0.0 ? a->loopStart : 0.0;
    const double d = a->length > 0.0 ? a->length : 0.0;
    if (x < lo) {
        VVAL_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, lo, lo);
        a->loopEnd = lo;
    } else if (x > d) {
        VVAL_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", x, d);
        a->loopEnd = d;
    } else {
        a->loopEnd = x;
    }
}

// ---- interface -------------------------------------------------------------------------

int32_t VVAL_AudioAdd(const SoundAssetDesc* d, int32_t* outIndex)
{
    if (!d || !outIndex) return VVAL_NullParameter();
    auto a = std::make_unique<SoundAsset>();
    a->name = d->name ? d->name : "";
    if (d->filePath) a->filePath = d->filePath;
    GainFader_Set(&a->fader, d->gain, 0.0f);
    a->indexInGroup = d->indexInGroup;
    a->bufferId = 0;
    a->length = double(d->duration);
    const int32_t k = d->kind;
    // Kind 50 sets both streamedFromFile and compressedInMemory, 102 only the latter, and 103 only
    // decodeOnLoad. Other kinds leave all three false, and Prepare then treats the image as WAVE.
    a->streamedFromFile = k >= 1 && k <= 100;
    a->compressedInMemory = (k >= 1 && k <= 100) || k == 102;
    a->decodeOnLoad = k == 103;
    a->groupId = d->groupId;
    // Taken before the move below empties the owning pointer; the record itself stays at this
    // address.
    SoundAsset* raw = a.get();
    SoundTables& t = Sounds();
    const int32_t index = int32_t(t.assets.size());
    t.assets.push_back(std::move(a));
    t.names.push_back(raw->name);
    t.byName.emplace(raw->name, index); // an earlier asset keeps its name
    if (AudioGroup* g = AudioGroupManager_Find(raw->groupId)) AudioGroup_AddAsset(g, raw);
    *outIndex = index;
    return VVAL_OK;
}

int32_t VVAL_AudioExists(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    // A voice id exists only while its noise is playing, whereas a sound id exists as long as its
    // slot is filled.
    if (id >= kVoiceIdBase) *out = Audio_NoiseIsPlaying(Audio_FindNoise(id)) ? 1 : 0;
    else *out = Audio_GetSound(id) ? 1 : 0;
    return VVAL_OK;
}

namespace {
// Calls f with the id of every filled slot, table by table in ascending order. Slot 2 of the
// streams gives 3 * 100000 + 2 = 300002. Counting and listing share this walk, so their results
// agree.
template <typename F>
void EachFilled(F f)
{
    SoundTables& t = Sounds();
    const std::vector<std::unique_ptr<SoundAsset>>* tables[] = {&t.assets, &t.bufferSounds, &t.queues, &t.streams};
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < tables[k]->size(); ++i)
            if ((*tables[k])[i]) f(k * kSoundIdStride + int32_t(i));
}
} // namespace

int32_t VVAL_AudioGetCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    int32_t n = 0;
    EachFilled([&](int32_t) { ++n; });
    *out = n;
    return VVAL_OK;
}

// No capacity is passed in: the caller must provide room for as many ids as VVAL_AudioGetCount
// reports, with no sound added in between.
int32_t VVAL_AudioGetIds(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    EachFilled([&](int32_t id) { *out++ = id; });
    return VVAL_OK;
}

int32_t VVAL_AudioFind(const char* name, int32_t* outIndex)
{
    if (!name || !outIndex) return VVAL_NullParameter();
    auto it = Sounds().byName.find(name);
    if (it == Sounds().byName.end()) return VVAL_SetError(VVAL_ERR_RANGE, "Name did not map to an existing audio asset\n");
    *outIndex = it->second;
    return VVAL_OK;
}

// A sound without a listed name gives null and still VVAL_OK. The text belongs to the name list,
// so copy it before adding sounds or clearing the tables.
int32_t VVAL_AudioGetName(int32_t id, const char** out)
{
    if (!out) return VVAL_NullParameter();
    if (id >= kVoiceIdBase) {
        const SoundNoise* n = Audio_FindNoise(id);
        if (!n) return VVAL_SetError(VVAL_ERR_NO_VOICE, "Index did not map to an existing sound instance\n");
        id = n->soundId;
    }
    // Only the game's sounds have names in the list; other tables' ids lie past it.
    const auto& names = Sounds().names;
    *out = id >= 0 && size_t(id) < names.size() && !names[size_t(id)].empty() ? names[size_t(id)].c_str() : nullptr;
    return VVAL_OK;
}

namespace {
// The record of a sound id or a voice's sound, or the code of the refusal.
template <typename F>
int32_t WithSound(int32_t id, const void* out, F f)
{
    if (!out) return VVAL_NullParameter();
    SoundAsset* a = nullptr;
    if (const int32_t code = SoundAsset_OfId(id, &a)) return code;
    if (!a) return SoundAsset_NotFound();
    f(a);
    return VVAL_OK;
}
} // namespace

int32_t VVAL_AudioGetDuration(int32_t id, float* out)
{
    return WithSound(id, out, [&](SoundAsset* a) { *out = float(a->length); });
}

int32_t VVAL_AudioGetGroupId(int32_t id, int32_t* out)
{
    return WithSound(id, out, [&](SoundAsset* a) { *out = a->groupId; });
}

// Unlike duration and group, this does not resolve voices: an id of 400000 or more finds no record
// and is refused.
int32_t VVAL_AudioGetType(int32_t id, uint32_t* out)
{
    if (!out) return VVAL_NullParameter();
    const SoundAsset* a = Audio_GetSound(id);
    if (!a) return SoundAsset_NotFound();
    *out = a->streamedFromFile ? 1 : 0;
    return VVAL_OK;
}

int32_t VVAL_AudioGetStreamPath(int32_t id, const char** out)
{
    if (!out) return VVAL_NullParameter();
    const SoundAsset* a = Audio_GetSound(id);
    if (!a) return SoundAsset_NotFound();
    *out = a->filePath.empty() ? nullptr : a->filePath.c_str();
    return VVAL_OK;
}

int32_t VVAL_BufferSoundCreate(const void* data, int64_t dataSize, int32_t scriptBuffer, int32_t sampleType,
                               int32_t sampleRate, int32_t offset, int32_t length, int32_t channelSetting, int32_t* outId)
{
    if (!data || !outId) return VVAL_NullParameter();
    // A rate of 0 would divide the duration by zero; the range is the library's own.
    if (sampleRate < 8000 || sampleRate > 48000)
        return VVAL_SetError(VVAL_ERR_RANGE, "Sample rate %d is outside 8000 to 48000\n", sampleRate);
    // Widening to 64 bits keeps the sum from overflowing when offset and length are both near the
    // 32-bit limit.
    if (offset < 0 || length < 0 || int64_t(offset) + int64_t(length) > dataSize)
        return VVAL_SetError(VVAL_ERR_RANGE, "Buffer offset %d and length %d lie outside the buffer\n", offset, length);
    const bool eight = sampleType == 1, stereo = channelSetting == 1;
    const uint32_t format = stereo ? (eight ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16) : (eight ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
    const int32_t frameBytes = (eight ? 1 : 2) * (stereo ? 2 : 1);
    // 16-bit stereo has 4-byte frames, so a length of 1003 keeps 1000 bytes. A length shorter than
    // one frame becomes 0 and is refused below.
    const int32_t bytes = length / frameBytes * frameBytes; // whole frames only
    auto& table = Sounds().bufferSounds;
    const size_t slot = SoundTable_FreeSlot(table);
    const int32_t soundId = kBufferSoundBase + int32_t(slot);
    // Clears any error left by earlier AL calls, so the next check judges only the buffer
    // generation.
    vvalGetError();
    uint32_t buffer = 0;
    vvalGenBuffers(1, &buffer);
    if (AssetCheck("Generating buffer", "VVAL_BufferSoundCreate", __LINE__) || buffer == 0) {
        table[slot].reset();
        return VVAL_SetError(VVAL_ERR_FAILED, "Failed to generate an audio buffer for a buffer sound\n");
    }
    // The samples are the buffer's own: the script buffer may change or go.
    VvalBlock<uint8_t> copy;
    if (bytes > 0 && copy.Reset(size_t(bytes)) && copy.get())
        std::memcpy(copy.get(), static_cast<const uint8_t*>(data) + offset, size_t(bytes));
    vvalBufferData(buffer, format, copy.get(), bytes, uint32_t(sampleRate));
    // An empty copy means no whole frame was given or the allocation failed. Either way the buffer
    // is deleted and the slot stays empty for the next sound.
    if (AssetCheck("Buffering data", "VVAL_BufferSoundCreate", __LINE__) || !copy.get()) {
        vvalDeleteBuffers(1, &buffer);
        table[slot].reset();
        return VVAL_SetError(VVAL_ERR_FAILED, "Failed to buffer the given data\n");
    }
    vvalBufferOwnData(buffer);
    copy.release();
    auto a = std::make_unique<SoundAsset>();
    a->bufferId = int32_t(buffer);
    a->channels = stereo ? 2 : 1;
    a->sampleRate = sampleRate;
    // Frames over rate: 48000 bytes of 16-bit mono are 24000 frames, which at 24000 Hz last 1
    // second.
    a->length = double(float(bytes / frameBytes) / float(sampleRate));
    a->scriptBuffer = scriptBuffer;
    char name[64];
    std::snprintf(name, sizeof name, "buffer sound: %d", soundId);
    a->name = name;
    // Filed last, so a failure above never leaves a half-built record in the table.
    table[slot] = std::move(a);
    *outId = soundId;
    return VVAL_OK;
}

int32_t VVAL_BufferSoundFree(int32_t id, int32_t* outScriptBuffer)
{
    if (!outScriptBuffer) return VVAL_NullParameter();
    auto& table = Sounds().bufferSounds;
    const size_t i = size_t(id - kBufferSoundBase);
    // The table test runs first and short-circuits, so the index computed from an id below the
    // base, which wraps to a huge value, is never used.
    if (id / kSoundIdStride != 1 || i >= table.size() || !table[i])
        return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing buffer sound\n");
    // Voices are stopped before the reset, because destroying the record deletes the buffer they
    // play from. The script buffer's id is also read before the record goes.
    Voices_StopSound(id, true);
    *outScriptBuffer = table[i]->scriptBuffer;
    table[i].reset();
    return VVAL_OK;
}
