// The time side of sequence playback: folding a head into its sequence by
// loop mode, collecting the message and moment keys a placed instance's head
// passed in a step (and the message keys of sprites' own sequences), the
// "sequence event" and "sprite event" broadcasts, the moment calls, the
// sequences' event members and pausing.
//
// Invariants:
// - The pending queues are emptied at the start of each sequence update and
//   never shrink, so a steady step allocates nothing for them.
// - A ping-pong or loop fold with a length of 0 or less leaves the head as it
//   is (no division by zero).
// - Main thread only.
#pragma once

#include <cstdint>

#include "anim/sequence_object.h"

// Into [0, L) also for negative values; unchanged when L <= 0.
float Sequence_WrapModulo(float value, float length);

// Folds the head by the sequence's loop mode; `direction` may flip in
// ping-pong. `finished` is always written; `wrapped` only ever set.
void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped);

struct PendingSequenceEntry {
    Keyframe* keyframe;
    int32_t elementId;
    CSequenceInstance* instance;
};
// The keys the instance's head passed in this step, appended in the head's order.
void Sequence_QueueMessageEvents(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                 double fps);
void Sequence_QueueMoments(CSequenceInstance* instance, const CSequence* sequence, double fps);
// Empties both queues (the start of the sequence update).
void Sequence_ClearPending();
int32_t Sequence_PendingMessageCount();
int32_t Sequence_PendingMomentCount();
const PendingSequenceEntry* Sequence_PendingMessages();

// Every pending message becomes an Other 76 broadcast with `async_load`
// {"event_type": "sequence event", "element_id", "message"}.
void Sequence_BroadcastMessages();
// The message keys of a sprite's own sequence (or a graphic track's sprite)
// that a head passed from one place to another, queued for the element id;
// the step is the sequence's speed (per second over fps) times the factor
// when that is not 0. Broadcast after the Step events as "sprite event"s;
// the queue is emptied after its broadcast (and never shrinks).
void Sequence_QueueSpriteMessages(const CSequence* sequence, int32_t elementId, double fps, float speedFactor,
                                  float direction, float fromHead, float toHead);
void Sprite_BroadcastMessages();
void Sprite_ClearMessageQueue();
int32_t Sequence_SpriteMessageCount();
// Calls each pending moment's "event" method with the instance as self.
void Sequence_RunMoments();

// Runs the sequence's member for (type, subtype) on the instance: "event_"
// plus create, destroy, clean_up, step, step_begin, step_end and, when
// `all` is set, async_system and broadcast_message.
void Sequence_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t subtype, bool all = false);
// The same on every sequence element of the current room that is neither
// paused nor finished.
void Sequence_PerformEventAll(int32_t type, int32_t subtype);

void Sequence_Pause(CSequenceInstance* instance);
void Sequence_Play(CSequenceInstance* instance);
