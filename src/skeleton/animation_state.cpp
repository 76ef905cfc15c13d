/*
 * Keeps tracks that each have a current entry, a queue behind it and a chain of older entries it
 * still mixes from, and turns them into a skeleton pose. An update moves the times, starts queued
 * entries and ends finished mixes; an apply poses the skeleton and then tells listeners which keys
 * were passed. The two meet in pendingAdvance, which update fills and apply drains, and in
 * applied, which apply sets and update needs before it ends a mix. Listeners may change tracks
 * meanwhile, so entries are checked again after notifying, and freeing waits for the outermost
 * call.
 */
#include "skeleton/animation_state.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

// Tracks beyond this are refused (a script's track number is outside input).
constexpr int kMaxTracks = 1000;
// Loops of one entry whose events one apply delivers at most.
constexpr double kMaxEventLoops = 1000;
// An entry mixing from more than this many others drops the oldest.
constexpr int kMaxMixChain = 8;
// Queued entries one update starts on a track at most.
constexpr int kMaxQueueStarts = 64;

// The animation of an empty entry: no timelines, no duration. Never changed.
spAnimation g_emptyAnimation = {"<empty>", 0, 0, nullptr, 0, nullptr};

// Whether something beneath a timeline (a lower track, an older entry of the
// same mix) keys its property.
enum : unsigned char { MODE_SUBSEQUENT = 0, MODE_FIRST = 1 };

// The entry's own listener hears first. state->listener is read only after that call returns, so a
// change made there already counts.
void Notify(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event)
{
    if (entry->listener) entry->listener(state, type, entry, event);
    if (state->listener) state->listener(state, type, entry, event);
}

void FreeEntry(spTrackEntry* entry)
{
    SP_FREE(entry->timelineModes);
    SP_FREE(entry);
}

// Frees at once, or after the running update or apply.
void Release(spAnimationState* state, spTrackEntry* entry)
{
    // Callers up the stack of a running update or apply may still hold this pointer, so the entry
    // goes on a list of its own, linked by disposeNext, until FreeDisposed empties it.
    if (state->busy) {
        entry->disposeNext = state->disposed;
        state->disposed = entry;
    } else {
        FreeEntry(entry);
    }
}

// Ends an entry and the chain it mixes from: END and DISPOSE for each.
void DisposeEntryChain(spAnimationState* state, spTrackEntry* entry)
{
    // The caller must already have taken entry off its track, or off the mixingFrom of the entry
    // above it; only the links further down are cut here.
    state->modesChanged = 1;
    while (entry) {
        // Read before Release, which may free entry at once, and cut before notifying, so a
        // listener sees an entry with nothing left beneath it.
        spTrackEntry* from = entry->mixingFrom;
        entry->mixingFrom = nullptr;
        if (from) from->mixingTo = nullptr;
        Notify(state, SP_ANIMATION_END, entry, nullptr);
        Notify(state, SP_ANIMATION_DISPOSE, entry, nullptr);
        Release(state, entry);
        entry = from;
    }
}

// Queued entries dropped unplayed: DISPOSE for each.
void DisposeQueue(spAnimationState* state, spTrackEntry* entry)
{
    while (entry) {
        spTrackEntry* next = entry->next;
        entry->next = nullptr;
        Notify(state, SP_ANIMATION_DISPOSE, entry, nullptr);
        Release(state, entry);
        entry = next;
    }
}

// The track's current entry, its queue dropped.
spTrackEntry* DropQueue(spAnimationState* state, int trackIndex)
{
    // Indexes without a check: NewEntry must have succeeded for this track first, since it grows
    // the array.
    spTrackEntry* current = state->tracks[trackIndex];
    if (current) {
        spTrackEntry* queued = current->next;
        // The queue is unhooked before its listeners run, so they find the current entry with
        // nothing queued.
        current->next = nullptr;
        DisposeQueue(state, queued);
    }
    return current;
}

void FreeDisposed(spAnimationState* state)
{
    while (spTrackEntry* entry = state->disposed) {
        state->disposed = entry->disposeNext;
        FreeEntry(entry);
    }
}

// Length of the window played, not of the whole animation. It can be 0 or less once the window's
// ends are changed, so users of it test for that.
float EntryDuration(const spTrackEntry* entry) { return entry->animationEnd - entry->animationStart; }

bool EnsureTrack(spAnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= kMaxTracks) return false;
    if (trackIndex < self->tracksCount) return true;
    // Grows to exactly trackIndex + 1 slots and may move the array, so a pointer into tracks must
    // not be kept across a call that can add a track.
    void* grown = spKit_reallocate(self->tracks, sizeof(spTrackEntry*) * static_cast<size_t>(trackIndex + 1), __FILE__, __LINE__);
    if (!grown) return false;
    self->tracks = static_cast<spTrackEntry**>(grown);
    // Slots skipped over become empty tracks: asking for track 3 when there is one track adds null
    // slots 1, 2 and 3.
    for (int i = self->tracksCount; i <= trackIndex; ++i) self->tracks[i] = nullptr;
    self->tracksCount = trackIndex + 1;
    return true;
}

spTrackEntry* NewEntry(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    // EnsureTrack runs here so that callers can index tracks[trackIndex] once they have an entry.
    // Fields not set below are expected to start at zero.
    if (!animation || !EnsureTrack(self, trackIndex)) return nullptr;
    spTrackEntry* entry = SP_NEW(spTrackEntry);
    if (!entry) return nullptr;
    entry->animation = animation;
    entry->trackIndex = trackIndex;
    entry->loop = loop ? 1 : 0;
    // Below 0 means never applied; DeliverKeys relies on it to let a key at time 0 count.
    entry->trackLast = -1;
    // FLT_MAX stands for no end; update empties a track only for a smaller value.
    entry->trackEnd = FLT_MAX;
    entry->animationEnd = animation->duration;
    entry->animationLast = -1;
    entry->nextAnimationLast = -1;
    entry->timeScale = 1;
    entry->alpha = 1;
    entry->mixBlend = SP_MIX_BLEND_REPLACE;
    return entry;
}

// Puts entry on its track, mixing from the current one (or, when that one was
// never applied, from what it mixed from).
void SetCurrent(spAnimationState* self, spTrackEntry* entry)
{
    const int trackIndex = entry->trackIndex;
    spTrackEntry* current = self->tracks[trackIndex];
    bool interrupt = current != nullptr;
    // With A applied, B set and then C set before another apply, B never showed. B is interrupted,
    // ended and disposed of, and C mixes from A directly.
    if (current && !current->appliedOnce) {
        spTrackEntry* from = current->mixingFrom;
        // B's link to A has to be cut first, or DisposeEntryChain would end A along with B.
        current->mixingFrom = nullptr;
        if (from) from->mixingTo = nullptr;
        self->tracks[trackIndex] = nullptr;
        Notify(self, SP_ANIMATION_INTERRUPT, current, nullptr);
        DisposeEntryChain(self, current);
        current = from;
        interrupt = false; // what it mixed from was interrupted when it came
    }
    if (current) {
        entry->mixingFrom = current;
        current->mixingTo = entry;
        // A long chain of interrupted mixes keeps only its newest entries.
        spTrackEntry* link = current;
        // Starts at depth 1 on current and takes at most 7 steps, so link becomes the eighth entry
        // mixed from, or null in a shorter chain. Anything older is cut off and ended. With the
        // new entry the chain is then 9 long, which fits the arrays of kMaxMixChain + 2 used
        // elsewhere.
        for (int depth = 1; link && depth < kMaxMixChain; ++depth) link = link->mixingFrom;
        if (link && link->mixingFrom) {
            spTrackEntry* oldest = link->mixingFrom;
            link->mixingFrom = nullptr;
            oldest->mixingTo = nullptr;
            DisposeEntryChain(self, oldest);
        }
        if (interrupt) Notify(self, SP_ANIMATION_INTERRUPT, current, nullptr);
    }
    // Stored before START is sent, so a listener asking for the current entry gets this one.
    self->tracks[trackIndex] = entry;
    self->modesChanged = 1;
    Notify(self, SP_ANIMATION_START, entry, nullptr);
}

// The track time of last at which its run ends: its duration, or looping
// the end of the loop it is in.
float LastEnd(const spTrackEntry* last)
{
    const float duration = EntryDuration(last);
    // Written as a negation so that NaN also counts as no duration.
    if (!(duration > 0)) return 0;
    if (!last->loop) return duration;
    // With a duration of 2 and a track time of 5, floor(2.5) + 1 = 3 loops, so the end is at 6. An
    // entry still queued has track time 0 and gives the end of its first loop.
    const double loops = std::floor(static_cast<double>(last->trackTime) / duration) + 1;
    // At least one loop is counted, which covers a negative or NaN track time.
    return static_cast<float>((loops > 1 ? loops : 1) * duration);
}

// Queues entry after the track's last (or sets it when the track is empty).
// mixDuration below 0: the state data's mix from the last entry.
spTrackEntry* QueueEntry(spAnimationState* self, spTrackEntry* entry, float delay, float mixDuration)
{
    spTrackEntry* last = self->tracks[entry->trackIndex];
    while (last && last->next) last = last->next;
    // There is nothing to mix from, so a request for the state data's mix becomes 0. The delay is
    // stored after SetCurrent and is then a wait counted down by update, not a time on a previous
    // entry.
    if (!last) {
        entry->mixDuration = mixDuration < 0 ? 0 : mixDuration;
        SetCurrent(self, entry);
        entry->delay = delay > 0 ? delay : 0;
        return entry;
    }
    entry->mixDuration = mixDuration < 0 ? spAnimationStateData_getMix(self->data, last->animation, entry->animation) : mixDuration;
    last->next = entry;
    if (!(delay > 0)) {
        // A delay of 0 after a non-looping entry of 2 seconds with a mix of 0.5 becomes 1.5, so
        // the mix finishes as the old animation does; -0.25 gives 1.25. The result is held at 0 or
        // above.
        delay += LastEnd(last) - entry->mixDuration;
        if (!(delay > 0)) delay = 0;
    }
    entry->delay = delay;
    return entry;
}

// Advances the chain an entry mixes from; ends it once a pose showed the mix complete.
void UpdateMixingFrom(spAnimationState* self, spTrackEntry* to, float delta)
{
    spTrackEntry* from = to->mixingFrom;
    if (!from) return;
    // The oldest entries move first, so a finished mix further down is ended before this one is
    // judged. The depth is bounded by the chain limit in SetCurrent.
    UpdateMixingFrom(self, from, delta);
    const float advance = delta * from->timeScale;
    from->trackTime += advance;
    // Held at 0 or above: running backward takes back time not yet delivered but never leaves a
    // debt that would swallow later keys.
    from->pendingAdvance = from->pendingAdvance + advance > 0 ? from->pendingAdvance + advance : 0;
    // Mix time runs on delta, which has the state's time scale in it but not the entry's own.
    to->mixTime += delta;
    // Both tests are needed: time alone could end the old entry before any pose showed the new one
    // at full strength, and applied alone would miss a mixDuration raised since that pose.
    if (to->mixTime >= to->mixDuration && to->applied) {
        to->mixingFrom = nullptr;
        from->mixingTo = nullptr;
        DisposeEntryChain(self, from);
    }
}

bool KeyedBy(const spTimeline* timeline, const spAnimation* animation)
{
    // One shared property is enough, even if the timeline sets several.
    for (int p = 0; p < timeline->propertyCount; ++p)
        if (spAnimation_hasProperty(animation, timeline->propertyIds[p])) return true;
    return false;
}

spMixBlend EffectiveBlend(const spTrackEntry* entry, const spTrackEntry* owner, int timeline)
{
    // Missing modes, as on an entry started after the last ComputeModes, count as first.
    const bool first = !owner->timelineModes || timeline >= owner->timelineModesCount || owner->timelineModes[timeline] == MODE_FIRST;
    switch (entry->mixBlend) {
    case SP_MIX_BLEND_SETUP: return SP_MIX_BLEND_SETUP;
    case SP_MIX_BLEND_FIRST: return SP_MIX_BLEND_FIRST;
    // Where nothing beneath has written the property in this apply, the skeleton still holds the
    // previous pose. Adding to that would pile up from apply to apply, so the setup pose serves as
    // the base instead.
    case SP_MIX_BLEND_ADD: return first ? SP_MIX_BLEND_SETUP : SP_MIX_BLEND_ADD;
    default: return first ? SP_MIX_BLEND_SETUP : SP_MIX_BLEND_REPLACE;
    }
}

// These two switch instead of blending, so ApplyMixedOut decides them by a threshold and not by a
// fading alpha.
bool IsInstant(const spTimeline* timeline) { return timeline->type == SP_TIMELINE_ATTACHMENT || timeline->type == SP_TIMELINE_DRAWORDER; }

// Applies an entry being mixed out (after what it mixes from).
void ApplyMixedOut(spAnimationState* self, spTrackEntry* entry, spSkeleton* skeleton)
{
    // Recursion poses the oldest entry first, so each newer one lands on top of it.
    if (entry->mixingFrom) ApplyMixedOut(self, entry->mixingFrom, skeleton);
    const spTrackEntry* to = entry->mixingTo;
    // How far this entry had itself mixed in. An entry interrupted at half its mix goes on
    // contributing from that strength, not from 1.
    const float inAlpha = entry->alpha * spTrackEntry_getMix(entry);
    const float toMix = spTrackEntry_getMix(to);
    const float time = spTrackEntry_getAnimationTime(entry);
    const spAnimation* animation = entry->animation;
    for (int t = 0; t < animation->timelinesCount; ++t) {
        const spTimeline* timeline = animation->timelines[t];
        if (timeline->type == SP_TIMELINE_EVENT) continue;
        const spMixBlend blend = EffectiveBlend(entry, entry, t);
        if (IsInstant(timeline)) {
            const float threshold = timeline->type == SP_TIMELINE_ATTACHMENT ? entry->attachmentThreshold : entry->drawOrderThreshold;
            // Below the threshold the key applies in full. Past it the property is reset only when
            // this timeline is the first to set it; otherwise the value from beneath is left
            // alone.
            if (toMix < threshold) spTimeline_apply(timeline, skeleton, time, 1, blend, SP_MIX_DIRECTION_IN);
            else if (blend == SP_MIX_BLEND_SETUP) spTimeline_apply(timeline, skeleton, time, 1, SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_OUT);
            continue;
        }
        // The value stays beneath every later entry that keys it too (or
        // holds what it mixes from); toward each of the others it fades.
        float factor = 1;
        // Take A mixing into B at 0.25 and B into C at 0.5. A property only A keys gets 0.75 * 0.5
        // = 0.375; if B keys it too the factor is 0.5, and if both B and C do it stays 1, since
        // their own values cover it.
        for (const spTrackEntry* link = entry; link->mixingTo; link = link->mixingTo) {
            const spTrackEntry* next = link->mixingTo;
            if (!next->holdPrevious && !KeyedBy(timeline, next->animation)) factor *= 1 - spTrackEntry_getMix(next);
        }
        spTimeline_apply(timeline, skeleton, time, inAlpha * factor, blend, SP_MIX_DIRECTION_OUT);
    }
    // Judged by the mix alone, not by alpha, so an entry with alpha 0 can still finish its mix.
    entry->applied = spTrackEntry_getMix(entry) >= 1;
    entry->appliedOnce = 1;
}

void ApplyCurrent(spAnimationState* self, spTrackEntry* entry, spSkeleton* skeleton)
{
    if (entry->mixingFrom) ApplyMixedOut(self, entry->mixingFrom, skeleton);
    const float mix = spTrackEntry_getMix(entry);
    const float alpha = entry->alpha * mix;
    const float time = spTrackEntry_getAnimationTime(entry);
    const spAnimation* animation = entry->animation;
    for (int t = 0; t < animation->timelinesCount; ++t) {
        const spTimeline* timeline = animation->timelines[t];
        // Events pose nothing; DeliverKeys passes them on once the track is posed.
        if (timeline->type == SP_TIMELINE_EVENT) continue;
        spTimeline_apply(timeline, skeleton, time, alpha, EffectiveBlend(entry, entry, t), SP_MIX_DIRECTION_IN);
    }
    // The entries mixed from may go once a pose has shown the mix complete.
    entry->applied = mix >= 1;
    // From now on a replacement mixes from this entry instead of taking its place.
    entry->appliedOnce = 1;
}

// Open addressing over property ids (0 is never an id).
bool SetContains(const spAnimationState* self, uint64_t id)
{
    // The capacity is a power of two, so the mask wraps the probe around. The shift leaves 24
    // bits, which fit an int. The search ends because ComputeModes keeps more than half of the
    // slots empty.
    const int mask = self->propertySetCapacity - 1;
    for (int at = static_cast<int>((id * 0x9E3779B97F4A7C15ull) >> 40) & mask;; at = (at + 1) & mask) {
        if (self->propertySet[at] == id) return true;
        if (self->propertySet[at] == 0) return false;
    }
}

void SetInsert(spAnimationState* self, uint64_t id)
{
    const int mask = self->propertySetCapacity - 1;
    for (int at = static_cast<int>((id * 0x9E3779B97F4A7C15ull) >> 40) & mask;; at = (at + 1) & mask) {
        // An id already there is left as it is, so several entries may key the same property.
        if (self->propertySet[at] == id) return;
        if (self->propertySet[at] == 0) {
            self->propertySet[at] = id;
            return;
        }
    }
}

// Works out, for every timeline of every entry applied, whether something
// beneath keys its property: tracks upward, each mix chain oldest first.
void ComputeModes(spAnimationState* self)
{
    // Counts ids once per entry that has them, so it is an upper bound on the distinct ids stored.
    int total = 0;
    for (int i = 0; i < self->tracksCount; ++i)
        for (const spTrackEntry* entry = self->tracks[i]; entry; entry = entry->mixingFrom) total += entry->animation->propertyIdsCount;
    // 20 ids need at least 41 slots, so the capacity doubles from 16 to 64. Starting at 16 and
    // doubling keeps it a power of two.
    int capacity = 16;
    while (capacity < total * 2 + 1) capacity *= 2;
    if (capacity > self->propertySetCapacity) {
        uint64_t* grown = SP_NEW_ARRAY(uint64_t, capacity);
        if (!grown) return; // modes stay as they were: a missing one counts as first
        // The old contents need no copying, because the set is cleared and filled anew on each
        // run.
        SP_FREE(self->propertySet);
        self->propertySet = grown;
        self->propertySetCapacity = capacity;
    }
    std::memset(self->propertySet, 0, sizeof(uint64_t) * static_cast<size_t>(self->propertySetCapacity));
    spTrackEntry* chain[kMaxMixChain + 2];
    for (int i = 0; i < self->tracksCount; ++i) {
        int length = 0;
        // Collected newest first and taken from the back below, which gives oldest first.
        for (spTrackEntry* entry = self->tracks[i]; entry && length < kMaxMixChain + 2; entry = entry->mixingFrom) chain[length++] = entry;
        while (length > 0) {
            spTrackEntry* entry = chain[--length];
            const spAnimation* animation = entry->animation;
            if (entry->timelineModesCount != animation->timelinesCount) {
                SP_FREE(entry->timelineModes);
                // One extra byte, so the size asked for is not zero. If the allocation fails the
                // count is 0, and EffectiveBlend treats the timelines as first.
                entry->timelineModes = SP_NEW_ARRAY(unsigned char, animation->timelinesCount + 1);
                entry->timelineModesCount = entry->timelineModes ? animation->timelinesCount : 0;
            }
            for (int t = 0; t < entry->timelineModesCount; ++t) {
                const spTimeline* timeline = animation->timelines[t];
                bool first = true;
                // First only if none of the timeline's properties is in the set yet.
                for (int p = 0; p < timeline->propertyCount && first; ++p) first = !SetContains(self, timeline->propertyIds[p]);
                entry->timelineModes[t] = first ? MODE_FIRST : MODE_SUBSEQUENT;
            }
            // Added after the whole entry has been judged, so timelines of one animation never
            // count as lying beneath each other.
            for (int p = 0; p < animation->propertyIdsCount; ++p) SetInsert(self, animation->propertyIds[p]);
        }
    }
}

bool StillOnTrack(const spAnimationState* self, int trackIndex, const spTrackEntry* entry)
{
    // Compares addresses and never reads through entry, so it may be asked about an entry already
    // disposed of. While busy is set that memory is not freed, so no new entry can take the same
    // address.
    if (trackIndex >= self->tracksCount) return false;
    for (const spTrackEntry* at = self->tracks[trackIndex]; at; at = at->mixingFrom)
        if (at == entry) return true;
    return false;
}

// Every event key and loop end the entry's track time passed since its last
// apply, in time order; false when the entry left its track meanwhile.
bool DeliverKeys(spAnimationState* self, spTrackEntry* entry, bool events)
{
    // Only what updates added passes keys; before the first apply a key at 0 counts.
    const float to = entry->trackTime;
    // With track time 1 and 0.25 pending, the span covered is from 0.75 to 1. If a caller set the
    // track time to 5 instead, it would be 4.75 to 5, so the jump itself passes nothing.
    float from = to - entry->pendingAdvance;
    if (entry->trackLast < 0 && from <= 0) from = -1;
    // Both are settled before any listener runs, so an apply called from a listener does not
    // deliver the same span again.
    entry->trackLast = to;
    entry->pendingAdvance = 0;
    // NaN or an endless time passes nothing.
    if (!(to > from) || !std::isfinite(to) || !std::isfinite(from)) return true;
    const spAnimation* animation = entry->animation;
    const double duration = EntryDuration(entry);
    const int trackIndex = entry->trackIndex;
    double firstLoop = 0, lastLoop = 0;
    if (entry->loop && duration > 0) {
        // With a duration of 2 and a span from 3.5 to 4.5, the loops are 1 and 2. Loop 1 starts at
        // 2 and completes at 4; a key at the window's start then falls due at 4 in loop 2, so
        // COMPLETE comes before that event.
        firstLoop = from > 0 ? std::floor(from / duration) : 0;
        lastLoop = std::floor(to / duration);
        // Keeps the newest loops when a step spans too many, and keeps the count below within an
        // int.
        if (lastLoop - firstLoop > kMaxEventLoops) firstLoop = lastLoop - kMaxEventLoops;
        // Beyond exact whole numbers one loop stands for them all.
        if (lastLoop > 4.0e15) firstLoop = lastLoop;
    }
    const int loops = static_cast<int>(lastLoop - firstLoop) + 1;
    for (int n = 0; n < loops; ++n) {
        // Without looping both loop numbers are 0, so the base is 0 and a single pass is made.
        const double base = (firstLoop + n) * duration;
        for (int i = 0; events && i < animation->timelinesCount; ++i) {
            const spTimeline* timeline = animation->timelines[i];
            if (timeline->type != SP_TIMELINE_EVENT) continue;
            auto* keys = reinterpret_cast<const spEventTimeline*>(timeline);
            for (int k = 0; k < timeline->frameCount; ++k) {
                const float keyTime = timeline->frames[k];
                if (keyTime < entry->animationStart || keyTime > entry->animationEnd) continue;
                // Turns the key's animation time into track time, which is what the span is
                // measured in.
                const double at = base + keyTime - entry->animationStart;
                // The start is left out and the end included. Spans of successive applies meet at
                // one point, so a key there is delivered by the earlier one only.
                if (!(at > from && at <= to)) continue;
                Notify(self, SP_ANIMATION_EVENT, entry, keys->events[k]);
                // The listener may have cleared or replaced the track. An entry now being mixed
                // out is still on it and carries on.
                if (!StillOnTrack(self, trackIndex, entry)) return false;
            }
        }
        const double end = base + duration;
        if (duration > 0 && from < end && end <= to) {
            Notify(self, SP_ANIMATION_COMPLETE, entry, nullptr);
            if (!StillOnTrack(self, trackIndex, entry)) return false;
        }
    }
    return true;
}

// The keys passed by a track's entries: those mixed out first (oldest first;
// their events only below their threshold), then the current one.
void DeliverTrackKeys(spAnimationState* self, int trackIndex)
{
    spTrackEntry* chain[kMaxMixChain + 2];
    int length = 0;
    // Copied before any listener runs, because listeners can relink or end parts of the chain.
    for (spTrackEntry* entry = self->tracks[trackIndex]; entry && length < kMaxMixChain + 2; entry = entry->mixingFrom) chain[length++] = entry;
    while (length > 0) {
        spTrackEntry* entry = chain[--length];
        if (!StillOnTrack(self, trackIndex, entry)) continue;
        const bool current = self->tracks[trackIndex] == entry;
        // Withholding events does not silence the entry: DeliverKeys still reports its
        // completions.
        const bool events = !entry->reverse && (current || (entry->mixingTo && spTrackEntry_getMix(entry->mixingTo) < entry->eventThreshold));
        if (!DeliverKeys(self, entry, events)) return;
    }
}

} // namespace

float spTrackEntry_getAnimationTime(spTrackEntry* self)
{
    float time;
    if (self->loop) {
        const float duration = EntryDuration(self);
        // With a window from 1 to 3, track time 4.5 gives fmod(4.5, 2) + 1 = 1.5, and 2.5 when
        // reversed. The duration test keeps fmod from dividing by zero.
        time = duration <= 0 ? self->animationStart : std::fmod(self->trackTime, duration) + self->animationStart;
    } else {
        time = self->trackTime + self->animationStart;
        // The negated test also sends a NaN time to the end.
        if (!(time < self->animationEnd)) time = self->animationEnd;
    }
    if (self->reverse) time = self->animationStart + self->animationEnd - time;
    return time;
}

float spTrackEntry_getMix(const spTrackEntry* self)
{
    // Having nothing to mix from counts as complete, and so does a zero or negative duration,
    // which must not reach the division.
    if (!self || !self->mixingFrom || self->mixDuration <= 0) return 1;
    const float mix = self->mixTime / self->mixDuration;
    return mix > 1 ? 1 : mix;
}

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData)
{
    spAnimationStateData* self = SP_NEW(spAnimationStateData);
    // The skeleton data is only borrowed; the dispose function leaves it alone.
    if (self) self->skeletonData = skeletonData;
    return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self)
{
    if (!self) return;
    SP_FREE(self->entries);
    SP_FREE(self);
}

void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration)
{
    if (!from || !to) return;
    spKit_log("spAnimationStateData_setMix(%s, %s, %g)", from->name, to->name, static_cast<double>(duration));
    for (int i = 0; i < self->entriesCount; ++i) {
        // The order of the pair matters: from A to B and from B to A are separate durations.
        // Replacing in place keeps one record per pair.
        if (self->entries[i].from == from && self->entries[i].to == to) {
            self->entries[i].duration = duration;
            return;
        }
    }
    if (self->entriesCount == self->entriesCapacity) {
        const int capacity = self->entriesCapacity ? self->entriesCapacity * 2 : 8;
        void* grown = spKit_reallocate(self->entries, sizeof(spMixEntry) * static_cast<size_t>(capacity), __FILE__, __LINE__);
        // When memory runs out the pair is not recorded, and getMix goes on giving the default for
        // it.
        if (!grown) return;
        self->entries = static_cast<spMixEntry*>(grown);
        self->entriesCapacity = capacity;
    }
    self->entries[self->entriesCount++] = {from, to, duration};
}

void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName, float duration)
{
    if (!self->skeletonData) return;
    spAnimationStateData_setMix(self, spSkeletonData_findAnimation(self->skeletonData, fromName), spSkeletonData_findAnimation(self->skeletonData, toName), duration);
}

float spAnimationStateData_getMix(spAnimationStateData* self, spAnimation* from, spAnimation* to)
{
    for (int i = 0; i < self->entriesCount; ++i)
        if (self->entries[i].from == from && self->entries[i].to == to) return self->entries[i].duration;
    return self->defaultMix;
}

spAnimationState* spAnimationState_create(spAnimationStateData* data)
{
    // Other functions read data without a check, so a state is not made without it. It is borrowed
    // and must outlive the state.
    if (!data) return nullptr;
    spAnimationState* self = SP_NEW(spAnimationState);
    if (!self) return nullptr;
    self->data = data;
    self->timeScale = 1;
    return self;
}

// Must not be called from a listener during an update or apply, which go on using self afterwards.
void spAnimationState_dispose(spAnimationState* self)
{
    if (!self) return;
    // Quietly: the listener's owner may be going away too.
    for (int i = 0; i < self->tracksCount; ++i) {
        // Queue and mixing chain hang on the current entry by separate links, so each is walked on
        // its own. Ended entries were unhooked from both and are freed through the disposed list.
        spTrackEntry* current = self->tracks[i];
        for (spTrackEntry* queued = current ? current->next : nullptr; queued;) {
            spTrackEntry* next = queued->next;
            FreeEntry(queued);
            queued = next;
        }
        for (spTrackEntry* entry = current; entry;) {
            spTrackEntry* from = entry->mixingFrom;
            FreeEntry(entry);
            entry = from;
        }
    }
    FreeDisposed(self);
    SP_FREE(self->tracks);
    SP_FREE(self->propertySet);
    SP_FREE(self);
}

void spAnimationState_update(spAnimationState* self, float delta)
{
    spKit_log("spAnimationState_update(%g)", static_cast<double>(delta));
    // A call made from a listener finds busy already set and leaves both the flag and the freeing
    // to the outer call.
    const int outer = !self->busy;
    self->busy = 1;
    delta *= self->timeScale;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        float advance = delta * entry->timeScale;
        if (entry->delay > 0) {
            // A current entry with a delay waits it out before its time runs.
            entry->delay -= advance;
            if (entry->delay > 0) continue;
            // With a delay of 0.25 and an advance of 0.5, the remaining 0.25 goes to the track
            // time, so no time is lost at the start.
            advance = -entry->delay;
            entry->delay = 0;
        }
        UpdateMixingFrom(self, entry, delta);
        // Ending a mix notifies listeners, who may have replaced this entry.
        if (self->tracks[i] != entry) continue;
        entry->trackTime += advance;
        entry->pendingAdvance = entry->pendingAdvance + advance > 0 ? entry->pendingAdvance + advance : 0;
        // Queued entries whose start the track time reached become current,
        // with the time they are late.
        for (int started = 0; started < kMaxQueueStarts && self->tracks[i] == entry && entry->next; ++started) {
            spTrackEntry* next = entry->next;
            if (!(entry->trackTime >= next->delay)) break;
            // Turns the overshoot into seconds: track time 2.5 against a delay of 2 at time scale
            // 2 is 0.25 seconds late. The next entry's own scale is applied to that below, while
            // its mix time takes it unscaled.
            float late = entry->timeScale != 0 ? (entry->trackTime - next->delay) / entry->timeScale : 0;
            if (!std::isfinite(late) || late < 0) late = 0;
            entry->next = nullptr;
            // A current entry's delay means waiting, so the value already used up must not remain.
            next->delay = 0;
            next->trackTime = late * next->timeScale;
            next->pendingAdvance = next->trackTime > 0 ? next->trackTime : 0;
            next->mixTime = late;
            SetCurrent(self, next);
            entry = next;
        }
        if (self->tracks[i] != entry) continue;
        // An entry past its end (when it has one), with nothing queued and
        // no mix, empties the track.
        if (!entry->next && !entry->mixingFrom && entry->trackEnd < FLT_MAX && entry->trackTime >= entry->trackEnd) {
            // An empty entry ends this way: its trackEnd equals its mix duration, but the track
            // stays until a pose has shown the mix complete and UpdateMixingFrom has ended the old
            // entries.
            self->tracks[i] = nullptr;
            DisposeEntryChain(self, entry);
        }
    }
    if (outer) {
        self->busy = 0;
        FreeDisposed(self);
    }
}

int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton)
{
    spKit_log("spAnimationState_apply()");
    if (!skeleton) return 0;
    const int outer = !self->busy;
    self->busy = 1;
    // Modes are worked out once, before any listener runs; changes listeners make set the flag
    // again for the next apply.
    if (self->modesChanged) {
        self->modesChanged = 0;
        ComputeModes(self);
    }
    int applied = 0;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        // A current entry still waiting out its delay leaves the skeleton as it is.
        if (!entry || entry->delay > 0) continue;
        ApplyCurrent(self, entry, skeleton);
        applied = 1;
        // Runs once the track is fully posed but before higher tracks are, so a listener sees the
        // skeleton with only the tracks up to this one applied.
        DeliverTrackKeys(self, i);
    }
    if (outer) {
        self->busy = 0;
        FreeDisposed(self);
    }
    return applied;
}

namespace {

// Empties a track: its entries end, its queue goes unplayed.
void EmptyTrack(spAnimationState* self, int trackIndex)
{
    spTrackEntry* entry = self->tracks[trackIndex];
    if (!entry) return;
    // The slot is cleared and the queue taken off before anyone is notified, so listeners see an
    // empty track. The queue must be saved first, as ending the entry may free it.
    self->tracks[trackIndex] = nullptr;
    spTrackEntry* queued = entry->next;
    entry->next = nullptr;
    DisposeEntryChain(self, entry);
    DisposeQueue(self, queued);
}

} // namespace

void spAnimationState_clearTracks(spAnimationState* self)
{
    for (int i = 0; i < self->tracksCount; ++i) EmptyTrack(self, i);
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex)
{
    spKit_log("spAnimationState_clearTrack(%d)", trackIndex);
    if (trackIndex >= 0 && trackIndex < self->tracksCount) EmptyTrack(self, trackIndex);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    spKit_log("spAnimationState_setAnimation(%d, %s, %d)", trackIndex, animation ? animation->name : "null", loop);
    // Made before the queue is dropped, so a refused track number, a null animation or lack of
    // memory leaves the track untouched.
    spTrackEntry* entry = NewEntry(self, trackIndex, animation, loop);
    if (!entry) return nullptr;
    spTrackEntry* current = DropQueue(self, trackIndex);
    // Looked up for the entry being replaced, even if SetCurrent then mixes from an older one
    // because this one was never applied.
    entry->mixDuration = current ? spAnimationStateData_getMix(self->data, current->animation, animation) : 0;
    SetCurrent(self, entry);
    return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop)
{
    // Without skeleton data a null animation is passed on, which NewEntry refuses, so the result
    // is null.
    return spAnimationState_setAnimation(self, trackIndex, self->data->skeletonData ? spSkeletonData_findAnimation(self->data->skeletonData, animationName) : nullptr, loop);
}

spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop, float delay)
{
    spKit_log("spAnimationState_addAnimation(%d, %s, %d, %g)", trackIndex, animation ? animation->name : "null", loop, static_cast<double>(delay));
    spTrackEntry* entry = NewEntry(self, trackIndex, animation, loop);
    return entry ? QueueEntry(self, entry, delay, -1) : nullptr;
}

spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop, float delay)
{
    return spAnimationState_addAnimation(self, trackIndex, self->data->skeletonData ? spSkeletonData_findAnimation(self->data->skeletonData, animationName) : nullptr, loop, delay);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration)
{
    spKit_log("spAnimationState_setEmptyAnimation(%d, %g)", trackIndex, static_cast<double>(mixDuration));
    spTrackEntry* entry = NewEntry(self, trackIndex, &g_emptyAnimation, 0);
    if (!entry) return nullptr;
    DropQueue(self, trackIndex);
    entry->mixDuration = mixDuration;
    // Measured in the entry's own track time, so the track can be emptied once the mix has run.
    entry->trackEnd = mixDuration;
    SetCurrent(self, entry);
    return entry;
}

spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration, float delay)
{
    spKit_log("spAnimationState_addEmptyAnimation(%d, %g, %g)", trackIndex, static_cast<double>(mixDuration), static_cast<double>(delay));
    spTrackEntry* entry = NewEntry(self, trackIndex, &g_emptyAnimation, 0);
    if (!entry) return nullptr;
    entry->trackEnd = mixDuration;
    // A negative duration is raised to 0 here, because QueueEntry would take it as a request for
    // the state data's mix.
    return QueueEntry(self, entry, delay, mixDuration < 0 ? 0 : mixDuration);
}

void spAnimationState_setEmptyAnimations(spAnimationState* self, float mixDuration)
{
    for (int i = 0; i < self->tracksCount; ++i)
        if (self->tracks[i]) spAnimationState_setEmptyAnimation(self, i, mixDuration);
}

spTrackEntry* spAnimationState_getCurrent(spAnimationState* self, int trackIndex)
{
    return trackIndex >= 0 && trackIndex < self->tracksCount ? self->tracks[trackIndex] : nullptr;
}
