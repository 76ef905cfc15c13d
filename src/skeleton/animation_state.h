// The animation state: tracks of entries that play animations, queued one
// after another, mixing from one to the next, layered track over track, with
// a listener told of their lives and of the events they pass.
//
// Entries: setAnimation makes an entry current at once (queued entries of the
// track are dropped); addAnimation queues one after the track's last, to start
// delay seconds of the last one's track time after that one started (a delay
// of 0 or less counts from the last one's end, or its next loop's end when it
// loops, less the mix duration). The current entry's track time advances by
// the state's and its own time scale; a current entry with a delay waits it
// out first (unapplied). An entry that replaces a current one that was never
// applied takes its place instead of mixing from it.
//
// Mixing: a new current entry mixes from the one it replaced over its mix
// duration (the state data's for the pair, else the default): while the mix
// fraction m (mix time / mix duration) rises to 1, the old entry is applied
// first and the new one over it by m. A property the new entry also keys (or
// every property, with holdPrevious) keeps the old entry's value beneath, so
// the pose crossfades from one to the other; a property only the old entry
// keys fades by 1 - m toward what lies beneath (the lower tracks' value, or
// the setup pose). Once a pose has shown the mix complete the old entry ends.
// Attachment and draw-order keys of an entry mixed out apply while m is below
// its thresholds (default 0: never); otherwise, when nothing beneath keys them,
// they return to the setup pose at once.
//
// Layers: tracks apply in index order. An entry's mixBlend says how its
// values meet what lies beneath: replace (the default) blends from the value
// beneath, or from the setup pose where nothing beneath keys the property;
// add adds its change from the setup pose to the value beneath; setup always
// blends from the setup pose; first always blends from the current value.
// alpha scales the entry's whole effect. reverse plays the animation
// backward (and passes no events).
//
// Listener notifications: start when an entry becomes current, interrupt when
// another replaces it as current, end when it will never be applied again
// (mixed out, cleared), dispose as it is freed (also for queued entries
// dropped unplayed), complete when its track time passes the end of a loop
// (or of the animation, once, without looping), and event for each event key
// its track time passes (events and completions in time order, each once per
// crossing, during apply; a rewind or a jump of the track time passes none).
// Entries the listener ends are freed only after the outermost update or
// apply returns; disposing of the state notifies nobody.
//
// Invariants:
// - A track holds at most one current entry; entries queued after it follow it
//   through next, and the entries it mixes from hang on mixingFrom, each linked
//   back through mixingTo.
// - Every entry is ended once and disposed of once; entries ended during an
//   update or an apply are freed only after the outermost one returns, so a
//   listener never sees a freed entry.
// - Disposing of the state notifies nobody.
#pragma once

#include <cstdint>

#include "skeleton/animation.h"
#include "skeleton/kit.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

struct spAnimation;
struct spEvent;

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
    spTrackEntry* next;     // the entry queued after this one
    spTrackEntry* mixingFrom;
    spTrackEntry* mixingTo;
    spAnimationStateListener listener;
    int trackIndex;
    int loop;
    int holdPrevious; // the entry mixed from keeps every value beneath this one
    int reverse;      // played backward, no events
    float delay;      // queued: track time of the previous entry to start at; current: seconds still to wait
    float trackTime;  // seconds since the entry started
    float trackLast;  // track time at the previous apply (-1 before the first)
    float trackEnd;   // the track is emptied when the track time reaches it (nothing queued, no mix)
    float animationStart, animationEnd, animationLast;
    float nextAnimationLast;
    float timeScale;
    float alpha;
    float mixTime, mixDuration;
    spMixBlend mixBlend;
    float eventThreshold, attachmentThreshold, drawOrderThreshold;
    void* rendererObject;
    int applied;               // posed with its mix (if any) complete
    int appliedOnce;           // posed at least once
    spTrackEntry* disposeNext; // the state's list of entries to free
    float pendingAdvance;      // track time updates added since the last apply
    unsigned char* timelineModes; // per timeline of its animation: whether something beneath keys it
    int timelineModesCount;
};
// Animation time of an entry: looping, trackTime modulo the duration (plus
// animationStart); otherwise trackTime clamped to animationEnd; reversed,
// the same distance back from the end.
float spTrackEntry_getAnimationTime(spTrackEntry* self);
// The mix fraction from the entry mixed from: 1 when not mixing.
float spTrackEntry_getMix(const spTrackEntry* self);

struct spAnimationState {
    spAnimationStateData* data;
    int tracksCount;
    spTrackEntry** tracks; // null slots for empty tracks
    spAnimationStateListener listener;
    float timeScale;
    void* rendererObject;
    int busy;               // inside update or apply: entries freed afterwards
    spTrackEntry* disposed; // entries waiting to be freed
    int modesChanged;       // entries came or went since the timeline modes were worked out
    int propertySetCapacity;
    uint64_t* propertySet;  // scratch of that work
};
spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
// Advances every track by delta seconds (times the time scales): delays run
// out, queued entries start, mixes progress and finished ones end. Logged.
void spAnimationState_update(spAnimationState* self, float delta);
// Poses the skeleton from the tracks (mixing included) and tells the listener
// of the completions and events passed; 1 when any track applied. Logged.
int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
// Empties the track at once (queued entries dropped); the pose is left as it
// is. Logged.
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
// Sets the animation on the track, mixing from the current entry by the state
// data's mix; the new entry. Logged.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop);
// Queues the animation after the track's last entry (see above). Logged.
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop, float delay);
spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex, const char* animationName, int loop, float delay);
// An empty animation that mixes the track out over mixDuration, then empties
// it. Logged.
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration);
// The same, queued (a delay of 0 or less counts from the last entry's end less
// mixDuration). Logged.
spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration, float delay);
void spAnimationState_setEmptyAnimations(spAnimationState* self, float mixDuration);
spTrackEntry* spAnimationState_getCurrent(spAnimationState* self, int trackIndex);
