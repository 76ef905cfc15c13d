/*
 * Finds the keyframes that a sequence head passed in a step, queues them, and later runs them as
 * broadcast messages or as method calls on the instance. CollectKeys does the search for three
 * static queues: messages and moments of placed instances, and messages of sprites. The broadcast
 * and run functions read a queue but do not empty it, so a caller queues, runs and then clears, or
 * the same entries run again. The rest keeps a head within its length, calls a sequence's event
 * methods by name, and pauses or resumes an instance.
 */
#include "anim/sequence_playback.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "anim/sequence_drive.h"
#include "anim/sequence_manager.h"
#include "builtins/ds_map.h"
#include "core/method.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/game_state.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// Entries hold plain pointers to keyframes, and to the instance for moments, so these must live
// until the queue has been run or cleared.
std::vector<PendingSequenceEntry> s_messages;
std::vector<PendingSequenceEntry> s_moments;
std::vector<PendingSequenceEntry> s_spriteMessages;

constexpr uint32_t kBroadcastSkip = 0x100003;

// The keys of the store a head passed from `from` to `to` at a step of v
// frames, handed to `add` in the head's order.
template <typename Add>
void CollectKeys(const CSequence* sequence, const CKeyFrameStore* store, double v, float direction, float from,
                 float to, bool forceSplit, Add&& add)
{
    if (!sequence || !store || store->keyCount == 0) return;
    // A negative step reverses the travel, so the direction is flipped to match. FindKeys gets the
    // inverse of the step's size: a step of 0.5 frames gives 2, a step of 0 gives 0.
    if (v < 0.0) direction = -direction;
    const float speed = v != 0.0 ? static_cast<float>(1.0 / std::fabs(v)) : 0.0f;
    int32_t first[2], last[2];
    if (!store->FindKeys(sequence->loopmode, speed, sequence->length, from, to, direction, first, last, true, forceSplit))
        return;
    // The search can give two runs of keys, and a start of -1 marks an unused one.
    for (int r = 0; r < 2; ++r) {
        if (first[r] == -1) continue;
        const int32_t step = first[r] <= last[r] ? 1 : -1;
        // A run may go either way: from 3 to 1 it hands over 3, 2, 1. The end test comes after the
        // key is added, so a run whose first and last are equal still gives its one key.
        for (int32_t i = first[r];; i += step) {
            if (i >= 0 && i < store->keyCount) add(store->keys[i]);
            if (i == last[r]) break;
        }
    }
}

// The step in frames of a sequence's speed at fps, scaled by a factor that is not 0.
double StepOf(const CSequence* sequence, double fps, double factor)
{
    double v = sequence->playbackSpeed;
    // Speed type 0 counts frames per second: 30 at 60 fps is a step of 0.5, and a factor of 2
    // makes it 1. Other types are frames per step already.
    if (sequence->playbackSpeedType == 0) v = fps != 0.0 ? v / fps : 0.0;
    return factor != 0.0 ? v * factor : v;
}

// The keys a placed instance's head passed (from the last to the new position).
template <typename Add>
void CollectPassed(const CSequenceInstance* instance, const CSequence* sequence, const CKeyFrameStore* store,
                   double fps, Add&& add)
{
    if (!instance || !sequence) return;
    // A head that stood still passed nothing (a play-once head held at 0
    // would otherwise collect its key at 0 in every step).
    if (instance->headPosition == instance->lastHeadPosition && !instance->headWrapped) return;
    CollectKeys(sequence, store, StepOf(sequence, fps, instance->speedScale), instance->headDirection,
                instance->lastHeadPosition, instance->headPosition, instance->headWrapped, add);
}

// Clears a method's bound self, so it runs with whatever self it is given.
void Unbind(RValue* method)
{
    // The cast relies on HoldsMethod having been checked. The stored method itself is changed, so
    // it stays unbound after the call.
    auto* ref = static_cast<CScriptRef*>(method->obj);
    RValue_Free(&ref->boundSelf);
    RValue_InitUnset(&ref->boundSelf);
}

// Accepts null, so the result of a member lookup can be passed straight in.
bool HoldsMethod(const RValue* value)
{
    return value && RValue_Kind(value) == RV_OBJECT && value->obj && value->obj->OBJECT_KIND == OBJKIND_METHOD;
}

// Runs the method with the instance as self and no arguments. Its result is not used, but must be
// freed.
void CallMethod(RValue* method, CSequenceInstance* instance)
{
    Unbind(method);
    RValue result;
    RValue_InitUnset(&result);
    Method_CallSelf(instance, &result, method, 0, nullptr);
    RValue_Free(&result);
}

// Null means the event has no method name here. The Other events have one only when `all` is set,
// as Sequence_PerformEventAll does.
const char* MemberName(int32_t type, int32_t subtype, bool all)
{
    switch (type) {
    case EVENT_CREATE: return "event_create";
    case EVENT_DESTROY: return "event_destroy";
    case EVENT_CLEANUP: return "event_clean_up";
    case EVENT_STEP:
        return subtype == 0 ? "event_step" : subtype == 1 ? "event_step_begin" : subtype == 2 ? "event_step_end" : nullptr;
    case EVENT_OTHER:
        if (!all) return nullptr;
        return subtype == 75 ? "event_async_system" : subtype == 76 ? "event_broadcast_message" : nullptr;
    default: return nullptr;
    }
}

} // namespace

float Sequence_WrapModulo(float value, float length)
{
    if (!(length > 0.0f)) return value;
    float r = std::fmod(value, length);
    // fmod keeps the sign of its first argument: -3 in a length of 10 gives -3, which becomes 7. A
    // tiny negative remainder can round up to the length itself, and the last line turns that into
    // 0.
    if (r < 0.0f) r += length;
    return r >= length ? 0.0f : r;
}

// Sets wrapped but never clears it, so the caller must reset it beforehand; finished is written on
// each call.
void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const
{
    *finished = false;
    const float L = length;
    float& h = *head;
    switch (loopmode) {
    case 0:
        if (h <= 0.0f) {
            h = 0.0f;
            // Only a head moving outwards finishes. One that starts at 0 and moves forward is
            // clamped but goes on playing.
            if (*direction < 0.0f) *finished = *wrapped = true;
        } else if (h >= L) {
            h = L;
            if (*direction > 0.0f) *finished = *wrapped = true;
        }
        break;
    case 1:
        if (h < 0.0f || h >= L) {
            *wrapped = true;
            h = Sequence_WrapModulo(h, L);
        }
        break;
    case 2:
        // A length of 0 or less has nothing to turn round in: the head stays.
        if ((h < 0.0f || h >= L) && L > 0.0f) {
            const float a = std::fabs(h);
            // Counts the whole lengths travelled; an odd count means the head is on its way back.
            // With length 60, a head at 65 gives n = 1 and ends at 55 going backwards, 130 gives n
            // = 2 and ends at 10 going forwards, and -5 turns round to 5.
            const auto n = static_cast<int64_t>(std::trunc(a / L));
            h = Sequence_WrapModulo(a, L);
            if (n % 2 != 0) {
                h = L - h;
                *direction = -1.0f;
            } else {
                *direction = 1.0f;
            }
            *wrapped = true;
        }
        break;
    default: break;
    }
}

void CSequenceInstance::QueueMessageEvents(const CSequence* sequence, int32_t elementId, double fps)
{
    CollectPassed(this, sequence, sequence ? sequence->messageEventKeyframes : nullptr, fps,
                  [&](Keyframe* k) { s_messages.push_back({k, elementId, nullptr}); });
}

void CSequenceInstance::QueueMoments(const CSequence* sequence, double fps)
{
    CollectPassed(this, sequence, sequence ? sequence->momentKeyframes : nullptr, fps,
                  [&](Keyframe* k) { s_moments.push_back({k, -1, this}); });
}

// The sprite queue is left alone; Sprite_ClearMessageQueue empties that one.
void Sequence_ClearPending()
{
    s_messages.clear();
    s_moments.clear();
}
int32_t Sequence_PendingMessageCount()
{
    return static_cast<int32_t>(s_messages.size());
}
int32_t Sequence_PendingMomentCount()
{
    return static_cast<int32_t>(s_moments.size());
}
// The pointer holds Sequence_PendingMessageCount entries and is good only until the queue next
// changes.
const PendingSequenceEntry* Sequence_PendingMessages()
{
    return s_messages.data();
}

namespace
{

// Every text of every queued message key, one Other 76 broadcast each with
// async_load {"event_type", "element_id", "message"}. Afterwards async_load
// is -1, or (giveBack) the value it had before.
void Broadcast(const std::vector<PendingSequenceEntry>& queue, const char* eventType, bool giveBack)
{
    // A handler may queue more (the index stays valid).
    for (size_t e = 0; e < queue.size(); ++e) {
        // Copied, because a handler that queues more may move the vector's storage and leave a
        // reference dangling.
        const PendingSequenceEntry entry = queue[e];
        if (!entry.keyframe) continue;
        const auto* key = static_cast<const CMessageEventKey*>(entry.keyframe->GetFirstKey());
        // The type is checked before any message field is read, since the cast above proves
        // nothing.
        if (!key || key->keyType != KEY_MESSAGE_EVENT) continue;
        for (int32_t m = 0; m < key->eventCount; ++m) {
            const char* text = key->events[m];
            // A message stored as none is the number 0.
            const DSMapTriple triples[3] = {
                {"event_type", 0.0, eventType},
                {"element_id", static_cast<double>(entry.elementId), nullptr},
                {"message", 0.0, text},
            };
            GameState& state = Game_State();
            const int32_t saved = state.asyncLoad;
            state.asyncLoad = DS_MapBuild(3, triples);
            // The destructor runs at the end of each message, after both event calls below, so the
            // map lives just as long as its handlers need it.
            struct Restore {
                GameState& s;
                int32_t saved;
                ~Restore()
                {
                    if (s.asyncLoad >= 0) DS_MapDestroy(s.asyncLoad);
                    s.asyncLoad = saved;
                }
            } restore{state, giveBack ? saved : -1};
            // Sequence instances hear the message first, then the room's ordinary event pass.
            Sequence_PerformEventAll(EVENT_OTHER, EVENT_OTHER_BROADCAST_MESSAGE);
            EventPass_Run(EVENT_OTHER, EVENT_OTHER_BROADCAST_MESSAGE, EventPass_TakeStamp(), kBroadcastSkip);
        }
    }
}

} // namespace

void Sequence_BroadcastMessages() { Broadcast(s_messages, "sequence event", false); }

// Serves a head without a placed instance, so the caller gives the range and the element id. The
// entries go to the sprite queue, which is broadcast and cleared apart from the others.
void CSequence::QueueMessageEvents(int32_t elementId, double fps, float speedFactor, float direction,
                                   float fromHead, float toHead) const
{
    CollectKeys(this, messageEventKeyframes, StepOf(this, fps, speedFactor), direction, fromHead, toHead, false,
                [&](Keyframe* k) { s_spriteMessages.push_back({k, elementId, nullptr}); });
}

void Sprite_BroadcastMessages() { Broadcast(s_spriteMessages, "sprite event", true); }
void Sprite_ClearMessageQueue() { s_spriteMessages.clear(); }
int32_t Sequence_SpriteMessageCount() { return static_cast<int32_t>(s_spriteMessages.size()); }

void Sequence_RunMoments()
{
    // The size is read again each time round and the entry is copied, so a moment may queue
    // further moments, which then run in this same loop.
    for (size_t i = 0; i < s_moments.size(); ++i) {
        const PendingSequenceEntry entry = s_moments[i];
        if (!entry.keyframe || !entry.instance) continue;
        CTrackKeyBase* key = entry.keyframe->GetFirstKey();
        if (!key) continue;
        RValue* member = key->FindMemberByName("event");
        if (HoldsMethod(member)) CallMethod(member, entry.instance);
    }
}

// A sequence that lacks the member, or holds something other than a method in it, is passed over
// silently.
void Sequence_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t subtype, bool all)
{
    if (!instance) return;
    const char* name = MemberName(type, subtype, all);
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    if (!name || !sequence) return;
    RValue* member = sequence->FindMemberByName(name);
    if (HoldsMethod(member)) CallMethod(member, instance);
}

void Sequence_PerformEventAll(int32_t type, int32_t subtype)
{
    CRoom* room = Room_Current();
    // An event without a method name ends here, before any element of the room is looked up.
    if (!room || !MemberName(type, subtype, true)) return;
    for (int32_t i = 0; i < static_cast<int32_t>(room->sequenceElements.size()); ++i) {
        auto* element = static_cast<CSequenceElement*>(
            CLayerManager::GetElementFromID(room, room->sequenceElements[static_cast<size_t>(i)]));
        if (!element || element->kind != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = CSequenceManager::GetInstance(element->instanceId);
        // Paused and finished instances do not take part.
        if (!instance || instance->paused || instance->finished) continue;
        Sequence_PerformEvent(instance, type, subtype, true);
    }
}

void CSequenceInstance::Pause()
{
    // Leaving early when already paused keeps the sounds from being paused, and the instances
    // detached, a second time.
    if (paused) return;
    paused = true;
    Sequence_PauseSounds(this, true);
    DetachInstances();
}

// Undoes the flag and the sound pause. Nothing is attached again here, although Pause detached the
// instances.
void CSequenceInstance::Play()
{
    if (!paused) return;
    paused = false;
    Sequence_PauseSounds(this, false);
}
