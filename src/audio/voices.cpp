/*
 * Owns the table of voices, hands them out to sounds and carries the calls that play, stop and
 * adjust them. A play request is checked, given a record (idle, new or stolen), configured, filed
 * with the end tracker and then started, with a decoder task added if the sound is streamed. A
 * stop either releases the record at once or marks it as fading, and Voices_ReleaseStopped frees
 * it when its source has come to rest. The entries take one id for both kinds: from kVoiceIdBase
 * up it names a single voice, below that a sound and, for most changes, its live voices. The table
 * is used without a lock of its own.
 */
#include "audio/voices.h"

#include <cfloat>
#include <list>
#include <memory>
#include <vector>

#include "audio/al_records.h"
#include "audio/al_types.h"
#include "audio/audio_engine.h"
#include "audio/audio_mixer.h"
#include "audio/decoder_pool.h"
#include "audio/emitters.h"
#include "audio/playback_end.h"
#include "audio/sound_asset.h"
#include "audio/stream_player.h"
#include "audio/sync_group.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kVoiceFile = "VVAL/src/Audio_Voice";

// sources is filled in one go by Audio_CreateSources, while records grow one by one as sounds need
// them, so records may be the shorter list. The records are held by pointer, which keeps a
// SoundNoise address valid when the vector grows.
struct VoiceTable {
    std::vector<std::unique_ptr<SoundNoise>> records; // record i plays sources[i]
    std::vector<uint32_t> sources;
};
// A local static is built on first use, so the table does not depend on the order in which global
// objects are set up.
VoiceTable& V()
{
    static VoiceTable v;
    return v;
}

void VoiceCheck(const char* after, const char* function, int line) { VVAL_CheckALError(after, kVoiceFile, function, line); }

int32_t VoiceUnknown() { return VVAL_SetError(VVAL_ERR_NO_VOICE, "Index did not map to an existing sound instance\n"); }
int32_t NoAssetOfVoice() { return VVAL_SetError(VVAL_ERR_FAILED, "Sound instance did not map to a valid audio asset\n"); }

// A voice has stopped set while it fades out. It is still active then, but lookups, pause, gain
// and pitch changes pass it by.
bool Live(const SoundNoise* n) { return n && n->active && !n->stopped; }

int32_t SourceState(const SoundNoise* n, const char* function)
{
    int32_t st = 0;
    vvalGetSourcei(SoundNoise_Source(n), AL_SOURCE_STATE, &st);
    VoiceCheck("Getting source state", function, __LINE__);
    return st;
}

// Every live voice of a sound, in table order.
template <typename F>
void EachVoiceOf(int32_t soundId, F f)
{
    // f must not add records, because that would invalidate the iterators of this loop. Stopping
    // or releasing a voice is fine, as records stay in place.
    for (auto& r : V().records)
        if (Live(r.get()) && r->soundId == soundId) f(r.get());
}

void PushGain(SoundNoise* n, const char* function)
{
    vvalSourcef(SoundNoise_Source(n), AL_GAIN, SoundNoise_GetGain(n));
    VoiceCheck("Setting source gain", function, __LINE__);
}

void PushPitch(SoundNoise* n, const char* function)
{
    vvalSourcef(SoundNoise_Source(n), AL_PITCH, SoundNoise_GetPitch(n));
    VoiceCheck("Setting source pitch", function, __LINE__);
}

void PauseNoise(SoundNoise* n)
{
    if (!Live(n)) return;
    vvalSourcePause(SoundNoise_Source(n));
    VoiceCheck("Pausing source", "Audio_PauseSoundNoise", __LINE__);
}

void ResumeNoise(SoundNoise* n)
{
    if (!Live(n)) return;
    ALCcontext_SetDefaultListenerMask(n->listenerMask);
    vvalSourcePlay(SoundNoise_Source(n));
    VoiceCheck("Getting source state", "Audio_ResumeSoundNoise", __LINE__);
}

// A voice id's live voice or a sound id's record through the matching
// function; the unknown-voice or unknown-asset code otherwise.
template <typename OnVoice, typename OnSound>
int32_t ByVoiceOrSound(int32_t id, OnVoice onVoice, OnSound onSound)
{
    // Audio_FindNoise returns live voices only, so the id of a voice that has ended or is fading
    // gives the unknown-voice code.
    if (id >= kVoiceIdBase) {
        SoundNoise* n = Audio_FindNoise(id);
        if (!n) return VoiceUnknown();
        onVoice(n);
        return VVAL_OK;
    }
    SoundAsset* a = Audio_GetSound(id);
    if (!a) return SoundAsset_NotFound();
    onSound(a);
    return VVAL_OK;
}

// A sound id's voices, or a voice id's voice, through f.
template <typename F>
int32_t ForIdVoices(int32_t id, F f)
{
    // A known sound without live voices is a success that changes nothing.
    return ByVoiceOrSound(id, f, [&](SoundAsset*) { EachVoiceOf(id, f); });
}

} // namespace

// ---- the table -------------------------------------------------------------------------

void Audio_CreateSources(int32_t count)
{
    VoiceTable& v = V();
    // A negative count is taken as zero. Records are not made here; Audio_GetSoundSourceToPlay
    // adds them on demand, and the reserve spares it reallocations.
    v.sources.assign(size_t(count > 0 ? count : 0), 0);
    v.records.reserve(v.sources.size());
    if (count > 0) vvalGenSources(count, v.sources.data());
    VoiceCheck("Generating sources", "Audio_CreateSources", __LINE__);
}

void Audio_DeleteSources()
{
    VoiceTable& v = V();
    if (v.sources.empty()) return;
    vvalDeleteSources(int(v.sources.size()), v.sources.data());
    VoiceCheck("Deleting sources", "Audio_DeleteSources", __LINE__);
    v.sources.clear();
}

const uint32_t* VVAL_VoiceSourceIds(int32_t* count)
{
    // The pointer is into the table itself and holds only until the sources are next created or
    // deleted.
    if (count) *count = int32_t(V().sources.size());
    return V().sources.empty() ? nullptr : V().sources.data();
}

int32_t Voices_Count() { return int32_t(V().records.size()); }
SoundNoise* Voices_At(int32_t i) { return i >= 0 && i < Voices_Count() ? V().records[size_t(i)].get() : nullptr; }

void Voices_Destroy()
{
    // Nothing may keep a record past its end: queues and sync groups let go.
    for (auto& q : SoundTable_Queues())
        if (q) q->queueVoice = nullptr;
    // Must come before the records are cleared, since ForceStop still reaches the noises its
    // tracks point to.
    if (auto* groups = AudioEngine_SyncGroups())
        for (auto& g : *groups)
            if (g && g->GetState() != 0) g->ForceStop();
    V().records.clear();
}

SoundNoise* Audio_FindNoise(int32_t voiceId)
{
    for (auto& r : V().records)
        if (Live(r.get()) && r->instanceId == voiceId) return r.get();
    return nullptr;
}

// Does not ask for active, so it also finds the record of a queue that is not playing yet or has
// finished. Only a fading record is skipped.
SoundNoise* Audio_FindNoiseBySound(int32_t soundId)
{
    for (auto& r : V().records)
        if (!r->stopped && r->soundId == soundId) return r.get();
    return nullptr;
}

// Looks for a voice in a fixed order: a queue's own record, an idle record, a new record while the
// limit allows, and last a stolen one. Returns null if the sound is unknown, its queue is already
// playing or no voice has a low enough priority. The caller must configure the record and set it
// active, or the next call may return it again.
SoundNoise* Audio_GetSoundSourceToPlay(int32_t soundId, float priority)
{
    VoiceTable& v = V();
    const SoundAsset* a = Audio_GetSound(soundId);
    if (!a) return nullptr;
    const bool streamed = SoundAsset_IsStreamed(a);
    if (SoundId_IsQueue(soundId)) {
        if (SoundNoise* q = Audio_FindNoiseBySound(soundId)) {
            // A queue gets its own record back, because the buffers queued so far are on that
            // record's source.
            if (!Audio_NoiseIsPlaying(q)) return q;
            VVAL_Log(3, "Warning: Can only play one instance of each audio queue.\n");
            return nullptr;
        }
    }
    for (auto& r : v.records) {
        // An idle queue record whose source still has buffers waiting is kept for that queue;
        // another sound on it would run into them.
        if (SoundId_IsQueue(r->soundId)) {
            int32_t queued = 0;
            vvalGetSourcei(SoundNoise_Source(r.get()), AL_BUFFERS_QUEUED, &queued);
            VoiceCheck("Getting buffers queued", "Audio_GetSoundSourceToPlay", __LINE__);
            if (queued > 0) continue;
        }
        if (!r->active && !r->stopped) return r.get();
    }
    const size_t n = v.records.size();
    // Both limits count: the engine's voice number and the sources really made. With 3 records and
    // room for 4, the new record gets index 3 and plays sources[3].
    if (n < size_t(AudioEngine_GetNumVoices()) && n < v.sources.size()) {
        v.records.push_back(std::make_unique<SoundNoise>());
        v.records.back()->voice = int32_t(n);
        // A new record starts with the global listener mask.
        VVAL_ListenerGetGlobalMask(&v.records.back()->listenerMask);
        return v.records.back().get();
    }
    // Steal: the first of the lowest priorities below the request's; a
    // streamed voice only for a streamed request.
    SoundNoise* candidate = nullptr;
    for (auto& r : v.records) {
        if (r->streamPlayed && !streamed) continue;
        // Both comparisons are strict. Among priorities 5, 2 and 2 a request of 3 takes the first
        // 2, while a request of 2 takes nothing, so equal sounds do not push each other out.
        if (r->priority < priority && (!candidate || r->priority < candidate->priority)) candidate = r.get();
    }
    if (!candidate) return nullptr;
    // The stop has to be immediate because the source is needed for the new sound now; a fade
    // would keep it busy.
    Audio_StopSoundNoise(candidate, true);
    return candidate;
}

// Starts the source of a record that SoundNoise_Start has configured. A queue only needs its
// listener mask set, a streamed sound needs a decoder task, and a sound in memory needs its
// buffer. On false the record is not made active and stays free for the next request.
bool Audio_StartSoundNoise(const SoundAsset* a, SoundNoise* n)
{
    const uint32_t s = SoundNoise_Source(n);
    if (a->playQueue) {
        ALCcontext_SetDefaultListenerMask(n->listenerMask);
    } else if (SoundAsset_IsStreamed(a)) {
        // The player is built here and moved into the pool, which owns it from then on; later
        // changes reach it as commands under the instance id.
        StreamPlayer p;
        StreamPlayer_Create(&p, a, n);
        DecoderPool_AddTask(std::move(p));
    } else if (a->bufferId > 0) {
        vvalBufferName(uint32_t(a->bufferId), a->name.c_str());
        VoiceCheck("Setting source buffer name", "Audio_StartSoundNoise", __LINE__);
    } else {
        // The emitter lets go of the noise, since a voice that never starts would not come through
        // Audio_ReleaseNoise.
        if (n->emitter) AudioEmitter_RemoveNoise(n->emitter, n);
        return false; // never prepared
    }
    vvalSourcePlay(s);
    VoiceCheck("Playing source", "Audio_StartSoundNoise", __LINE__);
    n->streamPlayed = SoundAsset_IsStreamed(a);
    n->active = true;
    return true;
}

void Audio_StopSoundNoise(SoundNoise* n, bool immediate)
{
    // Returns at once for null, for an idle record that is not a queue's, and for a second fade of
    // a voice already fading. An immediate stop of a fading voice passes, which is how stealing
    // cuts it off. An idle queue passes too, as its source may still hold buffers.
    if (!n || (!n->active && !SoundId_IsQueue(n->soundId)) || (!immediate && n->stopped)) return;
    // The end is reported and the decoder told once, when the stop begins; cutting off a fade
    // later does not repeat them. Queues have no end record because SoundPlayRequest_Play files
    // none for them.
    if (!n->stopped) {
        if (!SoundId_IsQueue(n->soundId)) PlaybackEndTracker_OnStop(n->voice);
        if (n->streamPlayed) DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Flag(4, true));
    }
    const uint32_t s = SoundNoise_Source(n);
    if (immediate) {
        vvalSourceStopNow(s);
        VoiceCheck("Stopping source", "Audio_StopSoundNoise", __LINE__);
        Audio_ReleaseNoise(n);
        return;
    }
    uint8_t stoppedAtOnce = 0;
    vvalSourceStop(s, &stoppedAtOnce);
    VoiceCheck("Fading source", "Audio_StopSoundNoise", __LINE__);
    if (stoppedAtOnce) {
        Audio_ReleaseNoise(n);
    } else {
        // active stays true during the fade, so the record is not taken for idle.
        // Voices_ReleaseStopped clears both flags once the source reaches AL_STOPPED.
        n->stopped = true;
        n->priority = -FLT_MAX; // a fading voice is stolen first
    }
}

// Makes the record idle but leaves its sound id and instance id in place. A queue finds its record
// again by the first, and lookups by the second must therefore test for a live voice.
void Audio_ReleaseNoise(SoundNoise* n)
{
    n->active = false;
    n->stopped = false;
    if (n->emitter) AudioEmitter_RemoveNoise(n->emitter, n);
    n->emitter = nullptr;
}

bool Audio_NoiseIsPlaying(const SoundNoise* n)
{
    if (!n || !n->active) return false;
    const int32_t st = SourceState(n, "Audio_NoiseIsPlaying");
    // A paused or waiting source counts as playing, since it still holds its sound and will go on
    // with it.
    return st == int32_t(AL_PLAYING) || st == int32_t(AL_PAUSED) || st == int32_t(AL_WAITING);
}

bool Audio_NoiseIsPaused(const SoundNoise* n)
{
    if (!n || !n->active) return false;
    const int32_t st = SourceState(n, "Audio_NoiseIsPaused");
    if (st == int32_t(AL_PAUSED)) return true;
    if (st != int32_t(AL_WAITING)) return false;
    // A waiting source does not show a pause in its state, so the state it is due to enter is
    // asked for instead.
    int32_t pending = 0;
    vvalGetSourcei(SoundNoise_Source(n), AL_PENDING_STATE, &pending);
    VoiceCheck("Getting source pending state", "Audio_NoiseIsPaused", __LINE__);
    return pending == int32_t(AL_PAUSED);
}

void Voices_StopSound(int32_t soundId, bool immediate)
{
    // Goes over idle records as well, as they keep their last sound id; Audio_StopSoundNoise
    // ignores them unless they belong to a queue.
    for (auto& r : V().records)
        if (r->soundId == soundId) Audio_StopSoundNoise(r.get(), immediate);
}

// Returns the instance id of the new voice, or -1 if the request is refused, no voice is free or
// the sound cannot be started.
int32_t SoundPlayRequest_Play(const SoundPlayRequest& r)
{
    if (SoundNoise_CheckPlayable(r)) return -1;
    SoundNoise* n = Audio_GetSoundSourceToPlay(r.soundId, r.priority);
    if (!n) return -1;
    n->streamPlayed = SoundAsset_IsStreamed(r.asset); // the pitch limit of the configuration
    SoundNoise_Start(n, r);
    const bool queue = SoundId_IsQueue(r.soundId);
    // Filed before the start, so a sound that ends in the mixer's next period
    // finds its record.
    const bool startable = queue || n->streamPlayed || r.asset->bufferId > 0;
    // Nothing is filed for a sound that Audio_StartSoundNoise will refuse, as a record for it
    // would wait for an end that never comes.
    if (startable && !queue) PlaybackEndTracker_OnStart(n->voice, uint32_t(n->instanceId), uint32_t(r.soundId));
    if (!Audio_StartSoundNoise(r.asset, n)) return -1;
    return n->instanceId;
}

bool Audio_GroupIsSilent(int32_t group)
{
    for (auto& r : V().records) {
        // A fading voice is still active and so still counts as sound from the group.
        const SoundAsset* a = r->active ? Audio_GetSound(r->soundId) : nullptr;
        if (a && a->groupId == group) return false;
    }
    return true;
}

// ---- the tick's parts ------------------------------------------------------------------

void Voices_ReleaseStopped()
{
    // Covers both sounds that ran to their end and fades that are complete. Until this runs, a
    // finished voice keeps its record.
    for (auto& r : V().records)
        if (r->active && SourceState(r.get(), "VVAL_Tick") == int32_t(AL_STOPPED)) Audio_ReleaseNoise(r.get());
}

void Voices_HandleFailedDecoding()
{
    // Takes the finished players out of the pool; they are destroyed with this list when the
    // function returns. Those not in state 4 need nothing more here.
    std::list<StreamPlayer> done = DecoderPool_TakeFinished();
    for (StreamPlayer& p : done) {
        if (p.state != 4) continue;
        VVAL_Log(2, "Error: %s", StreamPlayer_ErrorText(&p));
        SoundNoise* n = Audio_FindNoise(p.instanceId);
        // The voice may have been stopped or stolen before its failure was collected, and then
        // there is nothing left to end.
        if (!n) continue;
        PlaybackEndTracker_OnStop(n->voice);
        vvalSourceStopNow(SoundNoise_Source(n));
        VoiceCheck("Stopping source", "HandleFailedDecodingTask", __LINE__);
        Audio_ReleaseNoise(n);
    }
}

void Voices_PushGains()
{
    // Carries running gain fades to the sources; a timed VVAL_AudioSetGain relies on this, as it
    // pushes nothing itself.
    for (auto& r : V().records)
        if (Live(r.get())) PushGain(r.get(), "VVAL_Tick");
}

// ---- interface -------------------------------------------------------------------------

int32_t VVAL_AudioPlay(const SoundPlayParams* params, int32_t* outVoiceId)
{
    // A sound that could not be played still returns VVAL_OK, so callers must look for -1 in the
    // voice id.
    if (!params || !outVoiceId) return VVAL_NullParameter();
    SoundPlayRequest r;
    SoundPlayRequest_FromParams(&r, *params);
    *outVoiceId = SoundPlayRequest_Play(r);
    return VVAL_OK;
}

int32_t VVAL_AudioStop(int32_t id)
{
    // An unknown voice id yields null, which the stop ignores, so stopping a voice that has
    // already ended is a success.
    if (id >= kVoiceIdBase) Audio_StopSoundNoise(Audio_FindNoise(id), false);
    else Voices_StopSound(id, false);
    return VVAL_OK;
}

int32_t VVAL_AudioStopAll(uint8_t immediate)
{
    for (auto& r : V().records) Audio_StopSoundNoise(r.get(), immediate != 0);
    return VVAL_OK;
}

int32_t VVAL_AudioPause(int32_t id) { return ForIdVoices(id, PauseNoise); }
int32_t VVAL_AudioResume(int32_t id) { return ForIdVoices(id, ResumeNoise); }

int32_t VVAL_AudioPauseAll()
{
    // The groups go first so that they enter state 2 and SyncGroup_ResumeAll can pick them up
    // later. Pausing just their voices would leave them in state 1. The loop then reaches the
    // voices outside groups.
    SyncGroup_PauseAll();
    for (auto& r : V().records) PauseNoise(r.get());
    return VVAL_OK;
}

int32_t VVAL_AudioResumeAll()
{
    SyncGroup_ResumeAll();
    for (auto& r : V().records) ResumeNoise(r.get());
    return VVAL_OK;
}

int32_t VVAL_AudioIsPlaying(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    bool playing = false;
    // An unknown voice id simply reports 0 here, whereas VVAL_AudioIsPaused returns an error for
    // it.
    if (id >= kVoiceIdBase) playing = Audio_NoiseIsPlaying(Audio_FindNoise(id));
    else EachVoiceOf(id, [&](SoundNoise* n) { playing = playing || Audio_NoiseIsPlaying(n); });
    *out = playing ? 1 : 0;
    return VVAL_OK;
}

int32_t VVAL_AudioIsPaused(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    bool paused = false;
    if (id >= kVoiceIdBase) {
        const SoundNoise* n = Audio_FindNoise(id);
        if (!n) return VoiceUnknown();
        paused = Audio_NoiseIsPaused(n);
    } else {
        if (!Audio_GetSound(id)) return SoundAsset_NotFound();
        EachVoiceOf(id, [&](SoundNoise* n) { paused = paused || Audio_NoiseIsPaused(n); });
    }
    *out = paused ? 1 : 0;
    return VVAL_OK;
}

int32_t VVAL_AudioGetIdFromVoice(int32_t voiceId, int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    const SoundNoise* n = Audio_FindNoise(voiceId);
    if (!n) return VoiceUnknown();
    *out = n->soundId;
    return VVAL_OK;
}

int32_t VVAL_AudioPopEndedEvent(VVAL_EndOfPlaybackEvent* out)
{
    if (!out) return VVAL_NullParameter();
    PlaybackEndRecord r;
    // An empty tracker is told apart by its own code and leaves out untouched, so a caller can pop
    // until it sees that code.
    if (!PlaybackEndTracker_Pop(&r)) return VVAL_NOTHING_PENDING;
    *out = VVAL_EndOfPlaybackEvent{int32_t(r.instanceId), int32_t(r.assetId), r.wasStopped};
    return VVAL_OK;
}

int32_t VVAL_AudioGetGain(int32_t id, float* out)
{
    if (!out) return VVAL_NullParameter();
    // Gives the fader's present value, which during a fade lies between the old gain and the new
    // one, and not the combined gain that PushGain sends.
    return ByVoiceOrSound(id, [&](SoundNoise* n) { *out = n->fader.value; }, [&](SoundAsset* a) { *out = a->fader.value; });
}

int32_t VVAL_AudioSetGain(int32_t id, float gain, int32_t ms)
{
    // Written as a negated comparison so that NaN also becomes 0, along with negative gains.
    if (!(gain > 0.0f)) gain = 0.0f;
    const float time = ms > 0 ? float(ms) : 0.0f;
    return ByVoiceOrSound(
        id,
        [&](SoundNoise* n) {
            GainFader_Set(&n->fader, gain, time);
            // With a duration of 0 the new gain is sent at once instead of waiting for
            // Voices_PushGains.
            if (ms == 0 && n->voice >= 0) PushGain(n, "setGainForNoiseImmediate");
        },
        [&](SoundAsset* a) {
            GainFader_Set(&a->fader, gain, time);
            if (ms == 0)
                EachVoiceOf(id, [](SoundNoise* n) {
                    if (n->voice >= 0) PushGain(n, "setGainForSoundImmediate");
                });
        });
}

int32_t VVAL_AudioGetPitch(int32_t id, float* out)
{
    if (!out) return VVAL_NullParameter();
    return ByVoiceOrSound(id, [&](SoundNoise* n) { *out = n->pitch; }, [&](SoundAsset* a) { *out = a->pitch; });
}

int32_t VVAL_AudioSetPitch(int32_t id, float pitch)
{
    // NaN, zero and negative values all become the smallest normal float, so the pitch stays above
    // zero.
    if (!(pitch >= FLT_MIN)) pitch = FLT_MIN;
    return ByVoiceOrSound(
        id,
        [&](SoundNoise* n) {
            n->pitch = pitch;
            PushPitch(n, "VVAL_AudioSetPitch");
        },
        [&](SoundAsset* a) {
            a->pitch = pitch;
            // The voices keep their own pitch value; the push recomputes what each source gets
            // from SoundNoise_GetPitch.
            EachVoiceOf(id, [](SoundNoise* n) { PushPitch(n, "VVAL_AudioSetPitch"); });
        });
}

int32_t VVAL_AudioGetListenerMask(int32_t id, uint32_t* out)
{
    if (!out) return VVAL_NullParameter();
    if (id < kVoiceIdBase) return VVAL_OK; // sounds have no mask of their own
    const SoundNoise* n = Audio_FindNoise(id);
    if (!n) return VoiceUnknown();
    *out = n->listenerMask;
    return VVAL_OK;
}

int32_t VVAL_AudioSetListenerMask(int32_t id, uint32_t mask)
{
    // Sound ids are refused as unknown voices, since the mask belongs to a single voice.
    SoundNoise* n = id >= kVoiceIdBase ? Audio_FindNoise(id) : nullptr;
    if (!n) return VoiceUnknown();
    n->listenerMask = mask;
    vvalSourceListenerMask(SoundNoise_Source(n), mask);
    VoiceCheck("Setting source listener mask", "VVAL_AudioSetListenerMask", __LINE__);
    return VVAL_OK;
}

int32_t VVAL_AudioGetPlaybackPosition(int32_t id, float* out)
{
    if (!out) return VVAL_NullParameter();
    const SoundNoise* n = nullptr;
    if (id >= kVoiceIdBase) {
        n = Audio_FindNoise(id);
    } else if (SoundId_IsQueue(id)) {
        n = Audio_FindNoiseBySound(id);
    } else if (id >= 0) {
        // For a sound the answer is the stored start offset, not the position of one of its
        // voices. A negative id that is not a queue's skips all three cases and ends as an unknown
        // voice.
        const SoundAsset* a = Audio_GetSound(id);
        if (!a) return SoundAsset_NotFound();
        *out = a->startOffset;
        return VVAL_OK;
    }
    if (!n) return VoiceUnknown();
    const SoundAsset* a = Audio_GetSound(n->soundId);
    if (!a) return NoAssetOfVoice();
    if (SourceState(n, "VVAL_AudioGetPlaybackPosition") == int32_t(AL_WAITING)) {
        *out = n->offset != -1.0f ? n->offset : a->startOffset;
        return VVAL_OK;
    }
    float s = 0.0f;
    vvalGetSourcef(SoundNoise_Source(n), AL_SEC_OFFSET, &s);
    VoiceCheck("Getting source offset", "VVAL_AudioGetPlaybackPosition", __LINE__);
    *out = s;
    return VVAL_OK;
}

int32_t VVAL_AudioSetPlaybackPosition(int32_t id, float seconds)
{
    if (!(seconds > 0.0f)) seconds = 0.0f;
    if (id < kVoiceIdBase) {
        if (SoundId_IsQueue(id))
            return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Audio queues do not support seek operations\n");
        SoundAsset* a = Audio_GetSound(id);
        if (!a) return SoundAsset_NotFound();
        // The position must lie strictly before the end: for a length of 10 seconds, 9.5 is
        // accepted and 10 refused. A sound whose length is 0 refuses every position, even 0.
        if (!(float(a->length) > seconds))
            return VVAL_SetError(VVAL_ERR_RANGE, "Audio playback position cannot be greater than its duration\n");
        a->startOffset = seconds;
        return VVAL_OK;
    }
    SoundNoise* n = Audio_FindNoise(id);
    if (!n) return VoiceUnknown();
    const SoundAsset* a = Audio_GetSound(n->soundId);
    if (!a) return NoAssetOfVoice();
    // Kept in the voice too, so that VVAL_AudioGetPlaybackPosition returns the new value while the
    // source waits.
    if (SourceState(n, "VVAL_AudioSetPlaybackPosition") == int32_t(AL_WAITING)) n->offset = seconds;
    if (SoundAsset_IsStreamed(a)) {
        // The stream is touched only by its decoder worker, so the seek travels as a command and
        // takes effect at the player's next step.
        DecoderPool_PostCommand(uint32_t(n->instanceId), DecoderCommand::Seconds(3, double(seconds)));
    } else {
        vvalSourcef(SoundNoise_Source(n), AL_SEC_OFFSET, seconds);
        VoiceCheck("Setting source offset", "VVAL_AudioSetPlaybackPosition", __LINE__);
    }
    return VVAL_OK;
}

namespace {

// The loop getters: the asset's stored value, or the live voice's.
int32_t LoopGet(int32_t id, double* out, double SoundAsset::*field, double (*voice)(const SoundNoise*))
{
    if (!out) return VVAL_NullParameter();
    // field picks the member of the asset to read and voice the matching function for a live
    // voice, so one body serves both loop points.
    return ByVoiceOrSound(id, [&](SoundNoise* n) { *out = voice(n); }, [&](SoundAsset* a) { *out = a->*field; });
}

int32_t QueueLoopRefusal() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Audio queues do not support looping operations\n"); }

// The live voice of a voice id whose sound allows loop changes, or the code.
int32_t LoopVoice(int32_t id, SoundNoise** out)
{
    *out = id >= kVoiceIdBase ? Audio_FindNoise(id) : nullptr;
    if (!*out) return VoiceUnknown();
    const SoundAsset* a = Audio_GetSound((*out)->soundId);
    if (!a) return NoAssetOfVoice();
    if (a->playQueue) return QueueLoopRefusal();
    return VVAL_OK;
}

int32_t LoopSet(int32_t id, double seconds, void (*asset)(SoundAsset*, double), void (*voice)(SoundNoise*, double),
                double SoundAsset::*field)
{
    if (id >= kVoiceIdBase) {
        SoundNoise* n = nullptr;
        // Relies on VVAL_OK being zero: any other code ends the call before n is used.
        if (const int32_t code = LoopVoice(id, &n)) return code;
        voice(n, seconds);
        return VVAL_OK;
    }
    if (SoundId_IsQueue(id)) return QueueLoopRefusal();
    SoundAsset* a = Audio_GetSound(id);
    if (!a) return SoundAsset_NotFound();
    if (!(a->length > 0.0)) return VVAL_SetError(VVAL_ERR_FAILED, "Audio asset did not have a valid duration\n");
    asset(a, seconds);
    // The value is read back from the asset after its setter has run, so the voices receive what
    // the asset now holds and not the raw argument.
    EachVoiceOf(id, [&](SoundNoise* n) { voice(n, a->*field); });
    return VVAL_OK;
}

} // namespace

int32_t VVAL_LoopGetStart(int32_t id, double* out)
{
    return LoopGet(id, out, &SoundAsset::loopStart, SoundNoise_LoopStartValue);
}

int32_t VVAL_LoopGetEnd(int32_t id, double* out) { return LoopGet(id, out, &SoundAsset::loopEnd, SoundNoise_LoopEndValue); }

int32_t VVAL_LoopGetState(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    // The loop state is asked of a voice only; a sound id gives the unknown-voice code.
    const SoundNoise* n = id >= kVoiceIdBase ? Audio_FindNoise(id) : nullptr;
    if (!n) return VoiceUnknown();
    *out = SoundNoise_IsLooping(n) ? 1 : 0;
    return VVAL_OK;
}

int32_t VVAL_LoopSetStart(int32_t id, double seconds)
{
    return LoopSet(id, seconds, SoundAsset_SetLoopStart, SetLoopStart, &SoundAsset::loopStart);
}

int32_t VVAL_LoopSetEnd(int32_t id, double seconds)
{
    return LoopSet(id, seconds, SoundAsset_SetLoopEnd, SetLoopEnd, &SoundAsset::loopEnd);
}

int32_t VVAL_LoopSetState(int32_t id, uint8_t on)
{
    SoundNoise* n = nullptr;
    if (const int32_t code = LoopVoice(id, &n)) return code;
    SetLoopState(n, on != 0);
    return VVAL_OK;
}

int32_t VVAL_EngineSetNumVoices(int32_t count)
{
    // Clamped before the comparison, so -3 on an engine with no voices changes nothing.
    if (count < 0) count = 0;
    if (uint64_t(count) == AudioEngine_GetNumVoices()) return VVAL_OK;
    VVAL_Log(4, "Setting audio channel count to %d\n", count);
    // The order matters: the sounds are stopped while their records and sources still exist, and
    // the records go together with the old sources because each is tied to one by index. Voice ids
    // handed out before this call are no longer found.
    VVAL_AudioStopAll(1);
    AudioEngine_SetNumVoices(uint64_t(count));
    Audio_DeleteSources();
    Voices_Destroy();
    PlaybackEndTracker_FlushAll();
    Audio_CreateSources(count);
    return VVAL_OK;
}

int32_t VVAL_EngineGetDebugInfoCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    // Held until the function returns, so the list of sources cannot change during the walk.
    ContextLock g;
    if (!g.get()) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio context has not been initialised\n");
    int32_t n = 0;
    for (const ALsource* s = g.get()->sourceHead; s; s = s->next) ++n;
    *out = n;
    return VVAL_OK;
}

int32_t VVAL_EngineGetDebugInfo(VVAL_DebugSourceInfo* out)
{
    // The caller's array needs one entry for each source in the list. The count comes from
    // VVAL_EngineGetDebugInfoCount, which takes the lock separately, so no source may be added
    // between the two calls.
    if (!out) return VVAL_NullParameter();
    ContextLock g;
    if (!g.get()) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "The audio context has not been initialised\n");
    for (const ALsource* s = g.get()->sourceHead; s; s = s->next, ++out) {
        const ALbuffer* b = s->current;
        out->source = int32_t(s->id);
        out->buffer = b ? int32_t(b->id) : -1;
        // Points into the buffer's own name rather than at a copy, so it must not be kept beyond
        // the life of that buffer.
        out->label = b && !b->name.empty() ? b->name.c_str() : "none";
        out->linked = s->syncLeader ? int32_t(s->syncLeader->id) : -1;
        out->queued = int32_t(s->queuedCount);
        // Scales the gain to an integer and cuts off the fraction: 1.0 gives 65535 and 0.5 gives
        // 32767.
        out->gain = int32_t(s->gain * 65535.0f);
        out->cursor = int32_t(s->positionFrames);
        // The share of the current buffer already played: frame 24000 of 96000 gives 0.25. Without
        // a buffer, or with an empty one, it is 0, which avoids a division by zero.
        out->progress = b && b->length ? float(s->positionFrames) / float(b->length) : 0.0f;
        switch (s->state) {
        case AL_INITIAL: out->state = 0; break;
        case AL_WAITING: out->state = 1; break;
        case AL_PLAYING: out->state = 2; break;
        case AL_PAUSED: out->state = 3; break;
        case AL_STOPPING: out->state = 4; break;
        case AL_STOPPED: out->state = 5; break;
        // Any other state leaves the entry's field as the caller set it.
        default: break;
        }
    }
    return VVAL_OK;
}
