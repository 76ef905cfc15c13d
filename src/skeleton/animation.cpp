#include "skeleton/animation.h"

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

// The animation of an empty entry: no timelines, no duration. Never changed.
spAnimation g_emptyAnimation = {"<empty>", 0, 0, nullptr};

int FrameEntries(spTimelineType type)
{
    switch (type) {
    case SP_TIMELINE_ROTATE: return 2;
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE: return 3;
    case SP_TIMELINE_RGBA: return 5;
    default: return 1;
    }
}

// The last key at or before time; -1 before the first.
int KeyAt(const spTimeline* timeline, float time)
{
    int low = 0, high = timeline->frameCount - 1, found = -1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (timeline->frames[middle * timeline->frameEntries] <= time) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return found;
}

// Channel c of the timeline at time (key k found by KeyAt, k >= 0).
float KeyValue(const spTimeline* timeline, int k, float time, int c)
{
    const int entries = timeline->frameEntries;
    const float* frame = timeline->frames + k * entries;
    if (k + 1 >= timeline->frameCount || timeline->curves[k] == static_cast<float>(SP_CURVE_STEPPED)) return frame[c];
    const float* next = frame + entries;
    const float span = next[0] - frame[0];
    if (span <= 0) return next[c];
    return frame[c] + (next[c] - frame[c]) * ((time - frame[0]) / span);
}

bool TimelineTargetValid(const spTimeline* timeline, const spSkeleton* skeleton)
{
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE:
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE: return timeline->index >= 0 && timeline->index < skeleton->bonesCount;
    case SP_TIMELINE_RGBA:
    case SP_TIMELINE_ATTACHMENT: return timeline->index >= 0 && timeline->index < skeleton->slotsCount;
    default: return false;
    }
}

void ShowAttachmentNamed(spSkeleton* skeleton, int slotIndex, const char* name)
{
    skeleton->slots[slotIndex]->attachment = name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slotIndex, name) : nullptr;
}

// Moves the timeline's property toward its value at time (setup: toward the
// setup pose) by alpha.
void ApplyTimeline(const spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, bool setup)
{
    if (!TimelineTargetValid(timeline, skeleton)) return;
    const int k = setup ? -1 : KeyAt(timeline, time);
    auto channel = [&](int c, float fallback) { return k < 0 ? fallback : KeyValue(timeline, k, time, c); };
    auto blend = [alpha](float& value, float target) { value += (target - value) * alpha; };
    switch (timeline->type) {
    case SP_TIMELINE_ROTATE: {
        spBone* bone = skeleton->bones[timeline->index];
        float turn = bone->data->rotation + channel(1, 0) - bone->rotation;
        // A partial blend turns the shorter way round.
        if (alpha < 1 && std::isfinite(turn)) turn -= 360 * std::round(turn / 360);
        bone->rotation += turn * alpha;
        break;
    }
    case SP_TIMELINE_TRANSLATE: {
        spBone* bone = skeleton->bones[timeline->index];
        blend(bone->x, bone->data->x + channel(1, 0));
        blend(bone->y, bone->data->y + channel(2, 0));
        break;
    }
    case SP_TIMELINE_SCALE: {
        spBone* bone = skeleton->bones[timeline->index];
        blend(bone->scaleX, bone->data->scaleX * channel(1, 1));
        blend(bone->scaleY, bone->data->scaleY * channel(2, 1));
        break;
    }
    case SP_TIMELINE_RGBA: {
        spSlot* slot = skeleton->slots[timeline->index];
        const spColor& base = slot->data->color;
        blend(slot->color.r, channel(1, base.r));
        blend(slot->color.g, channel(2, base.g));
        blend(slot->color.b, channel(3, base.b));
        blend(slot->color.a, channel(4, base.a));
        break;
    }
    case SP_TIMELINE_ATTACHMENT: {
        // Attachments cannot blend: a key applies at once, the setup pose only
        // once the mix toward it is complete.
        if (k < 0 && alpha < 1) break;
        const spSlot* slot = skeleton->slots[timeline->index];
        const char* name = k < 0 ? slot->data->attachmentName : reinterpret_cast<const spAttachmentTimeline*>(timeline)->attachmentNames[k];
        ShowAttachmentNamed(skeleton, timeline->index, name);
        break;
    }
    default:
        break;
    }
}

bool HasTimeline(const spAnimation* animation, const spTimeline* like)
{
    for (int i = 0; i < animation->timelinesCount; ++i) {
        const spTimeline* timeline = animation->timelines[i];
        if (timeline->type == like->type && timeline->index == like->index) return true;
    }
    return false;
}

void Notify(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event)
{
    if (entry->listener) entry->listener(state, type, entry, event);
    if (state->listener) state->listener(state, type, entry, event);
}

void FreeEntry(spTrackEntry* entry) { SP_FREE(entry); }

// Ends an entry and the chain it mixes from: END and DISPOSE, then freed (at
// once, or after the running update or apply).
void DisposeEntryChain(spAnimationState* state, spTrackEntry* entry)
{
    while (entry) {
        spTrackEntry* from = entry->mixingFrom;
        entry->mixingFrom = nullptr;
        if (from) from->mixingTo = nullptr;
        Notify(state, SP_ANIMATION_END, entry, nullptr);
        Notify(state, SP_ANIMATION_DISPOSE, entry, nullptr);
        if (state->busy) {
            entry->disposeNext = state->disposed;
            state->disposed = entry;
        } else {
            FreeEntry(entry);
        }
        entry = from;
    }
}

void FreeDisposed(spAnimationState* state)
{
    while (spTrackEntry* entry = state->disposed) {
        state->disposed = entry->disposeNext;
        FreeEntry(entry);
    }
}

float EntryDuration(const spTrackEntry* entry) { return entry->animationEnd - entry->animationStart; }

float MixOf(const spTrackEntry* entry)
{
    if (entry->mixDuration <= 0) return 1;
    const float mix = entry->mixTime / entry->mixDuration;
    return mix > 1 ? 1 : mix;
}

void ApplyEntry(spTrackEntry* entry, spSkeleton* skeleton, float alpha)
{
    const spAnimation* animation = entry->animation;
    if (spTrackEntry* from = entry->mixingFrom) {
        ApplyEntry(from, skeleton, 1);
        const float mix = MixOf(entry);
        const spAnimation* fromAnimation = from->animation;
        // A linear crossfade: properties both key go from the old value to
        // the new; those only one keys go from or toward the setup pose.
        for (int i = 0; i < animation->timelinesCount; ++i)
            if (!HasTimeline(fromAnimation, animation->timelines[i])) ApplyTimeline(animation->timelines[i], skeleton, 0, 1, true);
        for (int i = 0; i < fromAnimation->timelinesCount; ++i)
            if (!HasTimeline(animation, fromAnimation->timelines[i])) ApplyTimeline(fromAnimation->timelines[i], skeleton, 0, mix, true);
        alpha *= mix;
        // The old entries may go once a pose has shown the mix complete.
        entry->applied = mix >= 1;
    } else {
        entry->applied = 1;
    }
    const float time = spTrackEntry_getAnimationTime(entry);
    for (int i = 0; i < animation->timelinesCount; ++i) ApplyTimeline(animation->timelines[i], skeleton, time, alpha, false);
}

// Every event key the entry's track time passed since its last apply, in time
// order, over loops; false when the entry left its track meanwhile.
bool FireEvents(spAnimationState* state, spTrackEntry* entry)
{
    // Only what updates added passes keys; before the first apply a key at 0 counts.
    const float to = entry->trackTime;
    float from = to - entry->pendingAdvance;
    if (entry->trackLast < 0 && from <= 0) from = -1;
    entry->trackLast = to;
    entry->pendingAdvance = 0;
    // NaN or an endless time passes nothing.
    if (!(to > from) || !std::isfinite(to) || !std::isfinite(from)) return true;
    const spAnimation* animation = entry->animation;
    const double duration = EntryDuration(entry);
    const int trackIndex = entry->trackIndex;
    for (int i = 0; i < animation->timelinesCount; ++i) {
        const spTimeline* timeline = animation->timelines[i];
        if (timeline->type != SP_TIMELINE_EVENT) continue;
        auto* events = reinterpret_cast<const spEventTimeline*>(timeline);
        double firstLoop = 0, lastLoop = 0;
        if (entry->loop && duration > 0) {
            firstLoop = from > 0 ? std::floor(from / duration) : 0;
            lastLoop = std::floor(to / duration);
            if (lastLoop - firstLoop > kMaxEventLoops) firstLoop = lastLoop - kMaxEventLoops;
            // Beyond exact whole numbers one loop stands for them all.
            if (lastLoop > 4.0e15) firstLoop = lastLoop;
        }
        const int loops = static_cast<int>(lastLoop - firstLoop) + 1;
        for (int n = 0; n < loops; ++n) {
            const double loop = firstLoop + n;
            for (int k = 0; k < timeline->frameCount; ++k) {
                const double at = loop * duration + timeline->frames[k];
                if (!(at > from && at <= to)) continue;
                Notify(state, SP_ANIMATION_EVENT, entry, events->events[k]);
                if (trackIndex >= state->tracksCount || state->tracks[trackIndex] != entry) return false;
            }
        }
    }
    return true;
}

spTrackEntry* NewEntry(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    if (!animation || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
    if (trackIndex >= self->tracksCount) {
        void* grown = spKit_reallocate(self->tracks, sizeof(spTrackEntry*) * static_cast<size_t>(trackIndex + 1), __FILE__, __LINE__);
        if (!grown) return nullptr;
        self->tracks = static_cast<spTrackEntry**>(grown);
        for (int i = self->tracksCount; i <= trackIndex; ++i) self->tracks[i] = nullptr;
        self->tracksCount = trackIndex + 1;
    }
    spTrackEntry* entry = SP_NEW(spTrackEntry);
    if (!entry) return nullptr;
    entry->animation = animation;
    entry->trackIndex = trackIndex;
    entry->loop = loop ? 1 : 0;
    entry->trackLast = -1;
    entry->trackEnd = FLT_MAX;
    entry->animationEnd = animation->duration;
    entry->animationLast = -1;
    entry->nextAnimationLast = -1;
    entry->timeScale = 1;
    entry->alpha = 1;
    return entry;
}

// Puts entry on its track, mixing from the current one over mixDuration.
void SetCurrent(spAnimationState* self, spTrackEntry* entry, float mixDuration)
{
    spTrackEntry* current = self->tracks[entry->trackIndex];
    entry->mixDuration = mixDuration;
    if (current) {
        entry->mixingFrom = current;
        current->mixingTo = entry;
        // A long chain of interrupted mixes keeps only its newest entries.
        spTrackEntry* link = current;
        for (int depth = 1; link && depth < kMaxMixChain; ++depth) link = link->mixingFrom;
        if (link && link->mixingFrom) {
            spTrackEntry* oldest = link->mixingFrom;
            link->mixingFrom = nullptr;
            oldest->mixingTo = nullptr;
            DisposeEntryChain(self, oldest);
        }
        Notify(self, SP_ANIMATION_INTERRUPT, current, nullptr);
    }
    self->tracks[entry->trackIndex] = entry;
    Notify(self, SP_ANIMATION_START, entry, nullptr);
}

// Advances the chain an entry mixes from; drops it once the mix is done.
void UpdateMixingFrom(spAnimationState* self, spTrackEntry* to, float delta)
{
    spTrackEntry* from = to->mixingFrom;
    if (!from) return;
    UpdateMixingFrom(self, from, delta);
    from->trackTime += delta * from->timeScale;
    to->mixTime += delta;
    if (to->mixTime >= to->mixDuration && to->applied) {
        to->mixingFrom = nullptr;
        from->mixingTo = nullptr;
        DisposeEntryChain(self, from);
    }
}

} // namespace

spTimeline* spTimeline_create(spTimelineType type, int frameCount, int index)
{
    if (frameCount < 0) return nullptr;
    size_t size = sizeof(spTimeline);
    if (type == SP_TIMELINE_ATTACHMENT) size = sizeof(spAttachmentTimeline);
    if (type == SP_TIMELINE_EVENT) size = sizeof(spEventTimeline);
    auto* self = static_cast<spTimeline*>(spKit_allocate(size, __FILE__, __LINE__));
    if (!self) return nullptr;
    self->type = type;
    self->index = index;
    self->frameEntries = FrameEntries(type);
    self->frames = SP_NEW_ARRAY(float, frameCount * self->frameEntries + 1);
    self->curves = SP_NEW_ARRAY(float, frameCount + 1);
    bool made = self->frames && self->curves;
    if (type == SP_TIMELINE_ATTACHMENT) made = made && (reinterpret_cast<spAttachmentTimeline*>(self)->attachmentNames = SP_NEW_ARRAY(const char*, frameCount + 1));
    if (type == SP_TIMELINE_EVENT) made = made && (reinterpret_cast<spEventTimeline*>(self)->events = SP_NEW_ARRAY(spEvent*, frameCount + 1));
    self->frameCount = frameCount;
    if (!made) {
        spTimeline_dispose(self);
        return nullptr;
    }
    return self;
}

void spTimeline_dispose(spTimeline* self)
{
    if (!self) return;
    if (self->type == SP_TIMELINE_ATTACHMENT) {
        const char** names = reinterpret_cast<spAttachmentTimeline*>(self)->attachmentNames;
        for (int k = 0; names && k < self->frameCount; ++k) SP_FREE(names[k]);
        SP_FREE(names);
    }
    if (self->type == SP_TIMELINE_EVENT) {
        spEvent** events = reinterpret_cast<spEventTimeline*>(self)->events;
        for (int k = 0; events && k < self->frameCount; ++k) {
            if (!events[k]) continue;
            SP_FREE(events[k]->stringValue);
            SP_FREE(events[k]);
        }
        SP_FREE(events);
    }
    SP_FREE(self->frames);
    SP_FREE(self->curves);
    SP_FREE(self);
}

void spAnimation_dispose(spAnimation* self)
{
    if (!self || self == &g_emptyAnimation) return;
    for (int i = 0; i < self->timelinesCount; ++i) spTimeline_dispose(self->timelines[i]);
    SP_FREE(self->timelines);
    SP_FREE(self->name);
    SP_FREE(self);
}

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha)
{
    if (loop && self->duration > 0) time = std::fmod(time, self->duration);
    for (int i = 0; i < self->timelinesCount; ++i) ApplyTimeline(self->timelines[i], skeleton, time, alpha, false);
}

float spTrackEntry_getAnimationTime(spTrackEntry* self)
{
    if (self->loop) {
        const float duration = EntryDuration(self);
        if (duration <= 0) return self->animationStart;
        return std::fmod(self->trackTime, duration) + self->animationStart;
    }
    const float time = self->trackTime + self->animationStart;
    return time < self->animationEnd ? time : self->animationEnd;
}

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData)
{
    spAnimationStateData* self = SP_NEW(spAnimationStateData);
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
        if (self->entries[i].from == from && self->entries[i].to == to) {
            self->entries[i].duration = duration;
            return;
        }
    }
    if (self->entriesCount == self->entriesCapacity) {
        const int capacity = self->entriesCapacity ? self->entriesCapacity * 2 : 8;
        void* grown = spKit_reallocate(self->entries, sizeof(spMixEntry) * static_cast<size_t>(capacity), __FILE__, __LINE__);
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
    if (!data) return nullptr;
    spAnimationState* self = SP_NEW(spAnimationState);
    if (!self) return nullptr;
    self->data = data;
    self->timeScale = 1;
    return self;
}

void spAnimationState_dispose(spAnimationState* self)
{
    if (!self) return;
    // Quietly: the listener's owner may be going away too.
    for (int i = 0; i < self->tracksCount; ++i) {
        for (spTrackEntry* entry = self->tracks[i]; entry;) {
            spTrackEntry* from = entry->mixingFrom;
            FreeEntry(entry);
            entry = from;
        }
    }
    FreeDisposed(self);
    SP_FREE(self->tracks);
    SP_FREE(self);
}

void spAnimationState_update(spAnimationState* self, float delta)
{
    spKit_log("spAnimationState_update(%g)", static_cast<double>(delta));
    const int outer = !self->busy;
    self->busy = 1;
    delta *= self->timeScale;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        UpdateMixingFrom(self, entry, delta);
        if (self->tracks[i] != entry) continue;
        const float before = entry->trackTime;
        const float advance = delta * entry->timeScale;
        entry->trackTime += advance;
        entry->pendingAdvance = entry->pendingAdvance + advance > 0 ? entry->pendingAdvance + advance : 0;
        const float duration = EntryDuration(entry);
        const bool completed = entry->loop ? duration > 0 && std::floor(entry->trackTime / duration) > std::floor(before / duration) : before < duration && entry->trackTime >= duration;
        if (completed) Notify(self, SP_ANIMATION_COMPLETE, entry, nullptr);
        // An empty entry whose mix-out is done leaves the track empty.
        if (self->tracks[i] == entry && entry->animation == &g_emptyAnimation && !entry->mixingFrom && entry->trackTime >= entry->mixDuration && entry->applied) {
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
    int applied = 0;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        ApplyEntry(entry, skeleton, entry->alpha);
        applied = 1;
        FireEvents(self, entry);
    }
    if (outer) {
        self->busy = 0;
        FreeDisposed(self);
    }
    return applied;
}

void spAnimationState_clearTracks(spAnimationState* self)
{
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        self->tracks[i] = nullptr;
        DisposeEntryChain(self, entry);
    }
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex)
{
    spKit_log("spAnimationState_clearTrack(%d)", trackIndex);
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return;
    spTrackEntry* entry = self->tracks[trackIndex];
    self->tracks[trackIndex] = nullptr;
    DisposeEntryChain(self, entry);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    spKit_log("spAnimationState_setAnimation(%d, %s, %d)", trackIndex, animation ? animation->name : "null", loop);
    spTrackEntry* entry = NewEntry(self, trackIndex, animation, loop);
    if (!entry) return nullptr;
    spTrackEntry* current = self->tracks[trackIndex];
    SetCurrent(self, entry, current ? spAnimationStateData_getMix(self->data, current->animation, animation) : 0);
    return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop)
{
    return spAnimationState_setAnimation(self, trackIndex, self->data->skeletonData ? spSkeletonData_findAnimation(self->data->skeletonData, animationName) : nullptr, loop);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration)
{
    spKit_log("spAnimationState_setEmptyAnimation(%d, %g)", trackIndex, static_cast<double>(mixDuration));
    spTrackEntry* entry = NewEntry(self, trackIndex, &g_emptyAnimation, 0);
    if (!entry) return nullptr;
    SetCurrent(self, entry, mixDuration);
    entry->trackEnd = mixDuration;
    return entry;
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
