/*
 * Plays and stops sounds on a fixed set of noise records, where a record's index is also its
 * voice. Playing checks the request, claims a record, hands streamed sounds to the decoder pool,
 * and tells the end tracker before the source starts. A normal stop only marks the record;
 * SoundFront_Tick releases it once its source reports stopped. The tick must therefore run
 * regularly, or finished voices stay taken. Assets, records and emitters share one static state,
 * emptied by SoundFront_Reset.
 */
#include "audio/sound_front.h"

#include <cstring>
#include <vector>

#include "audio/al_types.h"
#include "audio/audio_mixer.h"
#include "audio/decoder_pool.h"
#include "audio/playback_end.h"
#include "audio/vorbis_stream.h"
#include "audio/vval.h"
#include "audio/vval_al.h"
#include "audio/wave_asset.h"

namespace {

// An upper bound: the voices in use are the smaller of this and the number of sources the library
// reports.
constexpr int32_t kNoiseRecords = 128;

struct FrontState {
    std::vector<std::unique_ptr<SoundAsset>> assets;
    std::unique_ptr<SoundNoise[]> noises = std::make_unique<SoundNoise[]>(kNoiseRecords);
    std::vector<std::unique_ptr<AudioEmitter>> emitters;
};
FrontState& Front()
{
    static FrontState f;
    return f;
}

// The length test comes before the compare, so an image shorter than 4 bytes is never read past
// its end.
bool IsOgg(const uint8_t* d, uint32_t n) { return d && n >= 4 && std::memcmp(d, "OggS", 4) == 0; }

} // namespace

// The id is the index in the list. Assets are never removed one by one, so ids stay valid until
// SoundFront_Reset.
int32_t SoundAsset_Add(std::unique_ptr<SoundAsset> a)
{
    Front().assets.push_back(std::move(a));
    return int32_t(Front().assets.size() - 1);
}

SoundAsset* SoundAsset_Find(int32_t id)
{
    // Ids of 100000 and above name the other tables (buffer sounds, queues,
    // streams), which are not kept here.
    if (id < 0 || id >= 100000 || id >= int32_t(Front().assets.size())) return nullptr;
    return Front().assets[size_t(id)].get();
}

int32_t SoundAsset_Count() { return int32_t(Front().assets.size()); }

void SoundAsset_GetInfo(SoundAsset* a)
{
    VorbisStreamInfo info;
    const bool ok = a->streamedFromFile ? VorbisStream_ProbeFile(a->filePath.c_str(), &info)
                                        : VorbisStream_ProbeMemory(a->compressedData, a->compressedSize, &info);
    if (!ok) return;
    a->info = info;
    a->length = info.duration;
}

void Prepare(SoundAsset* a)
{
    if (!a || a->streamedFromFile) return;
    // Recognised by content, not by a declared kind. An Ogg image gets no buffer, only its info
    // and the flag that routes it through a stream player.
    if (IsOgg(a->compressedData, a->compressedSize)) {
        a->compressedInMemory = true; // decoded while it plays
        SoundAsset_GetInfo(a);
        return;
    }
    // An existing buffer is kept, so preparing a group again does not build its WAVE sounds twice.
    if (a->bufferId || !a->compressedData) return;
    WaveInfo w;
    const char* reason = nullptr;
    if (!WavAsset_Parse(a->compressedData, a->compressedSize, &w, &reason)) {
        VVAL_Log(2, "Error: %s (%s)\n", reason ? reason : "bad sound data", a->name.c_str());
        return;
    }
    a->bufferId = WavAsset_CreateBuffer(a->compressedData, a->compressedSize);
    // 16-bit stereo makes 4 bytes a frame: 176400 data bytes are 44100 frames, 1 second at 44100
    // Hz. The guard below avoids dividing by zero.
    const uint32_t frameBytes = uint32_t(w.channels) * (w.bitsPerSample / 8u);
    if (w.sampleRate && frameBytes) a->length = double(w.dataSize / frameBytes) / double(w.sampleRate);
}

void FreeALBuffer(SoundAsset* a)
{
    if (!a || !a->bufferId) return;
    if (vvalIsBuffer(a->bufferId)) vvalDeleteBuffers(1, &a->bufferId);
    // Back to 0, the unprepared state, so that Prepare can build the buffer again.
    a->bufferId = 0;
}

SoundNoise* SoundNoise_Record(int32_t i) { return i >= 0 && i < kNoiseRecords ? &Front().noises[size_t(i)] : nullptr; }
int32_t SoundNoise_RecordCount() { return kNoiseRecords; }

SoundNoise* SoundNoise_FindInstance(int32_t id)
{
    for (int32_t i = 0; i < kNoiseRecords; ++i) {
        SoundNoise& n = Front().noises[size_t(i)];
        // Both tests are needed: a released record keeps its old instance id, and only active
        // tells that it has ended.
        if (n.active && n.instanceId == id) return &n;
    }
    return nullptr;
}

SoundNoise* Audio_GetSoundSourceToPlay(int32_t, float priority)
{
    int32_t count = 0;
    VVAL_VoiceSourceIds(&count);
    const int32_t n = count < kNoiseRecords ? count : kNoiseRecords;
    SoundNoise* lowest = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        SoundNoise& r = Front().noises[size_t(i)];
        if (!r.active) {
            r.voice = i;
            r.active = true;
            return &r;
        }
        // Strictly lower, so among equals the first record is the candidate. With priorities 5, 3,
        // 3, a request of 4 takes the second record, while a request of 3 gets none.
        if (!lowest || r.priority < lowest->priority) lowest = &r;
    }
    if (!lowest || lowest->priority >= priority) return nullptr;
    // Stop must precede release: it reads streamPlayed to tell the decoder pool, and release
    // clears that flag. The record keeps its voice and is made active again for the new sound.
    Audio_StopSoundNoise(lowest, true);
    SoundNoise_Release(lowest);
    lowest->active = true;
    return lowest;
}

// Leaves voice and instanceId as they were. The emitter is told first, so it does not keep a
// record that may be reused.
void SoundNoise_Release(SoundNoise* n)
{
    if (!n) return;
    n->active = false;
    n->streamPlayed = false;
    if (n->emitter) AudioEmitter_RemoveNoise(n->emitter, n);
    n->emitter = nullptr;
}

// Does nothing for sounds with a plain buffer; for the rest, the pool takes over the player.
void Audio_StartSoundNoise(SoundNoise* n)
{
    const SoundAsset* a = SoundAsset_Find(n->soundId);
    if (!SoundAsset_IsStreamed(a)) return;
    StreamPlayer p;
    StreamPlayer_Create(&p, a, n);
    DecoderPool_AddTask(std::move(p));
}

int32_t Audio_SoundPlay(const SoundPlayParams& params)
{
    SoundPlayRequest r;
    SoundPlayRequest_FromParams(&r, params);
    if (SoundNoise_CheckPlayable(r)) return -1;
    SoundNoise* n = Audio_GetSoundSourceToPlay(r.soundId, r.priority);
    if (!n) return -1;
    n->streamPlayed = SoundAsset_IsStreamed(r.asset);
    SoundNoise_Start(n, r);
    Audio_StartSoundNoise(n);
    // Recorded before the source plays, so that an end, however early, finds its start already on
    // the voice's list.
    PlaybackEndTracker_OnStart(n->voice, uint32_t(n->instanceId), uint32_t(r.soundId));
    vvalSourcePlay(SoundNoise_Source(n));
    return n->instanceId;
}

// The record stays active after either kind of stop; the caller or the tick releases it.
void Audio_StopSoundNoise(SoundNoise* n, bool now)
{
    const uint32_t s = SoundNoise_Source(n);
    if (now) {
        vvalSourceStopNow(s);
    } else {
        uint8_t at = 0;
        vvalSourceStop(s, &at);
    }
    if (n->streamPlayed) DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Flag(4, true));
    PlaybackEndTracker_OnStop(n->voice);
    n->stopped = true;
}

bool Audio_SoundStop(int32_t id)
{
    SoundNoise* n = SoundNoise_FindInstance(id);
    if (!n) return false;
    Audio_StopSoundNoise(n, false);
    return true;
}

int32_t Audio_EmitterCreate()
{
    AudioMixer* m = VVAL_Mixer();
    if (!m) return -1;
    auto& table = Front().emitters;
    size_t i = 0;
    while (i < table.size() && table[i]->active) ++i;
    // Freed slots are reused first and the table never shrinks between resets, so other emitters
    // keep their ids. Reset wipes what the previous user left.
    if (i == table.size()) table.push_back(std::make_unique<AudioEmitter>());
    AudioEmitter_Reset(table[i].get(), m);
    table[i]->active = true;
    return int32_t(i);
}

void Audio_EmitterFree(int32_t id)
{
    if (AudioEmitter* e = AudioEmitter_Find(id)) e->active = false;
}

AudioEmitter* AudioEmitter_Find(int32_t id)
{
    auto& table = Front().emitters;
    if (id < 0 || size_t(id) >= table.size() || !table[size_t(id)]->active) return nullptr;
    return table[size_t(id)].get();
}

bool AudioGroup_IsSilent(int32_t group)
{
    for (int32_t i = 0; i < kNoiseRecords; ++i) {
        const SoundNoise& n = Front().noises[size_t(i)];
        const SoundAsset* a = n.active ? SoundAsset_Find(n.soundId) : nullptr;
        if (a && a->groupId == group) return false;
    }
    return true;
}

void AudioGroup_PrepareAssets(int32_t group)
{
    for (auto& a : Front().assets)
        if (a && a->groupId == group) Prepare(a.get());
}

// Records stay active until the tick releases them, so AudioGroup_IsSilent can still answer false
// right after this call.
void AudioGroup_StopSounds(int32_t group)
{
    for (int32_t i = 0; i < kNoiseRecords; ++i) {
        SoundNoise& n = Front().noises[size_t(i)];
        const SoundAsset* a = n.active ? SoundAsset_Find(n.soundId) : nullptr;
        if (a && a->groupId == group) Audio_StopSoundNoise(&n, false);
    }
}

void SoundFront_Tick()
{
    // Failed decodes are reported and their sounds stopped; every collected
    // player is then destroyed (its queue goes back to the pool).
    std::list<StreamPlayer> done = DecoderPool_TakeFinished();
    for (StreamPlayer& p : done) {
        if (p.state != 4) continue;
        VVAL_Log(2, "Error: %s", StreamPlayer_ErrorText(&p));
        // The instance may already have been released, in which case the failure is only logged.
        SoundNoise* n = SoundNoise_FindInstance(p.instanceId);
        if (!n) continue;
        // The end is reported while the record still holds this instance's voice; the release
        // comes last and frees it for another sound.
        PlaybackEndTracker_OnStop(n->voice);
        n->stopped = true;
        vvalSourceStopNow(SoundNoise_Source(n));
        VVAL_CheckALError("Stopping source", "VVAL/src/VVAL", "HandleFailedDecodingTask", 0);
        SoundNoise_Release(n);
    }
    done.clear();
    for (int32_t i = 0; i < kNoiseRecords; ++i) {
        SoundNoise& n = Front().noises[size_t(i)];
        // A voice of -1, as SoundFront_Reset leaves it, has no source to query.
        if (!n.active || n.voice < 0) continue;
        int32_t st = 0;
        vvalGetSourcei(SoundNoise_Source(&n), AL_SOURCE_STATE, &st);
        if (st == int32_t(AL_STOPPED)) SoundNoise_Release(&n);
    }
}

void SoundFront_Reset()
{
    FrontState& f = Front();
    f.assets.clear();
    for (int32_t i = 0; i < kNoiseRecords; ++i) {
        SoundNoise& n = f.noises[size_t(i)];
        GainFader_Unlist(&n.fader);
        // Emitter pointers are dropped before the emitters are destroyed below, so no record is
        // left pointing at a dead one.
        n.emitter = nullptr;
        n.active = n.stopped = n.streamPlayed = false;
        n.voice = -1;
    }
    f.emitters.clear();
}
