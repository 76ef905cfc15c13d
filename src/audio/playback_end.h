// Playback-end tracking: every start of a sound instance on a voice adds a
// record to that voice source's list; every end, from the mixer or from a
// stop, queues the source once; the library tick turns queued ends into
// finished records in start order. Each record ends at most once.
//
// Invariants:
// - Each started instance has one record on its voice source's list until it
//   ends, and ends at most once.
// - Finished records come out in the order their instances started.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct PlaybackEndRecord {
    uint32_t instanceId;
    uint32_t assetId;
    uint8_t wasStopped;
};

void PlaybackEndTracker_OnStart(int32_t voice, uint32_t instanceId, uint32_t assetId);
void PlaybackEndTracker_OnStop(int32_t voice);
// The mixer's ids of sources that stopped in a period.
void PlaybackEndTracker_OnSourcesStopped(const std::vector<uint32_t>& sourceIds);
void PlaybackEndTracker_Collect();
// Every pending record is marked stopped and finished (voices rebuilt).
void PlaybackEndTracker_FlushAll();
// Takes the oldest finished record; false when there is none.
bool PlaybackEndTracker_Pop(PlaybackEndRecord* out);
// Moves the finished records out, oldest first.
std::deque<PlaybackEndRecord> PlaybackEndTracker_TakeFinished();
// Forgets everything (library shut-down).
void PlaybackEndTracker_Clear();
