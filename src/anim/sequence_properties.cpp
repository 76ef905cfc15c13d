/*
 * Connects scripts to the fields of a sequence through a table of property names, getters and
 * setters that becomes the prototype's native properties. A getter finds the array index at
 * argument 0; a scalar setter finds the new value at argument 0 and the index at argument 1. The
 * callbacks first turn self into a sequence or keyframe store and do nothing when that gives null.
 * Two static pointers hold the prototype and the stores' shared "keyframes" property from first
 * use until SequenceProperties_Forget.
 */
#include "anim/sequence_properties.h"

#include <cstdint>
#include <vector>

#include "anim/property_table.h"
#include "anim/sequence_object.h"
#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/value.h"
#include "platform/console.h"

namespace
{

VVObjectBase* s_prototype = nullptr;
VVObjectBase* s_storeKeyframes = nullptr;

constexpr const char* kIndexOutOfRange = kSequenceIndexOutOfRange;

// `position` differs by direction: getters pass 0, setters pass 1 because the new value comes
// first.
int64_t IndexOf(int argc, const RValue* args, int position)
{
    return SequenceProperty_Index(argc, args, position);
}
// On false the callers return at once, so a getter leaves `result` as it was and a setter leaves
// the field alone.
bool Scalar(int64_t index)
{
    return SequenceProperty_Scalar(index);
}
CSequence* SequenceOf(CInstance* self)
{
    return SequenceProperty_Self<CSequence>(self, OBJKIND_SEQUENCE);
}

// ---- getters and setters ----

void GetName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 0))) return;
    SequenceProperty_SetText(result, s->name);
}

void SetName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    // The sequence owns its name as a VM allocation, so the old text is released before the
    // pointer is replaced. A pointer to the old name kept elsewhere dangles after a rename.
    VM_Free(s->name);
    s->name = SequenceProperty_TextOf(&args[0]);
}

// A number property read as a real.
template <typename T, T CSequence::*Field>
void GetNumber(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 0))) return;
    // Both int32_t and float fit a double exactly, so no digits are lost here. A float field that
    // was set to 0.1 still reads back as about 0.10000000149, because the rounding happened when
    // it was stored.
    SequenceProperty_SetReal(result, static_cast<double>(s->*Field));
}

// A float property; `floor` (when set) replaces values not above it with 0.
template <float CSequence::*Field, int Floor>
void SetFloat(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    float v = static_cast<float>(RValue_AsReal(&args[0]));
    // A length of -2.5 is stored as 0. With Floor 0 neither test applies and negative values are
    // kept, as for the origins and playbackSpeed.
    if (Floor == 1 && v < 0.0f) v = 0.0f;    // length: negative is 0
    // Written as a negated comparison so that NaN also ends up as 0.
    if (Floor == 2 && !(v > 0.0f)) v = 0.0f; // volume: not above 0 is 0
    s->*Field = v;
}

// An integer property of 0 to max; other values only print a console line.
void SetRangedInt(CInstance* self, int argc, RValue* args, int32_t CSequence::*field, int32_t max,
                  const char* property)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    const int32_t v = RValue_AsInt32(&args[0]);
    // Both ends are accepted: with a max of 2, the values 0, 1 and 2 are stored, while -1 and 3
    // are refused.
    if (v < 0 || v > max) {
        // Prints the argument as a real, not the converted integer, so the line shows what the
        // script passed.
        g_DebugConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n", property,
                              RValue_AsReal(&args[0]));
        return;
    }
    s->*field = v;
}

void SetLoopMode(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetRangedInt(self, argc, args, &CSequence::loopmode, 2, "loopmode");
}

void SetSpeedType(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetRangedInt(self, argc, args, &CSequence::playbackSpeedType, 1, "playbackSpeedType");
}

template <CKeyFrameStore* CSequence::*Store>
void GetKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // No Scalar test here: the index goes on to the helper, since this property is a list.
    if (CSequence* s = SequenceOf(self))
        SequenceProperty_StoreKeyframes(result, s->*Store, IndexOf(argc, args, 0));
}

template <CKeyFrameStore* CSequence::*Store>
void SetKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The sequence keeps the same store object; the write concerns the keys inside it.
    if (CSequence* s = SequenceOf(self))
        SequenceProperty_SetStoreKeyframes(s->*Store, argc, args, "Sequence data is corrupted");
}

// Here self is the keyframe store itself, not a sequence; this serves the "keyframes" property.
CKeyFrameStore* StoreOf(CInstance* self)
{
    return SequenceProperty_Self<CKeyFrameStore>(self, OBJKIND_SEQUENCE_KEYFRAME_STORE);
}

void GetStoreKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CKeyFrameStore* store = StoreOf(self))
        SequenceProperty_StoreKeyframes(result, store, IndexOf(argc, args, 0));
}

void SetStoreKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CKeyFrameStore* store = StoreOf(self))
        SequenceProperty_SetStoreKeyframes(store, argc, args, "Sequence data is corrupted");
}

void GetTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequence* s = SequenceOf(self))
        SequenceProperty_TrackList(result, s->firstTrack, IndexOf(argc, args, 0));
}

void SetTracks(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    std::vector<VVObjectBase*> tracks;
    // The whole array is checked before ClearTracks, so a rejected value leaves the old tracks in
    // place.
    if (!s || !SequenceProperty_TracksOf(argc, args, tracks)) return;
    s->ClearTracks();
    // Each goes in front (reading the list back gives the array reversed),
    // once, after leaving the sequence or parent track that held it.
    for (VVObjectBase* o : tracks) {
        auto* t = static_cast<CSequenceBaseTrack*>(o);
        // Catches a track listed twice. For [A, B, A], A is pushed, B goes in front of it, and the
        // second A is skipped because it already belongs to this sequence, so the list reads B, A.
        if (t->sequence == s) continue;
        // Must come before PushTrack, or the track would still be linked into its former list.
        t->Detach();
        s->PushTrack(t);
    }
}

const SequencePropertyRow kSequenceProperties[] = {
    {"name", GetName, SetName},
    {"loopmode", GetNumber<int32_t, &CSequence::loopmode>, SetLoopMode},
    {"playbackSpeed", GetNumber<float, &CSequence::playbackSpeed>, SetFloat<&CSequence::playbackSpeed, 0>},
    {"playbackSpeedType", GetNumber<int32_t, &CSequence::playbackSpeedType>, SetSpeedType},
    {"length", GetNumber<float, &CSequence::length>, SetFloat<&CSequence::length, 1>},
    {"xorigin", GetNumber<float, &CSequence::xorigin>, SetFloat<&CSequence::xorigin, 0>},
    {"yorigin", GetNumber<float, &CSequence::yorigin>, SetFloat<&CSequence::yorigin, 0>},
    {"volume", GetNumber<float, &CSequence::volume>, SetFloat<&CSequence::volume, 2>},
    {"messageEventKeyframes", GetKeyframes<&CSequence::messageEventKeyframes>,
     SetKeyframes<&CSequence::messageEventKeyframes>},
    {"momentKeyframes", GetKeyframes<&CSequence::momentKeyframes>, SetKeyframes<&CSequence::momentKeyframes>},
    {"tracks", GetTracks, SetTracks},
};

} // namespace

VVObjectBase* SequenceProperties_Prototype()
{
    return SequenceProperty_PrototypeOf(s_prototype, "SequencePrototype", kSequenceProperties);
}

VVObjectBase* SequenceProperties_StoreKeyframes()
{
    // One property object can serve all stores because its callbacks find the store through self
    // and hold no state of their own.
    if (s_storeKeyframes) return s_storeKeyframes;
    s_storeKeyframes = VM_MakeNativeProperty(nullptr, reinterpret_cast<void*>(&GetStoreKeyframes),
                                             reinterpret_cast<void*>(&SetStoreKeyframes));
    // A static pointer is not something the collector follows, so the container has to keep the
    // object alive.
    GCObjectContainer_Keep(s_storeKeyframes);
    return s_storeKeyframes;
}

void SequenceProperties_Forget()
{
    SequenceProperty_Release(s_prototype);
    SequenceProperty_Release(s_storeKeyframes);
}
