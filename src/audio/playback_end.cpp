/*
 * Matches every start of a voice with its end and hands the finished records out in order. Starts
 * wait per source in pending, and ends from explicit stops or from the mixer only append the
 * source id to ended. PlaybackEndTracker_Collect then pairs each id with that source's oldest
 * record and moves it to finished, from which Pop or TakeFinished takes it. One lock guards all
 * three lists.
 */
#include "audio/playback_end.h"

#include <algorithm>
#include <map>
#include <memory>

#include "audio/audio_hooks.h"
#include "audio/voices.h"

namespace {

struct Tracker {
    std::map<uint32_t, std::deque<PlaybackEndRecord>> pending;
    std::deque<uint32_t> ended;
    std::deque<PlaybackEndRecord> finished;
    VvalMutex lock;
};

Tracker& T()
{
    static Tracker t;
    return t;
}

bool VoiceSource(int32_t voice, uint32_t& source)
{
    int32_t count = 0;
    const uint32_t* ids = VVAL_VoiceSourceIds(&count);
    // A voice outside the table has no source, so its start or stop goes untracked.
    if (!ids || voice < 0 || voice >= count) return false;
    source = ids[voice];
    return true;
}

// True while the source stands in ended fewer times than it has records.
bool MayEnd(Tracker& t, uint32_t source)
{
    auto it = t.pending.find(source);
    if (it == t.pending.end()) return false;
    // One record allows one end: after OnStop has queued a source with a single record, 1 < 1
    // fails and the mixer's report of the same stop is dropped. The caller holds the lock.
    const auto queued = std::count(t.ended.begin(), t.ended.end(), source);
    return size_t(queued) < it->second.size();
}

} // namespace

void PlaybackEndTracker_OnStart(int32_t voice, uint32_t instanceId, uint32_t assetId)
{
    uint32_t source;
    if (!VoiceSource(voice, source)) return;
    Tracker& t = T();
    VvalLock g(t.lock);
    t.pending[source].push_back(PlaybackEndRecord{instanceId, assetId, 0});
}

void PlaybackEndTracker_OnStop(int32_t voice)
{
    uint32_t source;
    if (!VoiceSource(voice, source)) return;
    Tracker& t = T();
    VvalLock g(t.lock);
    if (!MayEnd(t, source)) return;
    // Marks the newest start. If an earlier one has already ended but is not collected, ended now
    // holds the source twice, and Collect yields the earlier record unmarked, then this one
    // marked.
    t.pending[source].back().wasStopped = 1;
    t.ended.push_back(source);
}

void PlaybackEndTracker_OnSourcesStopped(const std::vector<uint32_t>& ids)
{
    if (ids.empty()) return;
    Tracker& t = T();
    VvalLock g(t.lock);
    // Each id pushed counts in the next check, so a repeated id can't outrun its records.
    for (uint32_t id : ids)
        if (MayEnd(t, id)) t.ended.push_back(id);
}

void PlaybackEndTracker_Collect()
{
    Tracker& t = T();
    VvalLock g(t.lock);
    for (uint32_t id : t.ended) {
        auto it = t.pending.find(id);
        if (it == t.pending.end() || it->second.empty()) continue;
        t.finished.push_back(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) t.pending.erase(it);
    }
    t.ended.clear();
}

void PlaybackEndTracker_FlushAll()
{
    Tracker& t = T();
    VvalLock g(t.lock);
    // Records come out by ascending source id, oldest first within a source, behind those already
    // finished. Ends not yet collected are marked stopped too.
    for (auto& [id, list] : t.pending)
        for (PlaybackEndRecord r : list) {
            r.wasStopped = 1;
            t.finished.push_back(r);
        }
    t.pending.clear();
    t.ended.clear();
}

bool PlaybackEndTracker_Pop(PlaybackEndRecord* out)
{
    Tracker& t = T();
    VvalLock g(t.lock);
    if (t.finished.empty()) return false;
    *out = t.finished.front();
    t.finished.pop_front();
    return true;
}

std::deque<PlaybackEndRecord> PlaybackEndTracker_TakeFinished()
{
    Tracker& t = T();
    VvalLock g(t.lock);
    std::deque<PlaybackEndRecord> out;
    // Swapping empties the list in one step and keeps the lock brief.
    out.swap(t.finished);
    return out;
}

void PlaybackEndTracker_Clear()
{
    Tracker& t = T();
    VvalLock g(t.lock);
    // Unlike FlushAll, this drops the records without reporting them.
    t.pending.clear();
    t.ended.clear();
    t.finished.clear();
}
