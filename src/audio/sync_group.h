// Sync groups: several sounds (tracks) that start in the same mixing period
// and run locked together; the position is the first track's. Game thread.
//
// Invariants:
// - The tracks start in the same mixing period or not at all: a play that fails
//   part-way releases the voices it took.
// - The group's position is its first track's.
// - Pause, resume and the stops reach only the voices that still play the
//   group's sounds: a track that ended gave its voice back for other sounds.
#pragma once

#include <cstdint>
#include <vector>

struct SoundNoise;

// States: 0 stopped, 1 playing, 2 paused, 3 stopping (sources fading out).
class SyncGroup {
public:
    explicit SyncGroup(int32_t looping) : looping_(looping) {}

    struct Track {
        uint32_t assetId;
        SoundNoise* noise;
        int32_t instanceId;
    };

    void AddTrack(uint32_t assetId);
    void Play();
    void Pause();
    void Resume();
    void Stop();      // fades out
    void ForceStop(); // at once
    double GetPlaybackPosition() const;
    int32_t GetState() const { return state_; }
    void Tick();
    int32_t TrackCount() const { return int32_t(tracks_.size()); }
    const std::vector<Track>& Tracks() const { return tracks_; }
    const std::vector<uint32_t>& Sources() const { return sources_; }

private:
    void Reset();
    void ReleaseTaken(); // voices taken by a play that failed part-way
    // The track's voice still plays the track's sound (its record may since
    // have been taken for another sound).
    static bool Holds(const Track& t);
    // The sources of the tracks that still hold their voices, and which tracks.
    std::vector<uint32_t> HeldSources(std::vector<size_t>* which = nullptr) const;

    std::vector<Track> tracks_;
    std::vector<uint32_t> sources_;
    std::vector<uint8_t> stopResults_;
    int32_t state_ = 0;
    int32_t looping_;
};

int32_t SyncGroup_Create(int32_t looping);
bool SyncGroup_Destroy(int32_t id);
SyncGroup* SyncGroup_Find(int32_t id);

// The library's C entries.
int32_t VVAL_SyncGroupCreate(int32_t looping, int32_t* outId);
int32_t VVAL_SyncGroupFree(int32_t id);
int32_t VVAL_SyncGroupAddSound(int32_t id, int32_t assetId, int32_t* outTrack);
int32_t VVAL_SyncGroupPlay(int32_t id);
int32_t VVAL_SyncGroupPause(int32_t id);
int32_t VVAL_SyncGroupResume(int32_t id);
int32_t VVAL_SyncGroupStop(int32_t id);
int32_t VVAL_SyncGroupGetPlaybackPosition(int32_t id, float* outSeconds);
int32_t VVAL_SyncGroupIsPlaying(int32_t id, uint8_t* out);
int32_t VVAL_SyncGroupIsPaused(int32_t id, uint8_t* out);
// Pause and resume of every group in state 1 (2).
void SyncGroup_PauseAll();
void SyncGroup_ResumeAll();
