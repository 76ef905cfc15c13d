/*
 * Holds keyframe animation data as garbage-collected objects: a sequence links its tracks, a track
 * links its children and may own a keyframe store, and each keyframe maps channels to keys. Every
 * edit that counts takes a stamp from one shared counter, and IsChangedSince pulls newer stamps up
 * from the parts only when somebody asks. Stores keep their keyframes sorted by frame because
 * insertion and the range and time lookups bisect; a moved keyframe merely raises a shared count,
 * and a store sorts again at its next query. Tracks are also listed by id in a table, through
 * which one track can borrow another's keyframes.
 */
#include "anim/sequence_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "anim/anim_curve.h"
#include "anim/sequence_instance_properties.h"
#include "anim/sequence_key_properties.h"
#include "anim/sequence_keyframe_properties.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_properties.h"
#include "anim/sequence_track_properties.h"
#include "core/gc.h"
#include "core/value.h"
#include "sound/audio_structs.h"

namespace
{

// The next stamp to hand out, shared by all objects here, so a larger stamp means a later change
// whichever object took it.
int32_t s_changeCounter = 1;
// Counts the keyframes scripts moved, so that a store sorts only after one did.
int32_t s_keyframeMoves = 0;
// Not reset together with the table, so tracks made after a reset do not reuse earlier ids.
int32_t s_nextTrackId = 0;
IntHashMap<CSequenceBaseTrack*>* s_trackTable = nullptr;

// Makes the table on first use. SequenceTrack_Find and SequenceTrack_TableCount test the pointer
// themselves, so that a mere lookup does not create it.
IntHashMap<CSequenceBaseTrack*>& TrackTable()
{
    if (!s_trackTable) s_trackTable = new IntHashMap<CSequenceBaseTrack*>(8);
    return *s_trackTable;
}

struct TrackTypeName {
    const char* name;
    int32_t type;
};
constexpr TrackTypeName kTrackTypes[] = {
    {"GraphicTrack", TRACK_GRAPHIC},
    {"AudioTrack", TRACK_AUDIO},
    {"RealTrack", TRACK_REAL},
    {"ColourTrack", TRACK_COLOUR},
    {"BoolTrack", TRACK_BOOL},
    {"StringTrack", TRACK_STRING},
    {"SequenceTrack", TRACK_SEQUENCE},
    {"ClipMaskTrack", TRACK_CLIPMASK},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK},
    {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT},
    {"GroupTrack", TRACK_GROUP},
    {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_INSTANCE},
    {"TextTrack", TRACK_TEXT},
    {"ParticleTrack", TRACK_PARTICLE},
    {"AudioEffectTrack", TRACK_AUDIO_EFFECT},
};

// Takes the type as an argument because it runs while the base class is being constructed, before
// the track's own `type` member is set.
const char* TrackClassName(int32_t type)
{
    switch (type) {
    case TRACK_REAL:
        return "SequenceRealTrack";
    case TRACK_COLOUR:
        return "SequenceColourTrack";
    case TRACK_AUDIO_EFFECT:
        return "SequenceAudioEffectTrack";
    case TRACK_CLIPMASK:
        return "SequenceClipMaskTrack";
    default:
        return "SequenceTrack";
    }
}

// Indexed by event kind, so the order must follow the kind numbers. The sequence constructor also
// walks it to create one script member per event.
constexpr const char* kEventMemberNames[kSequenceEventMemberCount] = {
    "event_create",     "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system", "event_broadcast_message",
};

// The span a keyframe covers for KeyAtTime: its length, or up to the next
// keyframe when it stretches (unbounded for the last).
float SpanOf(Keyframe* const* keys, int32_t count, int32_t i)
{
    const Keyframe* k = keys[i];
    if (!k->stretch) return k->length;
    // A stretched keyframe ignores its own length: at frame 10 with the next one at 25 it spans
    // 15.
    if (i + 1 < count) return keys[i + 1]->frame - k->frame;
    // With an infinite span the test `time < frame + span` holds for any finite time at or after
    // the keyframe.
    return std::numeric_limits<float>::infinity();
}

// A frame that is not a number sorts last, so the order stays a strict weak one.
float SortFrame(const Keyframe* k)
{
    return std::isnan(k->frame) ? std::numeric_limits<float>::infinity() : k->frame;
}

// Stable, so keyframes on the same frame keep their relative order however often a store is sorted
// again.
void StableSortByFrame(Keyframe** keys, int32_t count)
{
    std::stable_sort(keys, keys + count,
                     [](const Keyframe* a, const Keyframe* b) { return SortFrame(a) < SortFrame(b); });
}

} // namespace

// ---- track types ----

int32_t SequenceTrack_TypeOfName(const char* name)
{
    // The comparison is case sensitive. Null and unknown names both give 0.
    if (!name) return 0;
    for (const TrackTypeName& t : kTrackTypes)
        if (std::strcmp(t.name, name) == 0) return t.type;
    return 0;
}

// True for the kinds whose tracks get a keyframe store. Groups and the three clip mask kinds have
// none. SequenceKey_Create must know every kind listed here, or a store would exist that no key
// can be made for.
bool SequenceTrack_HasKeys(int32_t type)
{
    switch (type) {
    case TRACK_GRAPHIC:
    case TRACK_AUDIO:
    case TRACK_REAL:
    case TRACK_COLOUR:
    case TRACK_BOOL:
    case TRACK_STRING:
    case TRACK_SEQUENCE:
    case TRACK_SPRITE_FRAMES:
    case TRACK_INSTANCE:
    case TRACK_TEXT:
    case TRACK_PARTICLE:
    case TRACK_AUDIO_EFFECT:
        return true;
    default:
        return false;
    }
}

bool SequenceTrack_IsParameter(int32_t type)
{
    return type == TRACK_REAL || type == TRACK_COLOUR || type == TRACK_AUDIO_EFFECT;
}

const char* Sequence_EventMemberName(int32_t kind)
{
    // An out-of-range kind gives null instead of reading past the table.
    return kind >= 0 && kind < kSequenceEventMemberCount ? kEventMemberNames[kind] : nullptr;
}

// ---- the base ----

int32_t Sequence_ChangeCounter()
{
    return s_changeCounter;
}

CSequenceBaseClass::CSequenceBaseClass(int32_t kind, const char* className) : VVObjectBase(0, RV_UNSET)
{
    Register(kind);
    InitStructObject(this);
    OBJECT_KIND = kind;
    SetClassName(className);
    // A new object takes a stamp of its own, so it counts as changed for anyone holding an earlier
    // one. checkStamp ends up below the counter, which makes the first query look at the parts.
    changeStamp = checkStamp = s_changeCounter++;
}

// Walks the parts at most once per counter value: while no stamp has been taken since the last
// query, the stored answer still holds. A changeStamp of 7 is a change for a caller holding 6, but
// not for one holding 7.
bool CSequenceBaseClass::IsChangedSince(int32_t stamp)
{
    if (checkStamp < s_changeCounter) {
        Invalidate();
        // Set after Invalidate, which asks the parts in turn. The part links it follows must
        // therefore form no cycle, or the walk would not end.
        checkStamp = s_changeCounter;
    }
    return stamp < changeStamp;
}

void CSequenceBaseClass::TakeStamp()
{
    // Stores the current value and then raises the counter, which also makes every other object's
    // checkStamp stale, so owners notice the change at their next query.
    changeStamp = s_changeCounter++;
}

// The copy belongs to the caller; the destructors here release such texts with VM_Free. Null stays
// null.
char* Sequence_CopyText(const char* text)
{
    return text ? VM_StrDup(text) : nullptr;
}

// ---- keys ----

CTrackKeyBase::CTrackKeyBase(int32_t type, const char* className)
    : CSequenceBaseClass(OBJKIND_SEQUENCE_KEYFRAME_DATA, className), keyType(type)
{
    prototype = SequenceKeyProperties_Prototype(type);
    // The write barrier tells the collector that this object now refers to the prototype. A
    // managed pointer stored without one could be missed by a collection in progress.
    GC_WriteBarrier(this, prototype);
}

void CTrackKeyBase::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    // The way back up is reported as well, so a script holding just a key keeps the keyframe
    // around it. The cycle this makes is no problem for a tracing collector.
    visitor.Object(keyframe);
}

void CCurveTrackKey::VisitReferences(GCVisitor& visitor)
{
    CTrackKeyBase::VisitReferences(visitor);
    // A curve named by index is held by number only, so it is looked up at each visit to keep it
    // alive along with the key.
    visitor.Object(CAnimCurveManager::GetCurve(curveIndex));
    visitor.Object(embeddedCurve);
}

void CSequenceTrackKey::VisitReferences(GCVisitor& visitor)
{
    CTrackKeyBase::VisitReferences(visitor);
    visitor.Object(CSequenceManager::GetSequence(sequenceIndex));
}

// Pointer and flag must change together, because Keyframe::Invalidate chooses by the flag between
// the embedded curve and the one named by index.
void CCurveTrackKey::SetEmbeddedCurve(CAnimCurve* curve)
{
    embeddedCurve = curve;
    hasEmbeddedCurve = curve != nullptr;
    if (curve) GC_WriteBarrier(this, curve);
}

CStringTrackKey::~CStringTrackKey()
{
    VM_Free(value);
}
CTextTrackKey::~CTextTrackKey()
{
    VM_Free(text);
}

CMessageEventKey::~CMessageEventKey()
{
    // The texts and the array come from different allocators, so each text is released with
    // VM_Free before the array goes with MEM_FREE.
    for (int32_t i = 0; i < eventCount; ++i)
        VM_Free(events[i]);
    MEM_FREE(events);
}

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(KEY_MOMENT_EVENT, "SequenceKeyframeData")
{
    // The script member exists from the start with -1, so reading it before anything is assigned
    // gives a number.
    AddReal("event", -1.0);
}
CMomentEventKey::~CMomentEventKey()
{
    VM_Free(scriptName);
}

// Makes an empty key for a track kind or for one of the two event kinds. Kinds without keys, such
// as groups, give null, so the caller has to check.
CTrackKeyBase* SequenceKey_Create(int32_t keyType)
{
    switch (keyType) {
    case TRACK_GRAPHIC:
        return new CGraphicTrackKey();
    case TRACK_AUDIO:
        return new CAudioTrackKey();
    case TRACK_REAL:
        return new CRealTrackKey();
    case TRACK_COLOUR:
        return new CColorTrackKey();
    case TRACK_BOOL:
        return new CBoolTrackKey();
    case TRACK_STRING:
        return new CStringTrackKey();
    case TRACK_SEQUENCE:
        return new CSequenceTrackKey();
    case TRACK_SPRITE_FRAMES:
        return new CSpriteFramesTrackKey();
    case TRACK_INSTANCE:
        return new CInstanceTrackKey();
    case TRACK_TEXT:
        return new CTextTrackKey();
    case TRACK_PARTICLE:
        return new CParticleTrackKey();
    case TRACK_AUDIO_EFFECT:
        return new CAudioEffectTrackKey();
    case KEY_MESSAGE_EVENT:
        return new CMessageEventKey();
    case KEY_MOMENT_EVENT:
        return new CMomentEventKey();
    default:
        return nullptr;
    }
}

// ---- keyframes ----

Keyframe::Keyframe() : CSequenceBaseClass(OBJKIND_SEQUENCE_KEYFRAME, "SequenceKeyframe")
{
    prototype = SequenceKeyframeProperties_Prototype();
    GC_WriteBarrier(this, prototype);
}

void Keyframe::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    channels.ForEach([&](int32_t, CTrackKeyBase* key) { visitor.Object(key); });
}

// Raises changeStamp to the newest stamp among the keys and, for the two kinds driven by curves,
// the curves they follow. The cast below relies on keys of those kinds being curve keys.
void Keyframe::Invalidate()
{
    // Taken before the walk, so each part is compared with the stamp the keyframe had at the start
    // and not with one raised by an earlier part.
    const int32_t s0 = changeStamp;
    const bool byCurve = keyType == TRACK_REAL || keyType == TRACK_AUDIO_EFFECT;
    auto fold = [&](CSequenceBaseClass* part) {
        if (part && part->IsChangedSince(s0)) changeStamp = std::max(changeStamp, part->changeStamp);
    };
    channels.ForEach([&](int32_t, CTrackKeyBase* key) {
        // A key changes with its own fields and with the curve it follows.
        fold(key);
        if (!byCurve) return;
        const auto* k = static_cast<const CCurveTrackKey*>(key);
        fold(k->hasEmbeddedCurve ? k->embeddedCurve : CAnimCurveManager::GetCurve(k->curveIndex));
    });
}

// To be called after a keyframe's frame has changed. The count is shared, so each store sorts once
// more at its next query, whether or not the moved keyframe is its own.
void Keyframe::NoteMoved()
{
    ++s_keyframeMoves;
    TakeStamp();
}

void Keyframe::PutKey(CTrackKeyBase* key)
{
    // A key belongs to one keyframe at a time. Leaving the old one first also covers a key already
    // held here, which would otherwise stay listed under its former channel.
    if (key->keyframe) key->keyframe->DropKey(key);
    // The key that held the channel loses its link back, so a later DropKey or PutKey on it does
    // not disturb this keyframe.
    if (CTrackKeyBase** held = channels.Find(key->channel)) {
        (*held)->keyframe = nullptr;
        channels.Delete(key->channel);
    }
    channels.Insert(key->channel, key);
    key->keyframe = this;
    GC_WriteBarrier(this, key);
    GC_WriteBarrier(key, this);
    TakeStamp();
}

// Searches by pointer and not by channel, so the entry is found even if the key's channel number
// no longer matches the one it was filed under.
void Keyframe::DropKey(CTrackKeyBase* key)
{
    bool found = false;
    int32_t at = 0;
    channels.ForEach([&](int32_t channel, CTrackKeyBase* held) {
        if (held == key && !found) {
            found = true;
            at = channel;
        }
    });
    // Deleted after the walk, because removing an entry would change the map while ForEach is
    // going through it.
    if (found) channels.Delete(at);
    if (key->keyframe == this) key->keyframe = nullptr;
    TakeStamp();
}

// First means first in the table's slot order, which need not be the lowest channel. It is meant
// for keyframes whose kind uses a single key; an empty map gives null.
CTrackKeyBase* Keyframe::GetFirstKey() const
{
    for (int32_t i = 0; i < channels.Capacity(); ++i)
        if (channels.IsLive(i)) return channels.ElementAt(i).value;
    return nullptr;
}

// ---- stores ----

CKeyFrameStore::CKeyFrameStore(int32_t type)
    : CSequenceBaseClass(OBJKIND_SEQUENCE_KEYFRAME_STORE, "SequenceKeyframeStore"), keyType(type)
{
    RValue property;
    property.flags = 0;
    RValue_InitObject(&property, SequenceProperties_StoreKeyframes());
    // Gives the store object a script member named `keyframes`, backed by the shared property
    // object.
    Struct_StoreMember(this, FindOrCreateMemberByName("keyframes"), &property);
}

CKeyFrameStore::~CKeyFrameStore()
{
    MEM_FREE(keys);
}

void CKeyFrameStore::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    for (int32_t i = 0; i < keyCount; ++i)
        visitor.Object(keys[i]);
}

// Lifts the store's stamp to that of its newest keyframe: with the store at 5 and keyframes at 3
// and 9 it becomes 9. Each keyframe refreshes its own stamp first, inside IsChangedSince.
void CKeyFrameStore::Invalidate()
{
    const int32_t s0 = changeStamp;
    for (int32_t i = 0; i < keyCount; ++i)
        if (keys[i]->IsChangedSince(s0)) changeStamp = std::max(changeStamp, keys[i]->changeStamp);
}

void CKeyFrameStore::Reserve(int32_t count)
{
    if (count <= keyCapacity) return;
    // Capacity doubles from 1, so a request for 5 on an empty store goes 1, 2, 4, 8. Adding
    // keyframes one by one then seldom moves the array.
    int32_t capacity = keyCapacity == 0 ? 1 : keyCapacity;
    while (capacity < count)
        capacity *= 2;
    keys = static_cast<Keyframe**>(MEM_REALLOC(keys, sizeof(Keyframe*) * static_cast<size_t>(capacity)));
    keyCapacity = capacity;
}

bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool disabled,
                                 KeyChannelMap& channelMap)
{
    // A script may have moved keyframes since the last sort, and bisecting an unsorted array could
    // give a wrong place or miss a duplicate.
    KeepOrder();
    // The first keyframe after the frame, by bisection.
    const int32_t at =
        static_cast<int32_t>(std::upper_bound(keys, keys + keyCount, frame,
                                              [](float f, const Keyframe* k) { return f < k->frame; }) -
                             keys);
    // Two keyframes may not share a frame here. With frames 0, 10 and 20, adding 10 finds place 2,
    // sees 10 just before it and refuses; channelMap is still the caller's then, as nothing has
    // been moved out of it.
    if (at > 0 && keys[at - 1]->frame == frame) return false;
    Reserve(keyCount + 1);
    // Opens a gap at the insertion point. The ranges overlap, hence memmove; Reserve has to run
    // first, as it may move the array and must leave room for the extra entry.
    std::memmove(keys + at + 1, keys + at, sizeof(Keyframe*) * static_cast<size_t>(keyCount - at));
    auto* k = new Keyframe();
    k->frame = frame;
    k->length = length;
    k->stretch = stretch;
    k->disabled = disabled;
    k->keyType = keyType;
    k->channels = std::move(channelMap);
    k->channels.ForEach([&](int32_t, CTrackKeyBase* key) {
        // A key taken from another keyframe is removed there first, so it is never listed in two
        // of them.
        if (key->keyframe && key->keyframe != k) key->keyframe->DropKey(key);
        key->keyframe = k;
        GC_WriteBarrier(k, key);
        GC_WriteBarrier(key, k);
    });
    keys[at] = k;
    ++keyCount;
    GC_WriteBarrier(this, k);
    k->TakeStamp();
    TakeStamp();
    return true;
}

// Replaces the whole content with `list`, sorted by frame; a negative count empties the store. The
// entries must not be null, since sorting reads their frames. Unlike AddKeyframe it keeps
// keyframes that share a frame.
void CKeyFrameStore::SetKeyframes(Keyframe* const* list, int32_t count)
{
    if (count < 0) count = 0;
    Reserve(count);
    for (int32_t i = 0; i < count; ++i)
        keys[i] = list[i];
    keyCount = count;
    StableSortByFrame(keys, keyCount);
    sortedAtMove = s_keyframeMoves;
    // One bulk barrier covers all the new pointers in place of one for each entry.
    GC_WriteBarrierBulk(this);
    TakeStamp();
}

// Sorts at once and takes a stamp, so owners see a change. KeepOrder restores the order too, but
// only when needed and without a stamp.
void CKeyFrameStore::Resort()
{
    StableSortByFrame(keys, keyCount);
    sortedAtMove = s_keyframeMoves;
    TakeStamp();
}

void CKeyFrameStore::KeepOrder() const
{
    // Compares the shared move count with its value at the last sort, so a query with nothing
    // moved costs one comparison.
    if (sortedAtMove == s_keyframeMoves) return;
    StableSortByFrame(keys, keyCount);
    sortedAtMove = s_keyframeMoves;
}

// Finds the keyframes touched by a step from a to b and returns them as indices in the direction
// of travel, so first is greater than last when a > b. The result is false, with the outputs
// untouched, when none is touched.
bool CKeyFrameStore::KeysInRange(float a, float b, int32_t* first, int32_t* last, float direction,
                                 bool edgeFlag, float edgeValue) const
{
    if (keyCount == 0) return false;
    KeepOrder();
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const bool reversed = a > b;
    bool endAtLoCounts, startAtHiCounts;
    if (direction > 0.0f) {
        // Going forward, a keyframe that starts exactly at the upper end is left to the next step,
        // which begins there. At the edge given by edgeValue no such step follows, so it counts
        // already.
        endAtLoCounts = true;
        startAtHiCounts = edgeFlag && hi == edgeValue;
    } else {
        // Going backward the roles swap: a start at the upper end counts, and an end at the lower
        // one counts only at frame 0 with edgeFlag set.
        startAtHiCounts = true;
        endAtLoCounts = edgeFlag && lo == 0.0f;
    }
    const Keyframe* firstKey = keys[0];
    if (firstKey->frame > hi || (firstKey->frame == hi && !startAtHiCounts)) return false;
    const Keyframe* lastKey = keys[keyCount - 1];
    // A stretched last keyframe has no end of its own, so only a fixed length allows this early
    // way out.
    if (!lastKey->stretch) {
        const float end = lastKey->frame + lastKey->length;
        if (end < lo || (end == lo && !endAtLoCounts)) return false;
    }
    // The last keyframe starting at or before lo (0 when none).
    int32_t lower = 0, upper = keyCount, mid = keyCount / 2;
    while (mid != lower) {
        if (keys[mid]->frame <= lo)
            lower = mid;
        else
            upper = mid;
        mid = (lower + upper) / 2;
    }
    int32_t start = mid;
    const float startEnd = keys[start]->frame + keys[start]->length;
    // The keyframe found may have ended before the range, and then the next one is the first
    // candidate. With keyframes of length 1 at 0, 10 and 20 and a forward step from 5 to 10, start
    // becomes 1.
    if (lo > startEnd || (lo == startEnd && !endAtLoCounts)) ++start;
    // The last keyframe starting before hi (or at hi when that counts).
    lower = 0;
    upper = keyCount;
    mid = keyCount / 2;
    while (mid != lower) {
        const float f = keys[mid]->frame;
        if (startAtHiCounts ? f <= hi : f < hi)
            lower = mid;
        else
            upper = mid;
        mid = (lower + upper) / 2;
    }
    const int32_t end = mid;
    // Happens when the range falls into a gap. In the forward step from 5 to 10 the last start
    // before 10 is index 0, which is below start 1, so nothing is touched.
    if (end < start) return false;
    *first = reversed ? end : start;
    *last = reversed ? start : end;
    return true;
}

// Splits one playback step into at most two straight ranges and looks up each with KeysInRange.
// Slot 0 holds the part before a wrap or bounce, slot 1 the part after it; a slot that finds
// nothing stays at -1. An unknown loopMode finds nothing.
bool CKeyFrameStore::FindKeys(int32_t loopMode, float speed, float sequenceLength, float from, float to,
                              float direction, int32_t first[2], int32_t last[2], bool edgeFlag,
                              bool forceSplit) const
{
    first[0] = first[1] = last[0] = last[1] = -1;
    KeepOrder();
    bool found0 = false, found1 = false;
    const bool forward = direction > 0.0f;
    switch (loopMode) {
    case 0:
        found0 = KeysInRange(from, to, &first[0], &last[0], direction, edgeFlag, sequenceLength);
        break;
    case 1:
        // A position that has moved against the direction must have wrapped; forceSplit says so
        // when the numbers alone do not show it.
        if (forward ? (!forceSplit && from <= to) : (!forceSplit && to <= from)) {
            found0 = KeysInRange(from, to, &first[0], &last[0], direction, edgeFlag, sequenceLength);
        } else {
            // Example for a wrap forward with length 60, from 58 to 2: slot 0 covers 58 to 60 and
            // slot 1 covers 0 to 2.
            const float edge = forward ? sequenceLength : 0.0f;
            const float restart = forward ? 0.0f : sequenceLength;
            // Already standing on the edge, the first part is empty and is left out so the
            // keyframe there is not reported again.
            if (!(edgeFlag && from == edge))
                found0 = KeysInRange(from, edge, &first[0], &last[0], direction, edgeFlag, sequenceLength);
            found1 = KeysInRange(restart, to, &first[1], &last[1], direction, edgeFlag, sequenceLength);
        }
        break;
    case 2: {
        // A step shorter than 99% of a full step is taken as a bounce.
        const float threshold = speed > 0.0f ? (1.0f / speed) * 0.99f : 0.0f;
        const bool single = forward ? (!forceSplit && from <= to && to - from >= threshold)
                                    : (!forceSplit && to <= from && from - to >= threshold);
        if (single) {
            found0 = KeysInRange(from, to, &first[0], &last[0], direction, false, -1.0f);
        } else {
            // `direction` is the one after the bounce, so moving forward now means the turn was at
            // 0. From 3 to 2 with direction 1, slot 0 covers 3 back to 0 and slot 1 covers 0 up to
            // 2.
            const float edge = forward ? 0.0f : sequenceLength;
            const bool skip = edgeFlag && (forward ? from <= 0.0f : sequenceLength <= from);
            // The part before the bounce ran the other way, hence the negated direction.
            if (!skip) found0 = KeysInRange(from, edge, &first[0], &last[0], -direction, false, -1.0f);
            found1 = KeysInRange(edge, to, &first[1], &last[1], direction, edgeFlag, sequenceLength);
        }
        break;
    }
    default:
        break;
    }
    return found0 || found1;
}

// Bisects for the keyframe whose span contains `time`, start included and end excluded. Gaps,
// times before the first keyframe and an empty store give -1.
int32_t CKeyFrameStore::KeyAtTime(float time, float endTime) const
{
    KeepOrder();
    if (keyCount == 0) return -1;
    auto covers = [&](int32_t i) {
        return keys[i]->frame <= time && time < keys[i]->frame + SpanOf(keys, keyCount, i);
    };
    int32_t lower = 0, upper = keyCount, mid = keyCount / 2;
    while (mid != lower) {
        if (covers(mid)) return mid;
        if (keys[mid]->frame <= time)
            lower = mid;
        else
            upper = mid;
        mid = (lower + upper) / 2;
    }
    if (covers(mid)) return mid;
    // The end of a span is normally excluded. This lets the last keyframe still answer at the very
    // end of playback when it reaches exactly that far.
    if (mid == keyCount - 1 && time == endTime && keys[mid]->frame + SpanOf(keys, keyCount, mid) == endTime)
        return mid;
    return -1;
}

// A stretched keyframe reports one less than its distance to the next: frames 10 and 20 give 9.
// For the last one the sequence length takes the place of the next frame, so frame 10 of 60 gives
// 49. An index out of range gives 0.
float CKeyFrameStore::KeyLength(int32_t index, float sequenceLength) const
{
    if (index < 0 || index >= keyCount) return 0.0f;
    const Keyframe* k = keys[index];
    if (!k->stretch) return k->length;
    if (index + 1 < keyCount) return keys[index + 1]->frame - k->frame - 1.0f;
    return sequenceLength - k->frame - 1.0f;
}

// ---- tracks ----

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType, bool withStore)
    : CSequenceBaseClass(OBJKIND_SEQUENCE_TRACK, TrackClassName(trackType)), id(s_nextTrackId++),
      type(trackType)
{
    // The table stores a plain pointer and is not what keeps a track alive; PreFree takes the
    // entry out again.
    TrackTable().Insert(id, this);
    prototype = SequenceTrackProperties_Prototype(type);
    GC_WriteBarrier(this, prototype);
    // withStore is only a wish: a kind without keys gets no store even when it is true.
    if (withStore && SequenceTrack_HasKeys(type)) {
        store = new CKeyFrameStore(type);
        GC_WriteBarrier(this, store);
    }
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    VM_Free(name);
    if (tags) {
        // The map holds plain pointers to the tags, so each tag is deleted before the map.
        tags->ForEach([](int32_t, TrackTag* tag) { delete tag; });
        delete tags;
    }
}

void CSequenceBaseTrack::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    visitor.Object(store);
    for (CAnimCurve* c : curves)
        visitor.Object(c);
    visitor.Object(parent);
    visitor.Object(sequence);
    for (CSequenceBaseTrack* child = firstChild; child; child = child->next)
        visitor.Object(child);
    // The later siblings follow from the next one: holding the first track of
    // a list keeps the list.
    visitor.Object(next);
    // A link tag stores just a track id. Reporting the linked track and the store at the end of
    // the chain keeps both alive while this track can still read from them.
    visitor.Object(GetLinkedKeyframeStore());
    visitor.Object(GetLinkedTrack());
    visitor.Object(bus);
    visitor.Object(effect);
}

void CSequenceBaseTrack::PreFree()
{
    // A curve already gone from the manager is skipped, so it is not removed twice.
    for (CAnimCurve* c : curves)
        if (CAnimCurveManager::Contains(c)) CAnimCurveManager::RemoveCurve(c);
    if (s_trackTable) {
        CSequenceBaseTrack** listed = s_trackTable->Find(id);
        // The entry is deleted only while it still names this track. The table itself may already
        // have been reset, which the test above allows for.
        if (listed && *listed == this) s_trackTable->Delete(id);
    }
    CSequenceBaseClass::PreFree();
}

// Resolves the link by id on every call, so a track that has left the table simply reads as no
// link.
CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() const
{
    if (!tags) return nullptr;
    TrackTag* const* tag = tags->Find(TRACK_TAG_LINK);
    return tag ? SequenceTrack_Find((*tag)->linkedTrackId) : nullptr;
}

CKeyFrameStore* CSequenceBaseTrack::GetLinkedKeyframeStore() const
{
    // A chain is at most as long as the track table; a longer walk is a cycle.
    const CSequenceBaseTrack* track = this;
    for (int32_t steps = SequenceTrack_TableCount(); steps >= 0; --steps) {
        const CSequenceBaseTrack* next = track->GetLinkedTrack();
        // Also stops on returning to the starting track. If A links to B and B back to A, asking A
        // ends at B and gives B's store.
        if (!next || next == this) break;
        track = next;
    }
    return track->store;
}

int32_t CSequenceBaseTrack::GetKeyframeCount() const
{
    // A linked track's count comes from the end of its chain; the track's own store is used only
    // when there is no link.
    const CSequenceBaseTrack* linked = GetLinkedTrack();
    const CKeyFrameStore* s = linked ? linked->GetLinkedKeyframeStore() : store;
    return s ? s->GetKeyCount() : 0;
}

bool CSequenceBaseTrack::IsEnabled() const
{
    return !HasTag(TRACK_TAG_DISABLE);
}
bool CSequenceBaseTrack::IsVisible() const
{
    return !HasTag(TRACK_TAG_INVISIBLE);
}

// Gives a fractional image index at x, moving evenly from this keyframe's image to the next one's.
// With image 0 at frame 0, image 5 at frame 10 and x = 4 inside the first span, the result is 4 /
// 10 * 5 = 2. Without a covering keyframe it is -1.
float CSequenceBaseTrack::GetImageIndexAt(float x) const
{
    if (!store || store->keyCount == 0) return -1.0f;
    Keyframe* const* keys = store->keys;
    const int32_t count = store->keyCount;
    auto holds = [&](int32_t i) {
        return keys[i]->frame <= x && x < keys[i]->frame + SpanOf(keys, count, i);
    };
    int32_t lower = 0, upper = count, mid = count / 2;
    bool found = false;
    while (mid != lower) {
        if (holds(mid)) {
            found = true;
            break;
        }
        if (keys[mid]->frame <= x)
            lower = mid;
        else
            upper = mid;
        mid = (lower + upper) / 2;
    }
    if (!found && !holds(mid)) return -1.0f;
    const Keyframe* k = keys[mid];
    const Keyframe* n = mid + 1 < count ? keys[mid + 1] : nullptr;
    const auto* a = static_cast<const CSpriteFramesTrackKey*>(k->GetFirstKey());
    const auto* b = n ? static_cast<const CSpriteFramesTrackKey*>(n->GetFirstKey()) : nullptr;
    // A keyframe without a key borrows the next one's image, if there is one.
    if (!a) return b ? static_cast<float>(b->imageIndex) : -1.0f;
    const float ai = static_cast<float>(a->imageIndex);
    if (b) return ai + (x - k->frame) / (n->frame - k->frame) * (static_cast<float>(b->imageIndex) - ai);
    // With no following key the index rises by one over the keyframe's length: image 3 at frame 10
    // with length 4 gives 3.25 at x = 11. A length of 0 is taken as 1 to avoid dividing by zero.
    const float e = k->length == 0.0f ? k->frame + 1.0f : k->frame + k->length;
    return ai + (x - k->frame) / (e - k->frame);
}

void CSequenceBaseTrack::AddTag(int32_t kind, int32_t linkedTrackId)
{
    if (!tags) tags = new TrackTagMap(8);
    auto* tag = new TrackTag();
    tag->kind = kind;
    tag->linkedTrackId = linkedTrackId;
    // A track has one tag per kind. The old tag object must be deleted here, as the map would
    // otherwise lose the only pointer to it.
    if (TrackTag* const* old = tags->Find(kind)) delete *old;
    tags->Insert(kind, tag);
}

void CSequenceBaseTrack::RemoveTag(int32_t kind)
{
    if (!tags) return;
    if (TrackTag* const* tag = tags->Find(kind)) {
        delete *tag;
        tags->Delete(kind);
    }
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve)
{
    curves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

// Puts the child at the front, so pushing A and then B gives the order B, A. The child must be in
// no list yet, because its links are overwritten without unlinking it.
void CSequenceBaseTrack::PushChild(CSequenceBaseTrack* child)
{
    child->parent = this;
    child->prev = nullptr;
    child->next = firstChild;
    if (firstChild)
        firstChild->prev = child;
    else
        lastChild = child;
    firstChild = child;
    GC_WriteBarrier(this, child);
    GC_WriteBarrier(child, this);
}

void CSequenceBaseTrack::UnlinkChild(CSequenceBaseTrack* child)
{
    // A child of another parent is ignored. Otherwise each neighbour is joined to the other one,
    // or the parent's first or last pointer takes over where a neighbour is missing.
    if (!child || child->parent != this) return;
    (child->prev ? child->prev->next : firstChild) = child->next;
    (child->next ? child->next->prev : lastChild) = child->prev;
    child->parent = child->prev = child->next = nullptr;
}

// A track sits either below a parent or directly in a sequence, and both lists use the same prev
// and next links. Whichever holds it lets go; a loose track is left as it is.
void CSequenceBaseTrack::Detach()
{
    if (parent) parent->UnlinkChild(this);
    if (sequence) sequence->UnlinkTrack(this);
}

// Puts newChild in the place of the first child of the given type, keeping the order of the
// others. Without such a child it goes to the front, and a null newChild just removes the old one.
void CSequenceBaseTrack::ReplaceChildOfType(CSequenceBaseTrack* newChild, int32_t childType)
{
    CSequenceBaseTrack* old = firstChild;
    while (old && old->type != childType)
        old = old->next;
    if (old && old == newChild) return;
    // Must come before the neighbours of `old` are read: newChild may be one of them, and
    // detaching it changes those links.
    if (newChild) newChild->Detach();
    if (!old) {
        if (newChild) PushChild(newChild);
        return;
    }
    CSequenceBaseTrack* before = old->prev;
    CSequenceBaseTrack* after = old->next;
    // What now follows `before`: the new child, or on a removal the old one's successor, which may
    // be null.
    CSequenceBaseTrack* in = newChild ? newChild : after;
    if (newChild) {
        newChild->parent = this;
        newChild->prev = before;
        newChild->next = after;
        if (after)
            after->prev = newChild;
        else
            lastChild = newChild;
        GC_WriteBarrier(this, newChild);
        GC_WriteBarrier(newChild, this);
    } else {
        if (after)
            after->prev = before;
        else
            lastChild = before;
    }
    if (before)
        before->next = in;
    else
        firstChild = in;
    old->parent = old->prev = old->next = nullptr;
}

CSequenceBaseTrack* SequenceTrack_Find(int32_t trackId)
{
    if (!s_trackTable) return nullptr;
    CSequenceBaseTrack** t = s_trackTable->Find(trackId);
    return t ? *t : nullptr;
}

int32_t SequenceTrack_TableCount()
{
    return s_trackTable ? s_trackTable->Used() : 0;
}

// Deletes the table but not the tracks in it. Lookups then find nothing until the next track is
// made, which starts a new table.
void SequenceTrack_ResetTable()
{
    delete s_trackTable;
    s_trackTable = nullptr;
}

// ---- sequences and instances ----

CSequence::CSequence() : CSequenceBaseClass(OBJKIND_SEQUENCE, "Sequence")
{
    prototype = SequenceProperties_Prototype();
    GC_WriteBarrier(this, prototype);
    for (const char* member : kEventMemberNames)
        AddReal(member, -1.0);
    messageEventKeyframes = new CKeyFrameStore(KEY_MESSAGE_EVENT);
    momentKeyframes = new CKeyFrameStore(KEY_MOMENT_EVENT);
    GC_WriteBarrier(this, messageEventKeyframes);
    GC_WriteBarrier(this, momentKeyframes);
}

CSequence::~CSequence()
{
    VM_Free(name);
}

// Visits the two event stores and every track in the list; the name is plain text and needs no
// visit.
void CSequence::VisitReferences(GCVisitor& visitor)
{
    CSequenceBaseClass::VisitReferences(visitor);
    visitor.Object(messageEventKeyframes);
    visitor.Object(momentKeyframes);
    for (CSequenceBaseTrack* t = firstTrack; t; t = t->next)
        visitor.Object(t);
}

void CSequence::UnlinkTrack(CSequenceBaseTrack* track)
{
    // A track that belongs elsewhere is ignored, so Detach and ClearTracks can call this without
    // looking first.
    if (!track || track->sequence != this) return;
    (track->prev ? track->prev->next : firstTrack) = track->next;
    (track->next ? track->next->prev : lastTrack) = track->prev;
    track->sequence = nullptr;
    track->prev = track->next = nullptr;
}

// Unlinks from the front until the list is empty and leaves the track objects to the collector. It
// relies on every listed track having `sequence` set to this one; otherwise UnlinkTrack would
// return early and the loop would not end.
void CSequence::ClearTracks()
{
    while (firstTrack)
        UnlinkTrack(firstTrack);
}

// Adds at the front, like PushChild, and expects a track that is in no list. Setting `sequence` is
// what later allows UnlinkTrack to remove it.
void CSequence::PushTrack(CSequenceBaseTrack* track)
{
    track->sequence = this;
    GC_WriteBarrier(track, this);
    track->prev = nullptr;
    track->next = firstTrack;
    if (firstTrack)
        firstTrack->prev = track;
    else
        lastTrack = track;
    firstTrack = track;
    GC_WriteBarrier(this, track);
}

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(OBJKIND_SEQUENCE_INSTANCE, "SequenceInstance")
{
    prototype = SequenceInstanceProperties_Prototype();
    GC_WriteBarrier(this, prototype);
    EvalPathMap_OwnKeys(soundMap);
    EvalPathMap_OwnKeys(instanceMap);
}
