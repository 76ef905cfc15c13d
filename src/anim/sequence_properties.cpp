#include "anim/sequence_properties.h"

#include <cstdint>
#include <vector>

#include "anim/sequence_object.h"
#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/value.h"
#include "core/value_text.h"
#include "platform/console.h"

namespace {

VVObjectBase* s_prototype = nullptr;

using PropertyRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

int64_t IndexOf(int argc, const RValue* args, int position)
{
    return argc > position ? RValue_AsInt64(&args[position]) : ARRAY_INDEX_NONE;
}

CSequence* SequenceOf(CInstance* self)
{
    auto* o = reinterpret_cast<VVObjectBase*>(self);
    return o && o->OBJECT_KIND == OBJKIND_SEQUENCE ? static_cast<CSequence*>(o) : nullptr;
}

// Scalar properties refuse an index.
bool Scalar(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    Runtime_ReportError("trying to index a property which is not an array");
    return false;
}

void SetObject(RValue& result, VVObjectBase* object)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

// result := a new array of the objects, or one of them when indexed.
void ObjectsInto(RValue& result, const std::vector<VVObjectBase*>& objects, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index >= static_cast<int64_t>(objects.size())) {
            Runtime_ReportError("trying to access index %d from an array with %d elements", static_cast<int>(index),
                                static_cast<int>(objects.size()));
            return;
        }
        SetObject(result, objects[static_cast<size_t>(index)]);
        return;
    }
    RValue_NewArray(&result, static_cast<int32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        RValue v;
        v.flags = 0;
        RValue_InitObject(&v, objects[i]);
        Array_SetElementInPlace(&result, &v, nullptr, static_cast<int32_t>(i));
    }
}

// The objects of an array value when each has the kind; false (reported) otherwise.
bool ObjectsOf(const RValue* value, int32_t kind, const char* invalid, const char* notKind,
               std::vector<VVObjectBase*>& out)
{
    ArrayRecord* record = value->arr;
    if (!record) return false;
    if (record->length > 0 && !record->items) {
        Runtime_ReportError("%s", invalid);
        return false;
    }
    for (int32_t i = 0; i < record->length; ++i) {
        const RValue* item = record->ItemAt(i);
        if (RValue_Kind(item) != RV_OBJECT || !item->obj || item->obj->OBJECT_KIND != kind) {
            Runtime_ReportError(notKind, static_cast<int>(i));
            return false;
        }
        out.push_back(item->obj);
    }
    return true;
}

// ---- getters and setters ----

void GetName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 0))) return;
    RValue_FreeIfRef(&result);
    result.flags = 0;
    if (s->name) RValue_InitString(&result, s->name);
    else RValue_InitUndefined(&result);
}

void SetName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    int capacity = 64;
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    char* cursor = buffer;
    *cursor = '\0';
    RValue_AppendText(cursor, buffer, capacity, &args[0]);
    VM_Free(s->name);
    s->name = Sequence_CopyText(buffer);
    MEM_FREE(buffer);
}

// A number property read as a real.
template <typename T, T CSequence::*Field>
void GetNumber(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 0))) return;
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitReal(&result, static_cast<double>(s->*Field));
}

// A float property; `floor` (when set) replaces values not above it with 0.
template <float CSequence::*Field, int Floor>
void SetFloat(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    float v = static_cast<float>(RValue_AsReal(&args[0]));
    if (Floor == 1 && v < 0.0f) v = 0.0f;      // length: negative is 0
    if (Floor == 2 && !(v > 0.0f)) v = 0.0f;   // volume: not above 0 is 0
    s->*Field = v;
}

// An integer property of 0 to max; other values only print a console line.
void SetRangedInt(CInstance* self, int argc, RValue* args, int32_t CSequence::*field, int32_t max, const char* property)
{
    CSequence* s = SequenceOf(self);
    if (!s || !Scalar(IndexOf(argc, args, 1))) return;
    const int32_t v = RValue_AsInt32(&args[0]);
    if (v < 0 || v > max) {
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

// The keyframes of a store as an array (one keyframe when indexed); -1 without a store.
void StoreKeyframesInto(RValue& result, const CKeyFrameStore* store, int64_t index)
{
    if (!store) {
        RValue_FreeIfRef(&result);
        RValue_InitReal(&result, -1.0);
        return;
    }
    ObjectsInto(result, std::vector<VVObjectBase*>(store->keys, store->keys + store->keyCount), index);
}

// The keyframes setter: every element a keyframe, then sorted into the store.
void StoreKeyframesFrom(CKeyFrameStore* store, int argc, RValue* args)
{
    if (IndexOf(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the keyframes property");
        return;
    }
    if (!store) {
        Runtime_ReportError("Sequence data is corrupted");
        return;
    }
    if (RValue_Kind(&args[0]) != RV_ARRAY) return;
    std::vector<VVObjectBase*> objects;
    const char* invalid = "Invalid value found in keyframe array passed to keyframes property";
    if (!ObjectsOf(&args[0], OBJKIND_SEQUENCE_KEYFRAME, invalid, invalid, objects)) return;
    std::vector<Keyframe*> keyframes;
    for (VVObjectBase* o : objects) keyframes.push_back(static_cast<Keyframe*>(o));
    store->SetKeyframes(keyframes.data(), static_cast<int32_t>(keyframes.size()));
}

template <CKeyFrameStore* CSequence::*Store>
void GetKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequence* s = SequenceOf(self)) StoreKeyframesInto(result, s->*Store, IndexOf(argc, args, 0));
}

template <CKeyFrameStore* CSequence::*Store>
void SetKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequence* s = SequenceOf(self)) StoreKeyframesFrom(s->*Store, argc, args);
}

CKeyFrameStore* StoreOf(CInstance* self)
{
    auto* o = reinterpret_cast<VVObjectBase*>(self);
    return o && o->OBJECT_KIND == OBJKIND_SEQUENCE_KEYFRAME_STORE ? static_cast<CKeyFrameStore*>(o) : nullptr;
}

void GetStoreKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CKeyFrameStore* store = StoreOf(self)) StoreKeyframesInto(result, store, IndexOf(argc, args, 0));
}

void SetStoreKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CKeyFrameStore* store = StoreOf(self)) StoreKeyframesFrom(store, argc, args);
}

VVObjectBase* s_storeKeyframes = nullptr;

void GetTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s) return;
    std::vector<VVObjectBase*> tracks;
    for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next) tracks.push_back(t);
    ObjectsInto(result, tracks, IndexOf(argc, args, 0));
}

void SetTracks(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequence* s = SequenceOf(self);
    if (!s) return;
    if (IndexOf(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the tracks property");
        return;
    }
    if (RValue_Kind(&args[0]) != RV_ARRAY) return;
    std::vector<VVObjectBase*> tracks;
    if (!ObjectsOf(&args[0], OBJKIND_SEQUENCE_TRACK, "Invalid array passed to tracks property",
                   "Entry %d in array passed to tracks property is not a track", tracks))
        return;
    s->firstTrack = s->lastTrack = nullptr;
    // Each goes in front: reading the list back gives the array reversed.
    for (VVObjectBase* t : tracks) s->PushTrack(static_cast<CSequenceBaseTrack*>(t));
}

struct PropertyRow {
    const char* name;
    PropertyRoutine getter;
    PropertyRoutine setter;
};

const PropertyRow kSequenceProperties[] = {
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
    if (s_prototype) return s_prototype;
    RValue made;
    made.flags = 0;
    RValue_NewStruct(&made);
    VVObjectBase* p = made.obj;
    p->SetClassName("SequencePrototype");
    p->OBJECT_KIND = OBJKIND_PROTOTYPE;
    GCObjectContainer_Keep(p);
    for (const PropertyRow& row : kSequenceProperties) {
        VVObjectBase* property = VM_MakeNativeProperty(nullptr, reinterpret_cast<void*>(row.getter),
                                                       reinterpret_cast<void*>(row.setter));
        RValue v;
        v.flags = 0;
        RValue_InitObject(&v, property);
        Object_StoreMember(p, p->FindOrCreateMemberByName(row.name), &v);
    }
    s_prototype = p;
    return p;
}

VVObjectBase* SequenceProperties_StoreKeyframes()
{
    if (s_storeKeyframes) return s_storeKeyframes;
    s_storeKeyframes = VM_MakeNativeProperty(nullptr, reinterpret_cast<void*>(&GetStoreKeyframes),
                                             reinterpret_cast<void*>(&SetStoreKeyframes));
    GCObjectContainer_Keep(s_storeKeyframes);
    return s_storeKeyframes;
}

void SequenceProperties_Forget()
{
    // Objects still alive keep them through their prototype link or member.
    for (VVObjectBase** held : {&s_prototype, &s_storeKeyframes}) {
        if (*held && GC_Container()) GCObjectContainer_Remove(*held);
        *held = nullptr;
    }
}
