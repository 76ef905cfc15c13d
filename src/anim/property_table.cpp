/*
 * Converts between script values and native data for property accessors, and builds the prototypes
 * that hold those accessors. On the way out, small routines write a number, text or object into
 * the result, and the list routines make a new array or pick one entry when an index is given. On
 * the way in, ObjectsOf and FixedNumbers check an array's shape before the caller uses it, and the
 * keyframes and tracks routines rest on ObjectsOf. A rejected value or index is mostly reported
 * here, so a caller has only to stop.
 */
#include "anim/property_table.h"

#include "anim/sequence_object.h"
#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/value.h"
#include "core/value_text.h"

VVObjectBase* SequenceProperty_MakePrototype(const char* name, const SequencePropertyRow* rows, size_t count)
{
    VVObjectBase* p = VM_MakePrototype(name);
    // The routines are passed on as untyped pointers, so SequencePropertyRow is the last place
    // where the compiler checks their signature.
    for (size_t i = 0; i < count; ++i)
        VM_AddNativeProperty(p, rows[i].name, reinterpret_cast<void*>(rows[i].getter),
                             reinterpret_cast<void*>(rows[i].setter));
    return p;
}

void SequenceProperty_Release(VVObjectBase*& held)
{
    // Objects still alive keep it through their prototype link or member.
    if (held && GC_Container()) GCObjectContainer_Remove(held);
    // Cleared even when the container is already gone, so that SequenceProperty_PrototypeOf makes
    // a fresh prototype at its next use instead of returning a stale pointer.
    held = nullptr;
}

int64_t SequenceProperty_Index(int argc, const RValue* args, int position)
{
    // The count is tested before args is read: with argc 1 and position 1 there is no second
    // argument to look at.
    return argc > position ? RValue_AsInt64(&args[position]) : ARRAY_INDEX_NONE;
}

bool SequenceProperty_Scalar(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    Runtime_ReportError("trying to index a property which is not an array");
    return false;
}

void SequenceProperty_SetReal(RValue& result, double value)
{
    // The old value must be let go before the new one overwrites it, or its reference would be
    // lost. The other Set routines keep the same order.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitReal(&result, value);
}

void SequenceProperty_SetInt32(RValue& result, int32_t value)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitInt32(&result, value);
}

void SequenceProperty_SetObject(RValue& result, VVObjectBase* object)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

void SequenceProperty_SetText(RValue& result, const char* text)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    // Null and empty text differ: null gives undefined, "" gives a string of length 0.
    if (text)
        RValue_InitString(&result, text);
    else
        RValue_InitUndefined(&result);
}

char* SequenceProperty_TextOf(const RValue* value)
{
    int capacity = 64;
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    char* cursor = buffer;
    *cursor = '\0';
    RValue_AppendText(cursor, buffer, capacity, value);
    // The scratch buffer is freed once the text is copied, so the caller owns the copy alone.
    char* text = Sequence_CopyText(buffer);
    MEM_FREE(buffer);
    return text;
}

void SequenceProperty_Objects(RValue& result, const std::vector<VVObjectBase*>& objects, int64_t index,
                              const char* outOfRange)
{
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index >= static_cast<int64_t>(objects.size())) {
            // The result is left as it came. With 3 objects, index 3 is reported with the numbers
            // 3 and 3, so outOfRange must be a format taking two ints.
            Runtime_ReportError(outOfRange, static_cast<int>(index), static_cast<int>(objects.size()));
            return;
        }
        RValue_FreeIfRef(&result);
        result.flags = 0;
        RValue_InitObject(&result, objects[static_cast<size_t>(index)]);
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

// Objects are appended to out, which is not cleared first. After a failure it still holds the
// entries before the bad one, so callers must drop it on false.
bool SequenceProperty_ObjectsOf(const RValue* value, int32_t kind, const char* invalid, const char* notKind,
                                std::vector<VVObjectBase*>& out)
{
    if (RValue_Kind(value) != RV_ARRAY || !value->arr) return false;
    const ArrayRecord* record = value->arr;
    // An empty array may lack item storage; it passes and adds nothing to out.
    if (record->length > 0 && !record->items) {
        Runtime_ReportError("%s", invalid);
        return false;
    }
    for (int32_t i = 0; i < record->length; ++i) {
        const RValue* item = record->ItemAt(i);
        // The order of the tests matters: obj is read as an object only once the kind says so, and
        // its OBJECT_KIND only once it is not null.
        if (RValue_Kind(item) != RV_OBJECT || !item->obj || item->obj->OBJECT_KIND != kind) {
            Runtime_ReportError(notKind, static_cast<int>(i));
            return false;
        }
        out.push_back(item->obj);
    }
    return true;
}

void SequenceProperty_Numbers(RValue& result, const double* values, int32_t count, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(count)) {
            Runtime_ReportError(kSequenceIndexOutOfRange, static_cast<int>(index), count);
            return;
        }
        SequenceProperty_SetReal(result, values[index]);
        return;
    }
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_NewArray(&result, count);
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        v.flags = 0;
        RValue_InitReal(&v, values[i]);
        Array_SetElementInPlace(&result, &v, nullptr, i);
    }
}

bool SequenceProperty_FixedNumbers(const RValue* value, int32_t count, double* out)
{
    const ArrayRecord* record = RValue_Kind(value) == RV_ARRAY ? value->arr : nullptr;
    // The whole shape is checked before the first write, so a false answer leaves out untouched.
    // On success out must have room for count numbers.
    if (!record || !record->items || record->length != count) return false;
    for (int32_t i = 0; i < count; ++i)
        out[i] = RValue_AsReal(record->ItemAt(i));
    return true;
}

int32_t SequenceProperty_ElementIndex(const RValue* index, int32_t count)
{
    const int32_t i = RValue_AsInt32(index);
    // One unsigned comparison covers both ends: -1 becomes 4294967295, which is beyond any count.
    // Callers must test for the -1 result before indexing with it.
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(count)) return i;
    Runtime_ReportError("Trying to access index %d from an array with %d elements", i, count);
    return -1;
}

uint32_t SequenceColour_Byte(double component)
{
    // Values outside 0..1 wrap instead of clamping: 0.5 gives 127, 1.0 gives 255, and 2.0 gives
    // 510, whose low byte is 254.
    return static_cast<uint32_t>(RValue_TruncToInt64(component * 255.0)) & 0xFFu;
}

// The keyframes of a store as an array (one keyframe when indexed); -1 without a store.
void SequenceProperty_StoreKeyframes(RValue& result, const CKeyFrameStore* store, int64_t index)
{
    if (!store) {
        SequenceProperty_SetReal(result, -1.0);
        return;
    }
    // Must run before the range below is taken, because the vector copies the keys as they lie at
    // that moment.
    store->KeepOrder();
    SequenceProperty_Objects(result, std::vector<VVObjectBase*>(store->keys, store->keys + store->keyCount),
                             index, kSequenceIndexOutOfRange);
}

// The keyframes setter: every element a keyframe, then sorted into the store.
void SequenceProperty_SetStoreKeyframes(CKeyFrameStore* store, int argc, RValue* args, const char* corrupt)
{
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the keyframes property");
        return;
    }
    if (!store) {
        Runtime_ReportError("%s", corrupt);
        return;
    }
    std::vector<VVObjectBase*> objects;
    const char* invalid = "Invalid value found in keyframe array passed to keyframes property";
    // The same text serves both reports; it has no placeholder, so the position passed with the
    // second one is not shown.
    if (!SequenceProperty_ObjectsOf(&args[0], OBJKIND_SEQUENCE_KEYFRAME, invalid, invalid, objects)) return;
    std::vector<Keyframe*> keyframes;
    for (VVObjectBase* o : objects) {
        auto* k = static_cast<Keyframe*>(o);
        // Keys of another class than the store's would be read as its class.
        bool foreign = k->keyType != 0 && k->keyType != store->keyType && k->GetFirstKey();
        // A keyframe without keys may change class, as its own keyType counts only when it has a
        // first key. A key of another class in any channel refuses the list.
        k->channels.ForEach([&](int32_t, CTrackKeyBase* key) { foreign = foreign || key->keyType != store->keyType; });
        if (foreign) {
            Runtime_ReportError("%s", invalid);
            return;
        }
        // Nothing is changed while checking: keyType is written in a second loop, so one bad
        // keyframe leaves the whole list as it was.
        keyframes.push_back(k);
    }
    // From now on the keyframes take keys of the store's class only.
    for (Keyframe* k : keyframes)
        k->keyType = store->keyType;
    store->SetKeyframes(keyframes.data(), static_cast<int32_t>(keyframes.size()));
}

void SequenceProperty_TrackList(RValue& result, CSequenceBaseTrack* first, int64_t index)
{
    std::vector<VVObjectBase*> tracks;
    // Follows the sibling links only; child tracks are not listed. A null first gives an empty
    // array.
    for (CSequenceBaseTrack* t = first; t; t = t->next)
        tracks.push_back(t);
    SequenceProperty_Objects(result, tracks, index, kSequenceIndexOutOfRange);
}

bool SequenceProperty_TracksOf(int argc, RValue* args, std::vector<VVObjectBase*>& out)
{
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the tracks property");
        return false;
    }
    return SequenceProperty_ObjectsOf(&args[0], OBJKIND_SEQUENCE_TRACK,
                                      "Invalid array passed to tracks property",
                                      "Entry %d in array passed to tracks property is not a track", out);
}
