// Animations (timelines of keys), events, and the animation state: tracks of
// entries with track time, looping, linear crossfade mixing and event
// delivery through a listener.
//
// Timelines: rotate, translate and scale of a bone (linear or stepped keys),
// attachment and colour of a slot, and events. frames holds frameEntries
// floats per key, the key's time first: rotate (time, degrees), translate and
// scale (time, x, y), colour (time, r, g, b, a), attachment and event (time).
// curves holds one value per key: SP_CURVE_LINEAR or SP_CURVE_STEPPED.
//
// Mixing: when an entry replaces one with an animation on a track and the mix
// duration is above 0, the new entry mixes from the old one: over mixDuration
// the old pose's weight falls linearly from 1 to 0 while the new one's rises.
// An entry whose mix has run its duration ends (END event) and leaves the chain.
//
// Events: a key at time t fires once each time updates carry the entry's
// track time forward past t (from after the time of the last apply up to and
// including the new one), also across a loop; the listener gets
// SP_ANIMATION_EVENT. Track time set directly (a rewind, a jump) passes no key.
#pragma once

#include "skeleton/kit.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

enum spTimelineType {
    SP_TIMELINE_ATTACHMENT = 0,
    SP_TIMELINE_ROTATE = 4,
    SP_TIMELINE_SCALE = 11,
    SP_TIMELINE_TRANSLATE = 13,
    SP_TIMELINE_RGBA = 19,
    SP_TIMELINE_EVENT = 23,
};

enum { SP_CURVE_LINEAR = 0, SP_CURVE_STEPPED = 1 };

struct spTimeline {
    spTimelineType type;
    int frameCount;   // keys
    int frameEntries; // floats per key
    float* frames;    // frameCount * frameEntries
    float* curves;    // frameCount
    int index;        // bone index (rotate, translate, scale) or slot index
};

struct spEvent;

// A timeline of frameCount keys for a bone or slot index, frames and curves
// cleared; attachment and event timelines come with their per-key arrays.
spTimeline* spTimeline_create(spTimelineType type, int frameCount, int index);
void spTimeline_dispose(spTimeline* self);

// Attachment keys: attachmentNames[k] is key k's name, null to show nothing.
struct spAttachmentTimeline {
    spTimeline super;
    const char** attachmentNames;
};

// Event keys: events[k] is key k's event, frames[k] its time.
struct spEventTimeline {
    spTimeline super;
    spEvent** events;
};

struct spAnimation {
    const char* name;
    float duration; // seconds: the last key's time over all timelines
    int timelinesCount;
    spTimeline** timelines; // null when the animation has none
};

void spAnimation_dispose(spAnimation* self);
// Poses the skeleton at time (seconds; looped into the duration with loop) by
// every timeline, each value moved from the current one toward the
// animation's by alpha (1: replaced).
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float time, int loop, float alpha);

struct spEvent {
    spEventData* data;
    float time;
    int intValue;
    float floatValue;
    const char* stringValue; // null: take the data's
    float volume, balance;
};

struct spAnimationStateData;

struct spMixEntry {
    spAnimation* from;
    spAnimation* to;
    float duration;
};

struct spAnimationStateData {
    spSkeletonData* skeletonData;
    float defaultMix;
    int entriesCount; // mix durations set between pairs, in set order
    spMixEntry* entries;
    int entriesCapacity;
};
spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName, float duration);
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration);
// The pair's duration, else defaultMix.
float spAnimationStateData_getMix(spAnimationStateData* self, spAnimation* from, spAnimation* to);

enum spEventType {
    SP_ANIMATION_START = 0,
    SP_ANIMATION_INTERRUPT = 1,
    SP_ANIMATION_END = 2,
    SP_ANIMATION_COMPLETE = 3,
    SP_ANIMATION_DISPOSE = 4,
    SP_ANIMATION_EVENT = 5,
};

struct spAnimationState;
struct spTrackEntry;
typedef void (*spAnimationStateListener)(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event);

struct spTrackEntry {
    spAnimation* animation; // an empty entry has the kit's empty animation
    spTrackEntry* next;     // queued (unused: entries are set, not queued)
    spTrackEntry* mixingFrom;
    spTrackEntry* mixingTo;
    spAnimationStateListener listener;
    int trackIndex;
    int loop;
    float delay;
    float trackTime;      // seconds since the entry started
    float trackLast;      // track time at the previous apply (-1 before the first)
    float trackEnd;
    float animationStart, animationEnd, animationLast;
    float nextAnimationLast;
    float timeScale;
    float alpha;
    float mixTime, mixDuration;
    void* rendererObject;
    int applied;               // posed with its mix (if any) complete
    spTrackEntry* disposeNext; // the state's list of entries to free
    float pendingAdvance;      // track time updates added since the last apply
};
// Animation time of an entry: looping, trackTime modulo the duration (plus
// animationStart); otherwise trackTime clamped to animationEnd.
float spTrackEntry_getAnimationTime(spTrackEntry* self);

struct spAnimationState {
    spAnimationStateData* data;
    int tracksCount;
    spTrackEntry** tracks; // null slots for empty tracks
    spAnimationStateListener listener;
    float timeScale;
    void* rendererObject;
    int busy;                 // inside update or apply: entries freed afterwards
    spTrackEntry* disposed;   // entries waiting to be freed
};
spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
// Advances every track by delta seconds (times the time scales), fires the
// events passed and ends finished mixes. Logged.
void spAnimationState_update(spAnimationState* self, float delta);
// Poses the skeleton from the tracks (mixing included); 1 when any track
// applied. Logged.
int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
// Empties the track at once; the pose is left as it is. Logged.
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
// Sets the animation on the track, mixing from the current entry by the state
// data's mix; the new entry. Logged.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop);
// An empty animation that mixes the track out over mixDuration. Logged.
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration);
void spAnimationState_setEmptyAnimations(spAnimationState* self, float mixDuration);
spTrackEntry* spAnimationState_getCurrent(spAnimationState* self, int trackIndex);
