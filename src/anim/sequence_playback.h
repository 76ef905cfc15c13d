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

// CSequence::WrapHeadPosition, CSequence::QueueMessageEvents (the sprite
// messages), CSequenceInstance::QueueMessageEvents, QueueMoments, Pause and
// Play (sequence_object.h) are defined here.

struct PendingSequenceEntry {
    Keyframe* keyframe;
    int32_t elementId;
    CSequenceInstance* instance;
};
// Empties both queues (the start of the sequence update).
void Sequence_ClearPending();
int32_t Sequence_PendingMessageCount();
int32_t Sequence_PendingMomentCount();
const PendingSequenceEntry* Sequence_PendingMessages();

// Every pending message becomes an Other 76 broadcast with `async_load`
// {"event_type": "sequence event", "element_id", "message"}.
void Sequence_BroadcastMessages();
// The sprite messages' queue is emptied after its broadcast (and never shrinks).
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
