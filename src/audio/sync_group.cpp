/*
 * Starts, pauses, resumes and stops a set of sounds through the array forms of the source calls,
 * so that one call reaches the whole set. Play takes a voice per track and links its source to the
 * first one, Stop lets the voices fade, and Tick brings the group back to stopped once none of its
 * voices is active. The tracks stay listed through a reset, so a group can be played again. The C
 * entries find a group by its index in the engine's table and forward to it.
 */
#include "audio/sync_group.h"

#include <cfloat>
#include <memory>

#include "audio/al_types.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/decoder_pool.h"
#include "audio/playback_end.h"
#include "audio/sound_asset.h"
#include "audio/sound_noise.h"
#include "audio/stream_player.h"
#include "audio/vval.h"
#include "audio/voices.h"
#include "audio/vval_al.h"

namespace {

constexpr const char* kSyncFile = "VVAL/src/SyncGroup";

void SyncCheck(const char* after, const char* function, int line) { VVAL_CheckALError(after, kSyncFile, function, line); }

int32_t NoGroup() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio sync group\n"); }

} // namespace

// Refused while playing or paused. A group in state 3 still takes tracks, which leaves tracks_
// longer than sources_ until the reset, so loops that pair the two must stop at the shorter one.
void SyncGroup::AddTrack(uint32_t assetId)
{
    if (state_ == 1 || state_ == 2) {
        VVAL_Log(2, "Error: Cannot add assets to a sync group that isn't stopped\n");
        return;
    }
    tracks_.push_back({assetId, nullptr, -1});
    stopResults_.push_back(0);
}

void SyncGroup::ReleaseTaken()
{
    // A play that fails part-way gives back the voices it took, so the next
    // play starts from an empty source list: each taken source leaves the
    // group's sync links (or the next sound on it would wait for a leader that
    // never starts), its end record is reported as stopped and its stream
    // task is told to stop.
    for (size_t i = 0; i < tracks_.size() && i < sources_.size(); ++i) {
        // sources_[i] belongs to tracks_[i], because Play fills both in the same round and fails
        // only before it adds a source. With three tracks and a failure on the third, the loop
        // covers 0 and 1.
        if (!Holds(tracks_[i]) || !tracks_[i].noise->active) continue;
        vvalSourcei(sources_[i], AL_SYNC_LEADER, int32_t(sources_[i]));
        Audio_StopSoundNoise(tracks_[i].noise, true);
    }
    Reset();
}

void SyncGroup::Play()
{
    // Cutting off a fade that is still running empties the source list and gives state 0; without
    // it the new sources would be appended behind the old ones.
    if (state_ == 3) ForceStop();
    if (state_ == 1 || state_ == 2) {
        VVAL_Log(2, "Error: Cannot play a sync group that isn't stopped\n");
        return;
    }
    if (tracks_.empty()) {
        VVAL_Log(2, "Error: Cannot play a sync group that contains no tracks\n");
        return;
    }
    // The loop only prepares. No source is started until all tracks have a voice, so a failure at
    // a later track can still be undone.
    for (Track& t : tracks_) {
        SoundPlayRequest r;
        SoundPlayRequest_Init(&r, int32_t(t.assetId), -1, double(FLT_MAX), looping_ != 0);
        if (SoundNoise_CheckPlayable(r)) {
            VVAL_Log(2, "Error: Failed to play sync group - playback configuration was invalid\n");
            return ReleaseTaken();
        }
        // With FLT_MAX as the request's priority, a track can take over the voice of a less
        // important sound when none is idle.
        SoundNoise* n = Audio_GetSoundSourceToPlay(int32_t(t.assetId), FLT_MAX);
        if (!n) {
            VVAL_Log(2, "Error: Failed to play sync group - could not acquire voice for channel\n");
            return ReleaseTaken();
        }
        const uint32_t source = SoundNoise_Source(n);
        sources_.push_back(source);
        // The source is already in the list here, so the first track names itself as leader and
        // the later ones name the first.
        vvalSourcei(source, AL_SYNC_LEADER, int32_t(sources_.front()));
        // Set before SoundNoise_Start, as in SoundPlayRequest_Play, because the configuration's
        // pitch limit depends on it.
        n->streamPlayed = SoundAsset_IsStreamed(r.asset);
        SoundNoise_Start(n, r);
        // Must be set before the next round, or the search for an idle record could return this
        // same voice for the next track.
        n->active = true;
        t.noise = n;
        t.instanceId = n->instanceId;
        if (n->streamPlayed) {
            StreamPlayer p;
            // Comes after SoundNoise_Start, since the player copies its loop flag, loop points and
            // start offset from the configured noise.
            StreamPlayer_Create(&p, r.asset, n);
            DecoderPool_AddTask(std::move(p));
        } else {
            vvalBufferName(uint32_t(r.asset->bufferId), r.asset->name.c_str());
            SyncCheck("Setting source buffer name", "Play", 124);
        }
        // Filed before the sources start, so that a very short track finds its record when it
        // ends.
        PlaybackEndTracker_OnStart(n->voice, uint32_t(n->instanceId), t.assetId);
    }
    vvalSourcePlayv(int(sources_.size()), sources_.data());
    SyncCheck("Playing sources", "Play", 133);
    state_ = 1;
}

// The instance id decides, not the record's pointer: if the track noted 7 and the record now
// carries 9, the voice has gone to another sound. The -1 left by Reset never matches.
bool SyncGroup::Holds(const Track& t) { return t.noise && t.instanceId >= 0 && t.noise->instanceId == t.instanceId; }

// The result and which run in step. If track 1 of three has lost its voice, the result holds the
// sources of tracks 0 and 2, and which is {0, 2}.
std::vector<uint32_t> SyncGroup::HeldSources(std::vector<size_t>* which) const
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < tracks_.size() && i < sources_.size(); ++i) {
        if (!Holds(tracks_[i])) continue;
        out.push_back(sources_[i]);
        if (which) which->push_back(i);
    }
    return out;
}

void SyncGroup::Pause()
{
    if (state_ != 1) {
        VVAL_Log(2, "Error: Cannot pause a sync group that isn't playing\n");
        return;
    }
    const std::vector<uint32_t> held = HeldSources();
    vvalSourcePausev(int(held.size()), held.data());
    SyncCheck("Pausing sources", "Pause", 152);
    state_ = 2;
}

void SyncGroup::Resume()
{
    if (state_ != 2) {
        VVAL_Log(2, "Error: Cannot resume a sync group that isn't paused\n");
        return;
    }
    const std::vector<uint32_t> held = HeldSources();
    vvalSourcePlayv(int(held.size()), held.data());
    SyncCheck("Playing sources", "Resume", 171);
    state_ = 1;
}

void SyncGroup::Stop()
{
    if (state_ != 1 && state_ != 2) {
        VVAL_Log(2, "Error: Cannot stop a sync group that isn't playing\n");
        return;
    }
    std::vector<size_t> which;
    const std::vector<uint32_t> held = HeldSources(&which);
    for (size_t i : which) PlaybackEndTracker_OnStop(tracks_[i].noise->voice);
    // A track whose voice went to another sound has nothing left to fade.
    stopResults_.assign(tracks_.size(), 1);
    std::vector<uint8_t> results(held.size(), 0);
    vvalSourceStopv(int(held.size()), held.data(), results.data());
    SyncCheck("Fading sources", "Stop", 194);
    // results follows the held sources, stopResults_ the tracks. With which {0, 2} and results {1,
    // 0}, stopResults_ becomes {1, 1, 0}: track 0 is released now, track 2 is still fading and the
    // group goes to state 3.
    for (size_t k = 0; k < which.size(); ++k) stopResults_[which[k]] = results[k];
    bool all = true;
    for (size_t k = 0; k < which.size(); ++k) {
        if (results[k] == 1) Audio_ReleaseNoise(tracks_[which[k]].noise);
        else all = false;
    }
    // Also taken when no voice was held at all, since all then stays true.
    if (all) Reset();
    else state_ = 3;
}

void SyncGroup::ForceStop()
{
    if (state_ == 0) {
        VVAL_Log(2, "Error: Cannot force stop a sync group that is already stopped\n");
        return;
    }
    std::vector<size_t> which;
    const std::vector<uint32_t> held = HeldSources(&which);
    // In state 3 Stop has already reported these ends, so they are not reported a second time.
    if (state_ == 1 || state_ == 2)
        for (size_t i : which) PlaybackEndTracker_OnStop(tracks_[i].noise->voice);
    vvalSourceStopNowv(int(held.size()), held.data());
    SyncCheck("Stopping sources", "ForceStop", 234);
    for (size_t i : which) Audio_ReleaseNoise(tracks_[i].noise);
    Reset();
}

void SyncGroup::Reset()
{
    for (Track& t : tracks_) t.noise = nullptr, t.instanceId = -1;
    stopResults_.assign(tracks_.size(), 0);
    sources_.clear();
    state_ = 0;
}

double SyncGroup::GetPlaybackPosition() const
{
    // A group that is stopped or fading out reports 0.
    if ((state_ != 1 && state_ != 2) || sources_.empty()) return 0.0;
    float s = 0.0f;
    vvalGetSourcef(sources_.front(), AL_SEC_OFFSET, &s);
    SyncCheck("Getting source offset", "GetPlaybackPosition", 260);
    return double(s);
}

void SyncGroup::Tick()
{
    if (state_ == 0) return;
    // A single active voice that still carries its track's id keeps the group going. Once
    // Voices_ReleaseStopped has cleared the last one, the group resets, which is also how a fade
    // in state 3 ends.
    for (const Track& t : tracks_)
        if (t.noise && t.noise->active && t.noise->instanceId == t.instanceId) return;
    Reset();
}

int32_t SyncGroup_Create(int32_t looping)
{
    auto* table = AudioEngine_SyncGroups();
    if (!table) return -1;
    auto g = std::make_unique<SyncGroup>(looping);
    // The id is the slot's index, so slots are never moved or erased; the lowest empty one is
    // reused. With slot 1 of three freed, the next group gets id 1.
    for (size_t i = 0; i < table->size(); ++i) {
        if (!(*table)[i]) {
            (*table)[i] = std::move(g);
            return int32_t(i);
        }
    }
    table->push_back(std::move(g));
    return int32_t(table->size() - 1);
}

SyncGroup* SyncGroup_Find(int32_t id)
{
    auto* table = AudioEngine_SyncGroups();
    if (!table || id < 0 || size_t(id) >= table->size()) return nullptr;
    return (*table)[size_t(id)].get();
}

bool SyncGroup_Destroy(int32_t id)
{
    SyncGroup* g = SyncGroup_Find(id);
    if (!g) return false;
    // The voices belong to the voice table, not to the group, and would play on after it is gone.
    if (g->GetState() != 0) g->ForceStop();
    (*AudioEngine_SyncGroups())[size_t(id)].reset();
    return true;
}

int32_t VVAL_SyncGroupCreate(int32_t looping, int32_t* outId)
{
    if (!outId) return VVAL_NullParameter();
    const int32_t id = SyncGroup_Create(looping);
    if (id < 0) return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "The audio context has not been initialised\n");
    *outId = id;
    return VVAL_OK;
}

int32_t VVAL_SyncGroupFree(int32_t id) { return SyncGroup_Destroy(id) ? VVAL_OK : NoGroup(); }

int32_t VVAL_SyncGroupAddSound(int32_t id, int32_t assetId, int32_t* outTrack)
{
    if (!outTrack) return VVAL_NullParameter();
    SyncGroup* g = SyncGroup_Find(id);
    if (!g) return NoGroup();
    // Ids from kVoiceIdBase up name voices, so they are refused here without a lookup.
    const SoundAsset* a = assetId < kVoiceIdBase ? Audio_GetSound(assetId) : nullptr;
    if (!a) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio asset\n");
    if (!AudioGroupManager_IsLoaded(a->groupId))
        return VVAL_SetError(VVAL_ERR_STATE, "Audio group for asset has not been loaded\n");
    g->AddTrack(uint32_t(assetId));
    *outTrack = g->TrackCount() - 1;
    return VVAL_OK;
}

namespace {

// Runs an entry's work on the group of an id, or reports the id.
template <typename Fn>
int32_t WithSyncGroup(int32_t id, Fn fn)
{
    SyncGroup* g = SyncGroup_Find(id);
    if (!g) return NoGroup();
    // A call the group refuses in its present state is only logged; the caller still gets VVAL_OK.
    fn(g);
    return VVAL_OK;
}

} // namespace

int32_t VVAL_SyncGroupPlay(int32_t id) { return WithSyncGroup(id, [](SyncGroup* g) { g->Play(); }); }
int32_t VVAL_SyncGroupPause(int32_t id) { return WithSyncGroup(id, [](SyncGroup* g) { g->Pause(); }); }
int32_t VVAL_SyncGroupResume(int32_t id) { return WithSyncGroup(id, [](SyncGroup* g) { g->Resume(); }); }
int32_t VVAL_SyncGroupStop(int32_t id) { return WithSyncGroup(id, [](SyncGroup* g) { g->Stop(); }); }

int32_t VVAL_SyncGroupGetPlaybackPosition(int32_t id, float* out)
{
    if (!out) return VVAL_NullParameter();
    return WithSyncGroup(id, [out](SyncGroup* g) { *out = float(g->GetPlaybackPosition()); });
}

int32_t VVAL_SyncGroupIsPlaying(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    // A paused group counts as playing; one that is fading out does not.
    return WithSyncGroup(id, [out](SyncGroup* g) { *out = g->GetState() == 1 || g->GetState() == 2; });
}

int32_t VVAL_SyncGroupIsPaused(int32_t id, uint8_t* out)
{
    if (!out) return VVAL_NullParameter();
    return WithSyncGroup(id, [out](SyncGroup* g) { *out = g->GetState() == 2; });
}

void SyncGroup_PauseAll()
{
    // The state test keeps Pause from logging an error for groups that are not playing.
    if (auto* t = AudioEngine_SyncGroups())
        for (auto& g : *t)
            if (g && g->GetState() == 1) g->Pause();
}

void SyncGroup_ResumeAll()
{
    // State 2 does not tell who paused the group, so groups paused one by one are resumed as well.
    if (auto* t = AudioEngine_SyncGroups())
        for (auto& g : *t)
            if (g && g->GetState() == 2) g->Resume();
}
